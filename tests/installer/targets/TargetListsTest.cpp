/*
 * Tests how the installer finds and ranks possible targets: memory cards from removable mounts,
 * configured folders and QND_CARD_DIRS, and device mount points parsed from the agent's text
 * answer. ParseMountPoints reads quoted paths with free and total sizes. ProposeMemoryCard and
 * ProposeMountPoint return the index to preselect, or -1 for an empty list. The entry text
 * functions format list lines. RefreshCurrentTarget measures the shared current target again.
 * Device tests run against an emulated device, and the scripted UI records every question asked.
 */
#include "installer/targets/TargetLists.h"

#include "installer/support/EmulatedDevice.h"
#include "installer/support/ScriptedUi.h"
#include "installer/targets/CurrentTarget.h"
#include "platform/DiskSpace.h"
#include "support/MemorySettings.h"
#include "support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace wizard;
using testsupport::TempDir;
using wizardtest::EmulatedDevice;
using wizardtest::ScopedEnv;
using wizardtest::ScriptedUi;

constexpr uint64_t kMB = 1024 * 1024;

// Builds storages with the given free megabytes and a fixed 4096 MB total, which is all the
// proposal cases vary.
template <class Storage> std::vector<Storage> WithFree(std::initializer_list<uint64_t> megabytes)
{
    std::vector<Storage> storages;
    for (const uint64_t free : megabytes) {
        Storage storage;
        storage.freeSize = free * kMB;
        storage.totalSize = 4096 * kMB;
        storages.push_back(storage);
    }
    return storages;
}

TEST(TargetListsTest, AgentAnswerGivesMountPointsInOrder)
{
    // Each entry is a quoted path, a colon, then free and total sizes split by a slash, ending at
    // a semicolon. Only the first two of the three entries are expected back, and the first gets
    // kind 2.
    const auto found =
        ParseMountPoints("\"\\Storage Card\":1048576/2097152;\"\\My Flash Disk\":300/4000;\"\\Dropped\":1/2");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].path, "\\Storage Card");
    EXPECT_EQ(found[0].freeSize, 1048576u);
    EXPECT_EQ(found[0].totalSize, 2097152u);
    EXPECT_EQ(found[0].kind, 2);
    EXPECT_EQ(found[1].path, "\\My Flash Disk");
    EXPECT_EQ(found[1].freeSize, 300u);
    EXPECT_EQ(found[1].totalSize, 4000u);
}

TEST(TargetListsTest, AgentAnswerEdgeCases)
{
    struct Case
    {
        const char* data;
        const char* path;
        uint64_t freeSize;
        uint64_t totalSize;
    };
    // Traced edge cases: a negative free size reads as 0, and the largest signed 64-bit value is
    // kept. A number too big for that is clamped to it, and an empty number after the slash gives
    // 0. A lone ";" still yields one entry, with an empty path and zero sizes.
    const Case cases[] = {
        {"\"\\a:b/c;d\":5/6;", "\\a:b/c;d", 5, 6}, // quoted text is all path
        {"\"\\x\" : 12 / 34 ;", "\\x", 12, 34},    // blanks before the digits are skipped
        {"junk\"\\x\"junk:7/8;", "\\x", 7, 8},     // text before the first number is ignored
        {"\"\\x\":1x2/3;", "\\x", 1, 3},           // a number ends at its first other character
        {"\"\\x\":-5/9223372036854775807;", "\\x", 0, 9223372036854775807u},
        {"\"\\x\":99999999999999999999/;", "\\x", 9223372036854775807u, 0},
        {";", "", 0, 0},
        {"\"\\un\"\"closed\":1/2;", "\\unclosed", 1, 2}, // each quote switches
    };
    for (const Case& c : cases) {
        const auto found = ParseMountPoints(c.data);
        ASSERT_EQ(found.size(), 1u) << c.data;
        EXPECT_EQ(found[0].path, c.path) << c.data;
        EXPECT_EQ(found[0].freeSize, c.freeSize) << c.data;
        EXPECT_EQ(found[0].totalSize, c.totalSize) << c.data;
    }
    // An empty answer gives no entries. A quote left open takes the semicolon into the path, so no
    // entry is ever ended.
    EXPECT_TRUE(ParseMountPoints("").empty());
    EXPECT_TRUE(ParseMountPoints("\"\\never closed:1/2;").empty());
    EXPECT_EQ(ParseMountPoints("\xff\xfe;;\"").size(), 2u);
}

