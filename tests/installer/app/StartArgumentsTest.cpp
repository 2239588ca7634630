/*
 * Checks how the split command line yields a validity flag, a run mode and an optional language
 * code. Each case is written as a single command line, split by SplitCommandLine and read by
 * ReadStartArguments.
 */
#include "installer/app/StartArguments.h"

#include "installer/app/CommandLine.h"
#include "installer/app/ProcessSetup.h"

#include <climits>
#include <gtest/gtest.h>

namespace {

using wizard::ProcessSetup;

TEST(StartArgumentsTest, ModeAndLanguageFromTheCommandLine)
{
    struct Case
    {
        std::u16string line;
        bool valid;
        int runMode;
        std::optional<int> languageCode;
    };
    // Only the exact lowercase only_install followed by two more arguments selects install-only
    // mode, and three arguments that start with anything else are invalid. Fewer arguments leave
    // the mode full with no language. The language is taken from the leading digits of the third
    // argument: "1031de" gives 1031, "german" gives 0, "-5" stays negative and a value beyond int
    // becomes INT_MAX. Any arguments after it are ignored, and the empty quoted argument is
    // dropped before counting.
    const Case cases[] = {
        {u"quendel-wizard", true, ProcessSetup::kRunModeFull, std::nullopt},
        {u"quendel-wizard only_install 1031", true, ProcessSetup::kRunModeFull, std::nullopt},
        {u"quendel-wizard a b", true, ProcessSetup::kRunModeFull, std::nullopt},
        {u"quendel-wizard only_install x 1031", true, ProcessSetup::kRunModeOnlyInstall, 1031},
        {u"quendel-wizard only_install x 1029 more", true, ProcessSetup::kRunModeOnlyInstall, 1029},
        {u"quendel-wizard only_install \"\" x 1029", true, ProcessSetup::kRunModeOnlyInstall, 1029},
        {u"quendel-wizard only_install x 1031de", true, ProcessSetup::kRunModeOnlyInstall, 1031},
        {u"quendel-wizard only_install x german", true, ProcessSetup::kRunModeOnlyInstall, 0},
        {u"quendel-wizard only_install x -5", true, ProcessSetup::kRunModeOnlyInstall, -5},
        {u"quendel-wizard only_install x 99999999999", true, ProcessSetup::kRunModeOnlyInstall, INT_MAX},
        {u"quendel-wizard Only_Install x 1031", false, ProcessSetup::kRunModeUnset, std::nullopt},
        {u"quendel-wizard a b c", false, ProcessSetup::kRunModeUnset, std::nullopt},
        {u"\"/opt/quendel wizard/quendel-wizard\" only_install x 1031", true,
         ProcessSetup::kRunModeOnlyInstall, 1031},
    };
    for (const Case& c : cases) {
        // Each UTF-16 unit is narrowed to char only for the failure message, which holds since
        // every case is ASCII.
        const std::string line(c.line.begin(), c.line.end());
        const wizard::StartArguments start = wizard::ReadStartArguments(wizard::SplitCommandLine(c.line));
        EXPECT_EQ(start.valid, c.valid) << line;
        EXPECT_EQ(start.runMode, c.runMode) << line;
        EXPECT_EQ(start.languageCode, c.languageCode) << line;
    }
}

} // namespace
