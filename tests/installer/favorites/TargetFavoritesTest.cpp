/*
 * Exercises the target-side favourites folder on a PC folder treated as a card, on mounted exFAT
 * and FAT32 cards and on an emulated device, checking every result through the path the PC sees.
 * The base fixture builds a CurrentTarget either from a logical drive or from a device mount
 * point. The parameterised subclass points the card root at a mounted card when there is one and
 * skips when mounting failed. Each test makes a TargetFavorites, calls Connect with the scripted
 * UI, and then lists, copies in and out, and deletes entries by name.
 */
#include "installer/favorites/TargetFavorites.h"

#include "installer/support/EmulatedDevice.h"
#include "installer/support/ScriptedUi.h"
#include "installer/support/TargetKinds.h"
#include "platform/FileAttributes.h"
#include "support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace wizard;
using testsupport::ReadFile;
using testsupport::WriteFile;
using wizardtest::TargetKind;

// A memory card folder, real exFAT and FAT32 cards and an emulated device,
// each with the application folder's favourites folder seen from the PC.
class TargetFavoritesTest : public testing::Test
{
protected:
    // The card's root folder: a mounted card, or a folder of the PC.
    virtual std::string CardFolder() const { return card.Path(); }
    CurrentTarget Card() const
    {
        CurrentTarget target;
        target.drive = LogicalDrive("card", CardFolder() + "/");
        return target;
    }
    static CurrentTarget Device()
    {
        CurrentTarget target;
        target.device = true;
        // A device target has no drive, only a mount point in the device's backslash form;
        // FolderOf then yields a backslash path as well.
        target.mountPoint = MountPoint("\\Storage Card");
        return target;
    }
    // The favourites folder of a target kind as the PC sees it.
    std::string PcFolder(bool device) const
    {
        // The device's folders are reached on the PC through the emulated device's "Storage Card"
        // folder, matching Device()'s mount point; a card's are reached through its root.
        return (device ? device_ / "Storage Card" : CardFolder()) + "/Trevandor Car Navigation/favorites/";
    }
    static std::vector<std::string> Sorted(std::vector<std::string> names)
    {
        // Sorting makes the comparisons independent of the order in which entries are listed.
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::TempDir card;
    testsupport::TempDir pc;
    wizardtest::EmulatedDevice device_;
    wizardtest::ScriptedUi ui;
};

// The same on each kind of target.
class TargetFavoritesOnTest : public TargetFavoritesTest, public testing::WithParamInterface<TargetKind>
{
protected:
    void SetUp() override
    {
        // mounted is null when the kind needs no mount. A mount that was tried but failed skips
        // the test instead of failing it.
        if (mounted && !mounted->Ok())
            GTEST_SKIP() << mounted->SkipReason();
    }
    std::string CardFolder() const override { return mounted ? mounted->Path() : card.Path(); }
    bool OnDevice() const { return GetParam() == TargetKind::Device; }
    CurrentTarget Target() const { return OnDevice() ? Device() : Card(); }