TEST(TargetListsTest, MemoryCardProposal)
{
    struct Case
    {
        std::initializer_list<uint64_t> freeMB;
        uint64_t requiredMB;
        int proposed;
    };
    // With nothing required, the card with most free space wins, and a tie goes to the later card.
    // With a requirement, the last card that fits wins, so {200, 100} with 50 MB gives 1. When
    // none fits, the first card is proposed.
    const Case cases[] = {
        {{100, 200}, 0, 1},                         // most free space
        {{200, 100}, 0, 0},   {{100, 200}, 150, 1}, // only the 200 MB card fits
        {{200, 100}, 150, 0}, {{200, 100}, 50, 1},  // the last card that fits
        {{100, 200}, 300, 0},                       // none fits: the first
        {{150, 150}, 0, 1},                         // a tie goes to the later card
        {{0, 0}, 0, 1},       {{}, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProposeMemoryCard(WithFree<LogicalDrive>(c.freeMB), c.requiredMB * kMB), c.proposed)
            << c.requiredMB << " MB of " << c.freeMB.size();
}

TEST(TargetListsTest, MountPointProposal)
{
    struct Case
    {
        std::initializer_list<uint64_t> freeMB;
        uint64_t requiredMB;
        int proposed;
    };
    // With a requirement, the first mount point that fits wins, so {100, 200} with 50 MB gives 0
    // where the card proposal would give 1. Without one, the most free wins with ties to the
    // later, as for cards. When none fits, the answer is 0.
    const Case cases[] = {
        {{100, 200}, 0, 1},   {{200, 100}, 0, 0},
        {{100, 200}, 150, 1}, {{200, 100}, 50, 0}, // the first that fits
        {{100, 200}, 50, 0},  {{100, 200}, 300, 0},
        {{150, 150}, 0, 1},   {{}, 10, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProposeMountPoint(WithFree<MountPoint>(c.freeMB), c.requiredMB * kMB), c.proposed)
            << c.requiredMB << " MB of " << c.freeMB.size();
}

TEST(TargetListsTest, ListEntries)
{
    LogicalDrive card("CARD", "/media/user/CARD/");
    // 5 * 1024 * 1024 / 1000 is 5242 bytes, just under 0.005 MB, so two decimals round the size to
    // 100.00 MB.
    card.freeSize = 100 * kMB + 5 * 1024 * 1024 / 1000;
    EXPECT_EQ(MemoryCardEntryText(card), "/media/user/CARD/ (100.00 MB)");
    MountPoint storage("\\Storage Card");
    storage.freeSize = 3 * kMB / 2;
    // Mount point lines begin with a space, unlike card lines, and 3 * kMB / 2 shows as 1.50 MB.
    EXPECT_EQ(MountPointEntryText(storage), " \\Storage Card (1.50 MB)");
}

TEST(TargetListsTest, CardsFromRemovableMountsAndFolders)
{
    TempDir a;
    TempDir b;
    TempDir c;
    std::vector<platform::MountEntry> mounts(2);
    // Removable drives come in mount point order, before the folders.
    const bool aFirst = a.Path() < b.Path();
    // The two mounts are given in reverse of their path order, so finding the smaller path first
    // shows the function sorts them.
    mounts[0].mountPoint = aFirst ? b.Path() : a.Path();
    mounts[1].mountPoint = aFirst ? a.Path() : b.Path();
    // The folder list adds c and drops the path that does not exist. It also drops a's root, which
    // is already a removable mount despite the extra slash, leaving exactly three drives.
    const auto drives = MemoryCardsFrom(mounts, {c.Path(), "/nonexistent/card", a.Path() + "/"});
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[0].root, (aFirst ? a.Path() : b.Path()) + "/");
    EXPECT_EQ(drives[2].root, c.Path() + "/");
    // A folder's drive letter is the last component of its path, and its sizes are measured from
    // the disk holding it.
    EXPECT_EQ(drives[2].letter, std::filesystem::path(c.Path()).filename().string());
    const auto space = platform::QueryDiskSpace(c.Path());
    ASSERT_TRUE(space);
    EXPECT_EQ(drives[2].totalSize, space->totalBytes);
    EXPECT_GT(drives[2].freeSize, 0u);
    EXPECT_TRUE(MemoryCardsFrom({}, {}).empty());
}

TEST(TargetListsTest, ConfiguredCardFoldersAreListed)
{
    TempDir fromSetting;
    TempDir fromEnvironment;
    testsupport::MemorySettings settings;
    // Card folders come from the Device/CardDirs setting and from QND_CARD_DIRS. The empty piece
    // and the missing folder in the variable must not stop its existing folder from being listed.
    settings.SetString("Device", "CardDirs", fromSetting.Path());
    ConfigureMemoryCards(settings);
    ScopedEnv cards("QND_CARD_DIRS", (fromEnvironment.Path() + "::/nonexistent").c_str());
    const auto drives = ListMemoryCards();
    const auto position = [&](const std::string& root) {
        return std::find_if(drives.begin(), drives.end(),
                            [&](const LogicalDrive& d) { return d.root == root; })
               - drives.begin();
    };
    const auto settingAt = position(fromSetting.Path() + "/");
    const auto environmentAt = position(fromEnvironment.Path() + "/");
    // The setting's folder comes before the variable's, and the second check shows the variable's
    // folder was found at all.
    EXPECT_LT(settingAt, environmentAt);
    EXPECT_LT(environmentAt, static_cast<long>(drives.size()));
    testsupport::MemorySettings none;
    // Configuring again with empty settings keeps this test's folder out of later tests.
    ConfigureMemoryCards(none);
}

TEST(TargetListsTest, DeviceMountPointsComeFromTheAgent)
{
    EmulatedDevice device;
    std::filesystem::create_directories(device / "Storage Card");
    // The "Windows" folder on the emulated device is not reported, and the one mount point's total
    // is the disk holding the emulated device.
    std::filesystem::create_directories(device / "Windows");
    ScriptedUi ui;
    const auto found = ListDeviceMountPoints(ui);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, "\\Storage Card");
    EXPECT_EQ(found[0].totalSize, platform::QueryDiskSpace(device.Path())->totalBytes);
    EXPECT_TRUE(ui.asked.empty());
}

