/*
 * Checks three start-up values: the shape of the product version, the language read from the user
 * configuration file, and the process exit code for a dialog result.
 */
#include "installer/app/StartupValues.h"

#include "platform/UserConfig.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(StartupValuesTest, ProductVersionIsFourDottedNumbers)
{
    std::string shape = wizard::ProductVersion();
    for (char& c : shape)
        if (c >= '0' && c <= '9')
            c = '#';
    while (shape.find("##") != std::string::npos)
        shape.erase(shape.find("##"), 1);
    EXPECT_EQ(shape, "#.#.#.#") << wizard::ProductVersion();
}

TEST(StartupValuesTest, StoredLanguage)
{
    TempDir home;
    ScopedEnv config("XDG_CONFIG_HOME", home.Path());
    EXPECT_EQ(wizard::StoredLanguage(), std::nullopt) << "no configuration file";
    // Language is read outside any section. Its leading digits count and spaces around "=" are
    // allowed, while an empty or non-numeric value, an absent key or a key inside [S] give no
    // language.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"Language=1031\n", 1031},
        {"Language = 1029\n", 1029},
        {"Language=1029x\n", 1029},
        {"Language=\n", std::nullopt},
        {"Language=Czech\n", std::nullopt},
        {"TempDir=/x\n", std::nullopt},
        {"[S]\nLanguage=1031\n", std::nullopt},
    };
    for (const auto& [text, lcid] : cases) {
        testsupport::WriteFile(platform::UserConfigPath(), text);
        EXPECT_EQ(wizard::StoredLanguage(), lcid) << text;
    }
}

TEST(StartupValuesTest, ExitCodeIsOneOnlyAfterCancel)
{
    // Only result 2 gives exit code 1, and every other value shown, -1 included, gives 0.
    const std::pair<int, int> cases[] = {{2, 1}, {1, 0}, {0, 0}, {6, 0}, {7, 0}, {-1, 0}};
    for (const auto& [result, code] : cases)
        EXPECT_EQ(wizard::ExitCodeForResult(result), code) << result;
}

} // namespace
