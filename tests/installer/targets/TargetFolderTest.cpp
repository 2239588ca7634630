// Replacing a file of a target folder: the new file takes the old one's
// place whole, or the old one stays.

#include "installer/targets/TargetFolder.h"

#include "installer/support/EmulatedDevice.h"
#include "installer/support/ScriptedUi.h"
#include "platform/FileAttributes.h"
#include "support/CaptureSink.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace wizard;
using testsupport::ReadFile;
using testsupport::WriteFile;

class TargetFolderTest : public testing::TestWithParam<bool>
{
protected:
    // Builds the target for the parameter: the device's mount point when it is true, otherwise a
    // card drive rooted at the card temp folder with a trailing slash.
    CurrentTarget Target() const
    {
        CurrentTarget target;
        target.device = GetParam();
        if (target.device)
            target.mountPoint = MountPoint("\\Storage Card");
        else
            target.drive = LogicalDrive("card", card.Path() + "/");
        return target;
    }
    std::string PcFolder() const
    {
        // Where the "things" folder lies as the PC sees it: under the emulated device's Storage
        // Card folder, or under the card folder.
        return (GetParam() ? device / "Storage Card" : card.Path()) + "/Trevandor Car Navigation/things/";
    }

    testsupport::TempDir card;
    testsupport::TempDir pc;
    wizardtest::EmulatedDevice device;
    wizardtest::ScriptedUi ui;
};

INSTANTIATE_TEST_SUITE_P(Targets, TargetFolderTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Device" : "Card"; });

TEST_P(TargetFolderTest, ReplaceWritesBesideThenTakesThePlace)
{
    TargetFolder folder(Target(), "things");
    ASSERT_TRUE(folder.Connect(ui));
    WriteFile(pc / "first", "first version");
    WriteFile(pc / "second", "second, longer version");
    // The folder does not exist before this call, so this first Replace has to create it.
    ASSERT_TRUE(folder.Replace(pc / "first", "item", {})) << "a new file, the folder made";
    EXPECT_EQ(ReadFile(PcFolder() + "item"), "first version");
    // The device leaves its copies read-only.
    platform::SetFileAttributes(PcFolder() + "item", platform::kAttributeReadOnly);
    // Replacing over a read-only file must still succeed, and the longer content must take the
    // place whole.
    ASSERT_TRUE(folder.Replace(pc / "second", "item", {}));
    EXPECT_EQ(ReadFile(PcFolder() + "item"), "second, longer version");

    // The expected failure's log output is captured so it does not clutter the run.
    testsupport::CaptureSink quiet("ALL");
    EXPECT_FALSE(folder.Replace(pc / "missing", "item", {}));
    EXPECT_EQ(ReadFile(PcFolder() + "item"), "second, longer version") << "a failed copy leaves the old file";
    // Listing the folder checks that no copy written beside the target file is left after the
    // failed Replace.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(PcFolder()))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"item"}) << "nothing beside it stays";
}

} // namespace