TEST(TargetListsTest, NoDeviceNoMountPoints)
{
    EmulatedDevice device;
    ScopedEnv noFolder("QND_DEVICE_DIR", nullptr);
    ScriptedUi ui;
    // With the device unreachable, the user is asked once, and the no gives an empty list.
    ui.Expect(kResultNo);
    EXPECT_TRUE(ListDeviceMountPoints(ui).empty());
    EXPECT_EQ(ui.asked.size(), 1u);
}

TEST(TargetListsTest, RefreshMeasuresTheCurrentCardAgain)
{
    TempDir card;
    ScopedEnv cards("QND_CARD_DIRS", card.Path().c_str());
    CurrentTarget target;
    // The drive carries the configured folder's name as its letter but a wrong root, so a correct
    // size afterwards shows the card was matched by letter, not by root.
    target.drive = LogicalDrive(std::filesystem::path(card.Path()).filename().string(), "/stale/root/");
    SetCurrentTarget(target);
    ScriptedUi ui;
    RefreshCurrentTarget(ui);
    const CurrentTarget refreshed = GetCurrentTarget();
    EXPECT_EQ(refreshed.drive.totalSize, platform::QueryDiskSpace(card.Path())->totalBytes);
    EXPECT_GT(refreshed.drive.freeSize, 0u);
    EXPECT_EQ(refreshed.drive.root, "/stale/root/"); // only the sizes are taken
    SetCurrentTarget(CurrentTarget());
}

TEST(TargetListsTest, RefreshMeasuresTheCurrentMountPointAgain)
{
    EmulatedDevice device;
    std::filesystem::create_directories(device / "Storage Card");
    CurrentTarget target;
    target.device = true;
    target.mountPoint = MountPoint("\\Storage Card");
    SetCurrentTarget(target);
    ScriptedUi ui;
    RefreshCurrentTarget(ui);
    EXPECT_EQ(GetCurrentTarget().mountPoint.totalSize, platform::QueryDiskSpace(device.Path())->totalBytes);

    // A device that cannot be reached leaves the target as it was.
    target.mountPoint.totalSize = 1;
    SetCurrentTarget(target);
    ScopedEnv noFolder("QND_DEVICE_DIR", nullptr);
    // The no ends the connection question, so the refresh gives up and the stale total of 1 stays.
    ui.Expect(kResultNo);
    RefreshCurrentTarget(ui);
    EXPECT_EQ(GetCurrentTarget().mountPoint.totalSize, 1u);
    SetCurrentTarget(CurrentTarget());
}

} // namespace
