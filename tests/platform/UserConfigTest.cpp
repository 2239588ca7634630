/*
 * Checks where the per-user configuration file is looked up and how its key-value lines are read.
 * The fixture points XDG_CONFIG_HOME at a fresh directory for each test, so UserConfigPath and
 * UserConfigValue see only what Write puts there.
 */
#include "platform/UserConfig.h"

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;
using testsupport::ScopedEnv;
using testsupport::TempDir;

class UserConfigTest : public ::testing::Test
{
protected:
    TempDir home;
    // Declared after home, so the directory exists before the variable names it and is removed
    // only after the variable is restored.
    ScopedEnv config{"XDG_CONFIG_HOME", home.Path()};

    void Write(const std::string& text)
    {
        testsupport::WriteFile(home / "Trevandor/Car NavigationWizard.conf", text);
    }
};

TEST_F(UserConfigTest, FileLivesUnderTheConfigurationHome)
{
    EXPECT_EQ(UserConfigPath(), home / "Trevandor/Car NavigationWizard.conf");
    EXPECT_EQ(UserConfigValue("TempDir"), std::nullopt) << "no file, no values";
}

TEST_F(UserConfigTest, KeysBeforeTheFirstSectionOnly)
{
    Write("\xEF\xBB\xBF; per-user values\r\n"
          "# another comment\n"
          "  tempdir = /data/wizard dir  \r\n"
          "Language=\"1031\"\n"
          "Quoted = ' padded '\n"
          "Empty =\n"
          "no equals sign\n"
          "[Other]\n"
          "Hidden = 1\n");
    // Keys match without regard to case and only as whole names, so "Temp" finds nothing. Values
    // lose outer whitespace and one pair of quotes but keep what is inside the quotes. Keys after
    // [Other] and lines without '=' yield no value.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"TempDir", "/data/wizard dir"},
        {"TEMPDIR", "/data/wizard dir"},
        {"Language", "1031"},
        {"Quoted", " padded "},
        {"Empty", ""},
        {"Hidden", std::nullopt},
        {"Temp", std::nullopt},
        {"no equals sign", std::nullopt},
    };
    for (const auto& [key, value] : cases)
        EXPECT_EQ(UserConfigValue(key), value) << key;
}

TEST(UserConfigHomeTest, RelativeConfigurationHomeIsIgnored)
{
    TempDir home;
    ScopedEnv homeVar("HOME", home.Path());
    // A relative value is treated as if the variable were unset, so both lookups fall back to
    // HOME/.config.
    ScopedEnv relative("XDG_CONFIG_HOME", "relative/dir");
    EXPECT_EQ(UserConfigPath(), home / ".config/Trevandor/Car NavigationWizard.conf");
    ScopedEnv unset("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(UserConfigPath(), home / ".config/Trevandor/Car NavigationWizard.conf");
}

} // namespace
