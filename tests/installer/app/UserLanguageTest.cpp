/*
 * Checks the mapping from POSIX locale names to the installer's numeric language codes, and the
 * order in which environment variables choose the locale.
 */
#include "installer/app/UserLanguage.h"

#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

namespace {

using testsupport::ScopedEnv;

TEST(UserLanguageTest, LocaleNamesGiveTheInstallersLanguages)
{
    // Only a lowercase two-letter language before "_", "." or "@" is looked up, and both pt
    // variants give 2070. Languages not in the table, three-letter or upper-case codes, and the C,
    // POSIX and empty locales all fall back to 1033.
    const std::pair<const char*, int> cases[] = {
        {"cs_CZ.UTF-8", 1029},
        {"cs", 1029},
        {"de_DE.UTF-8", 1031},
        {"de_AT", 1031},
        {"de_CH@euro", 1031},
        {"en_US.UTF-8", 1033},
        {"en_GB", 1033},
        {"ru_RU.KOI8-R", 1049},
        {"bg_BG", 1026},
        {"pt_BR.UTF-8", 2070},
        {"pt_PT", 2070},
        {"sk_SK", 1051},
        {"tr_TR", 1055},
        {"C", 1033},
        {"C.UTF-8", 1033},
        {"POSIX", 1033},
        {"", 1033},
        {"zh_CN.UTF-8", 1033},
        {"ces_CZ", 1033},
        {"CS_CZ", 1033},
    };
    for (const auto& [name, lcid] : cases)
        EXPECT_EQ(wizard::LcidForLocaleName(name), lcid) << name;
}

TEST(UserLanguageTest, UserDefaultFollowsThePosixPrecedence)
{
    struct Case
    {
        const char* all;
        const char* messages;
        const char* lang;
        int lcid;
    };
    // LC_ALL wins when set and non-empty, then LC_MESSAGES, then LANG. An empty value counts as
    // unset, and with nothing usable the result is 1033. fr_FR gives 1036 although the first table
    // does not list it.
    const Case cases[] = {
        {"de_DE.UTF-8", "cs_CZ.UTF-8", "fr_FR.UTF-8", 1031},
        {"", "cs_CZ.UTF-8", "fr_FR.UTF-8", 1029},
        {nullptr, nullptr, "fr_FR.UTF-8", 1036},
        {nullptr, "", "", 1033},
        {nullptr, nullptr, nullptr, 1033},
    };
    // A null entry turns into an empty optional, which has ScopedEnv remove the variable for that
    // case.
    const auto value = [](const char* text) {
        return text ? std::optional<std::string>(text) : std::nullopt;
    };
    for (const Case& c : cases) {
        ScopedEnv all("LC_ALL", value(c.all));
        ScopedEnv messages("LC_MESSAGES", value(c.messages));
        ScopedEnv lang("LANG", value(c.lang));
        EXPECT_EQ(wizard::UserDefaultLcid(), c.lcid)
            << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

} // namespace