    // Goes before the folders it is mounted in.
    std::unique_ptr<testsupport::MountedCard> mounted = wizardtest::MountFor(GetParam());
};

// Every TEST_P below runs once for each of these four kinds, named by TargetName.
INSTANTIATE_TEST_SUITE_P(Targets, TargetFavoritesOnTest,
                         testing::Values(TargetKind::Card, TargetKind::Device, TargetKind::ExfatCard,
                                         TargetKind::Fat32Card),
                         wizardtest::TargetName);

TEST_F(TargetFavoritesTest, FolderIsInTheApplicationFolder)
{
    EXPECT_EQ(TargetFavorites::FolderOf(Device()), "\\Storage Card\\Trevandor Car Navigation\\favorites\\");
    EXPECT_EQ(TargetFavorites::FolderOf(Card()), card.Path() + "/Trevandor Car Navigation/favorites/");

    // A card with an application folder of an earlier release keeps using it.
    std::filesystem::create_directories(card / "Program Files/Melcora Software/Quendel");
    // Once the earlier release's folder exists on the card, it is preferred over the default
    // application folder.
    EXPECT_EQ(TargetFavorites::FolderOf(Card()),
              card.Path() + "/Program Files/Melcora Software/Quendel/favorites/");
}

TEST_P(TargetFavoritesOnTest, ListsFilesButNotPlainFolders)
{
    TargetFavorites target(Target());
    ASSERT_TRUE(target.Connect(ui));
    // Before anything is written the folder does not exist, and List must give an empty result
    // rather than fail.
    EXPECT_TRUE(target.List().empty()) << "no favourites folder yet";

    const std::string folder = PcFolder(OnDevice());
    WriteFile(folder + "Food", "f");
    WriteFile(folder + "Fuel stations", "f");
    std::filesystem::create_directories(folder + "sub");
    // The plain subfolder "sub" is left out of the listing.
    EXPECT_EQ(Sorted(target.List()), (std::vector<std::string>{"Food", "Fuel stations"}));

    // Only the PC-folder card runs the attribute case; the other kinds end here.
    if (GetParam() != TargetKind::Card)
        return;
    // A folder with more than the directory attribute counts as an entry.
    std::filesystem::create_directories(folder + "locked");
    ASSERT_TRUE(platform::SetFileAttributes(folder + "locked", platform::kAttributeReadOnly));
    // A new TargetFavorites is listed without calling Connect, which the test expects to work for
    // a card.
    EXPECT_EQ(Sorted(TargetFavorites(Card()).List()),
              (std::vector<std::string>{"Food", "Fuel stations", "locked"}));
    platform::SetFileAttributes(folder + "locked", platform::kAttributeNormal);
}

TEST_P(TargetFavoritesOnTest, CopiesBothWaysAndDeletes)
{
    // The file is 150000 bytes. Every progress report must carry this total as its size, and the
    // last report must reach it.
    const std::string content(150000, 'q');
    WriteFile(pc / "Food.qfv", content);
    const std::string folder = PcFolder(OnDevice());
    TargetFavorites target(Target());
    ASSERT_TRUE(target.Connect(ui));
    EXPECT_FALSE(target.Exists("Food"));

    std::vector<std::pair<std::string, uint64_t>> reports;
    // Records each report's destination and bytes done, and checks that the size argument is
    // always the whole file.
    const auto record = [&](const std::string& destination, uint64_t done, uint64_t size) {
        reports.emplace_back(destination, done);
        EXPECT_EQ(size, content.size());
    };
    // The favourites folder is still missing, so CopyIn must create it.
    ASSERT_TRUE(target.CopyIn(pc / "Food.qfv", "Food", record)) << "the folder is made";
    EXPECT_EQ(ReadFile(folder + "Food"), content);
    EXPECT_TRUE(target.Exists("Food"));
    ASSERT_FALSE(reports.empty());
    // For CopyIn the reported destination is the target path, Folder() plus the name; for CopyOut
    // below it is the PC file.
    EXPECT_EQ(reports.back(), std::make_pair(target.Folder() + "Food", uint64_t{content.size()}));

    reports.clear();
    ASSERT_TRUE(target.CopyOut("Food", pc / "back.qfv", record));
    EXPECT_EQ(ReadFile(pc / "back.qfv"), content);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), std::make_pair(pc / "back.qfv", uint64_t{content.size()}));

    // Copies onto the device end read-only; deleting clears that first.
    platform::SetFileAttributes(folder + "Food", platform::kAttributeReadOnly);
    EXPECT_TRUE(target.Delete("Food"));
    EXPECT_FALSE(std::filesystem::exists(folder + "Food"));
    EXPECT_FALSE(target.Delete("Food")) << "already gone";
    // An empty callback is passed; copying an entry that is gone must simply fail.
    EXPECT_FALSE(target.CopyOut("Food", pc / "again.qfv", {}));
}

TEST_P(TargetFavoritesOnTest, EmptyNameMeansTheFolderWhichIsNeitherCopiedNorDeleted)
{
    WriteFile(PcFolder(OnDevice()) + "Food", "f");
    TargetFavorites target(Target());
    ASSERT_TRUE(target.Connect(ui));
    // An empty name would resolve to the folder itself. Both calls must refuse, and the file
    // inside must survive.
    EXPECT_FALSE(target.CopyOut("", pc / "folder.qfv", {}));
    EXPECT_FALSE(target.Delete(""));
    EXPECT_TRUE(std::filesystem::exists(PcFolder(OnDevice()) + "Food"));
}

TEST_F(TargetFavoritesTest, DeviceThatStaysAwayIsGivenUp)
{
    // With QND_DEVICE_DIR unset for this scope, the emulated device is expected not to answer.
    wizardtest::ScopedEnv noDevice("QND_DEVICE_DIR", nullptr);
    TargetFavorites target(Device());
    EXPECT_FALSE(target.Connect(ui));
    // Connect asks the user exactly once, with the connection-error text, before giving up.
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0].textKey, "MB_TEXT_ERRCONNDEV");
    // After a failed Connect, copies fail as well.
    EXPECT_FALSE(target.CopyOut("Food", pc / "x.qfv", {}));

    TargetFavorites cardTarget(Card());
    EXPECT_TRUE(cardTarget.Connect(ui));
    // The card's Connect adds no question, so the count stays at the device's single one.
    EXPECT_EQ(ui.asked.size(), 1u) << "a card is always there";
}

} // namespace
