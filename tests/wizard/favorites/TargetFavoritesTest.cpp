/*
 * Tests TargetFavorites against two kinds of target: a memory card, which is a plain folder
 * reached through a drive path, and an emulated device whose storage the PC sees in a folder under
 * EmulatedDevice. Each test builds a target from Card() or Device() and calls Connect with a
 * ScriptedUi before listing, copying in or out, or deleting favourites by name. Results are
 * checked through the PC-side path that PcFolder gives for the same kind. Most tests loop over
 * both kinds, so each behaviour is checked once per kind. The ScriptedUi records every message the
 * target asks the user, which the unreachable-device test counts.
 */
#include "tools/quendel_wizard/favorites/TargetFavorites.h"

#include "platform/FileAttributes.h"
#include "support/TempDir.h"
#include "wizard/support/EmulatedDevice.h"
#include "wizard/support/ScriptedUi.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace wizard;
using testsupport::ReadFile;
using testsupport::WriteFile;

// A memory card folder and an emulated device, each with the application
// folder's favourites folder seen from the PC.
class TargetFavoritesTest : public testing::Test
{
protected:
    // A card target is only a logical drive whose root is the card folder, with a trailing slash
    // so that names can be appended directly.
    CurrentTarget Card() const
    {
        CurrentTarget target;
        target.drive = LogicalDrive("card", card.Path() + "/");
        return target;
    }
    // A device target names its storage as the device does, with backslashes, so FolderOf builds a
    // device-side path from it.
    static CurrentTarget Device()
    {
        CurrentTarget target;
        target.device = true;
        target.mountPoint = MountPoint("\\Storage Card");
        return target;
    }
    // The favourites folder of a target kind as the PC sees it.
    std::string PcFolder(bool device) const
    {
        // The device's "\Storage Card" is reached on the PC under the emulated device's folder, so
        // the same favourites folder has one path per kind. Both paths end in a slash so that a
        // favourite's name can be appended directly.
        return (device ? device_ / "Storage Card" : card.Path()) + "/Trevandor Car Navigation/favorites/";
    }
    // List gives no order the tests rely on, so both sides are sorted before comparing.
    static std::vector<std::string> Sorted(std::vector<std::string> names)
    {
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::TempDir card;
    testsupport::TempDir pc;
    wizardtest::EmulatedDevice device_;
    wizardtest::ScriptedUi ui;
};

TEST_F(TargetFavoritesTest, FolderIsInTheApplicationFolder)
{
    EXPECT_EQ(TargetFavorites::FolderOf(Device()), "\\Storage Card\\Trevandor Car Navigation\\favorites\\");
    EXPECT_EQ(TargetFavorites::FolderOf(Card()), card.Path() + "/Trevandor Car Navigation/favorites/");

    // A card with an application folder of an earlier release keeps using it.
    std::filesystem::create_directories(card / "Program Files/Melcora Software/Quendel");
    // Once the folder of the earlier release exists on the card, it takes precedence over the
    // usual application folder.
    EXPECT_EQ(TargetFavorites::FolderOf(Card()),
              card.Path() + "/Program Files/Melcora Software/Quendel/favorites/");
}

TEST_F(TargetFavoritesTest, ListsFilesButNotPlainFolders)
{
    for (const bool device : {false, true}) {
        // A fresh target per kind; the card and the device use different folders, so the two
        // rounds don't see each other's files.
        TargetFavorites target(device ? Device() : Card());
        ASSERT_TRUE(target.Connect(ui)) << device;
        // A missing favourites folder lists as empty rather than failing Connect or List.
        EXPECT_TRUE(target.List().empty()) << "no favourites folder yet: " << device;

        const std::string folder = PcFolder(device);
        WriteFile(folder + "Food", "f");
        WriteFile(folder + "Fuel stations", "f");
        std::filesystem::create_directories(folder + "sub");
        // The plain "sub" folder is left out; only the two files are favourites.
        EXPECT_EQ(Sorted(target.List()), (std::vector<std::string>{"Food", "Fuel stations"})) << device;
    }

    // A folder with more than the directory attribute counts as an entry.
    std::filesystem::create_directories(PcFolder(false) + "locked");
    // The read-only attribute makes the same kind of folder count as an entry, which the sorted
    // list then shows next to the two files.
    ASSERT_TRUE(platform::SetFileAttributes(PcFolder(false) + "locked", platform::kAttributeReadOnly));
    EXPECT_EQ(Sorted(TargetFavorites(Card()).List()),
              (std::vector<std::string>{"Food", "Fuel stations", "locked"}));
    // Restores the attribute once the check is done.
    platform::SetFileAttributes(PcFolder(false) + "locked", platform::kAttributeNormal);
}

TEST_F(TargetFavoritesTest, CopiesBothWaysAndDeletes)
{
    const std::string content(150000, 'q');
    WriteFile(pc / "Food.qfv", content);
    for (const bool device : {false, true}) {
        TargetFavorites target(device ? Device() : Card());
        ASSERT_TRUE(target.Connect(ui)) << device;
        EXPECT_FALSE(target.Exists("Food")) << device;

        std::vector<std::pair<std::string, uint64_t>> reports;
        // Each report carries the destination, the bytes done and the total; every report must
        // give the whole content size as the total.
        const auto record = [&](const std::string& destination, uint64_t done, uint64_t size) {
            reports.emplace_back(destination, done);
            EXPECT_EQ(size, content.size());
        };
        // The favourites folder doesn't exist yet in either round, so CopyIn has to make it before
        // writing.
        ASSERT_TRUE(target.CopyIn(pc / "Food.qfv", "Food", record)) << "the folder is made: " << device;
        EXPECT_EQ(ReadFile(PcFolder(device) + "Food"), content) << device;
        EXPECT_TRUE(target.Exists("Food")) << device;
        ASSERT_FALSE(reports.empty()) << device;
        // The last report names the target-side path (Folder() plus the name, with backslashes on
        // the device) and has done equal to the total.
        EXPECT_EQ(reports.back(), std::make_pair(target.Folder() + "Food", uint64_t{content.size()}))
            << device;

        reports.clear();
        ASSERT_TRUE(target.CopyOut("Food", pc / "back.qfv", record)) << device;
        EXPECT_EQ(ReadFile(pc / "back.qfv"), content) << device;
        ASSERT_FALSE(reports.empty()) << device;
        // For CopyOut the reported destination is the PC file, again ending with done equal to the
        // total.
        EXPECT_EQ(reports.back(), std::make_pair(pc / "back.qfv", uint64_t{content.size()})) << device;

        // Copies onto the device end read-only; deleting clears that first.
        platform::SetFileAttributes(PcFolder(device) + "Food", platform::kAttributeReadOnly);
        EXPECT_TRUE(target.Delete("Food")) << device;
        EXPECT_FALSE(std::filesystem::exists(PcFolder(device) + "Food")) << device;
        // A second Delete of the same name answers false, and CopyOut of the missing name fails
        // too, here with an empty callback.
        EXPECT_FALSE(target.Delete("Food")) << "already gone: " << device;
        EXPECT_FALSE(target.CopyOut("Food", pc / "again.qfv", {})) << device;
    }
}

// An empty name would address the favourites folder itself; CopyOut and Delete refuse it, and the
// file inside is left in place.
TEST_F(TargetFavoritesTest, EmptyNameMeansTheFolderWhichIsNeitherCopiedNorDeleted)
{
    for (const bool device : {false, true}) {
        WriteFile(PcFolder(device) + "Food", "f");
        TargetFavorites target(device ? Device() : Card());
        ASSERT_TRUE(target.Connect(ui)) << device;
        EXPECT_FALSE(target.CopyOut("", pc / "folder.qfv", {})) << device;
        EXPECT_FALSE(target.Delete("")) << device;
        EXPECT_TRUE(std::filesystem::exists(PcFolder(device) + "Food")) << device;
    }
}

TEST_F(TargetFavoritesTest, DeviceThatStaysAwayIsGivenUp)
{
    // With QND_DEVICE_DIR unset, the emulated device can't be reached. Connect fails after asking
    // the user exactly once, with MB_TEXT_ERRCONNDEV, and later operations on that target fail as
    // well.
    wizardtest::ScopedEnv noDevice("QND_DEVICE_DIR", nullptr);
    TargetFavorites target(Device());
    EXPECT_FALSE(target.Connect(ui));
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0].textKey, "MB_TEXT_ERRCONNDEV");
    EXPECT_FALSE(target.CopyOut("Food", pc / "x.qfv", {}));

    TargetFavorites cardTarget(Card());
    EXPECT_TRUE(cardTarget.Connect(ui));
    // Connecting the card asks nothing, so the count stays at the single earlier question.
    EXPECT_EQ(ui.asked.size(), 1u) << "a card is always there";
}

} // namespace
