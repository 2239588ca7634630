#include "platform/MountTable.h"

#include "platform/WaitHandle.h"
#include "support/MountedCard.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace {

using platform::ParseMountInfo;

TEST(MountTableTest, ReadsDeviceRootMountPointTypeAndSource)
{
    const auto entries = ParseMountInfo(
        "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
        "120 29 8:17 / /media/user/MY\\040CARD rw,nosuid shared:60 master:3 - vfat /dev/sdb1 rw,fmask=0022\n"
        "121 29 0:45 / /run/user/1000 rw - tmpfs tmpfs rw\n");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].major, 98u);
    EXPECT_EQ(entries[0].root, "/mnt1");
    EXPECT_EQ(entries[0].mountPoint, "/mnt2");
    EXPECT_EQ(entries[0].fsType, "ext3");
    EXPECT_EQ(entries[1].major, 8u);
    EXPECT_EQ(entries[1].minor, 17u);
    EXPECT_EQ(entries[1].mountPoint, "/media/user/MY CARD");
    EXPECT_EQ(entries[1].fsType, "vfat");
    EXPECT_EQ(entries[1].source, "/dev/sdb1");
    EXPECT_EQ(entries[2].fsType, "tmpfs");
}

TEST(MountTableTest, EscapesAndBrokenLines)
{
    const auto entries = ParseMountInfo("\n"
                                        "garbage line\n"
                                        "1 2 x:y / /a rw - ext4 /dev/a rw\n"
                                        "1 2 8:1 / /b rw no-separator ext4\n"
                                        "7 1 8:2 / /tab\\011back\\134slash\\04 rw - ext4 /dev/sda2 rw");
    ASSERT_EQ(entries.size(), 1u);
    // A cut-off escape stays as written.
    EXPECT_EQ(entries[0].mountPoint, "/tab\tback\\slash\\04");
}

TEST(MountTableTest, OwnTableHasTheRoot)
{
    bool rootFound = false;
    for (const auto& entry : platform::ReadMountTable())
        rootFound = rootFound || entry.mountPoint == "/";
    EXPECT_TRUE(rootFound);
}

// A mount wakes the watch; nothing else does, but its wake handle.
TEST(MountTableTest, WatchWakesOnAMountAndOnItsHandle)
{
    platform::MountTableWatch watch;
    ASSERT_TRUE(watch.IsValid());
    platform::WaitHandle wake(true);
    EXPECT_EQ(watch.Wait(wake.Handle(), 0), platform::MountTableWatch::Result::TimedOut);
    ASSERT_TRUE(wake.Set());
    EXPECT_EQ(watch.Wait(wake.Handle(), 1000), platform::MountTableWatch::Result::Woken);
    wake.Reset();

    if (geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    testsupport::TempDir dir;
    ASSERT_EQ(testsupport::MountedCard::Run({"mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", dir.Path()}),
              0);
    EXPECT_EQ(watch.Wait(wake.Handle(), 5000), platform::MountTableWatch::Result::Changed);
    // Seen once, the same change does not wake it again.
    EXPECT_EQ(watch.Wait(wake.Handle(), 0), platform::MountTableWatch::Result::TimedOut);
    ASSERT_EQ(testsupport::MountedCard::Run({"umount", dir.Path()}), 0);
    EXPECT_EQ(watch.Wait(wake.Handle(), 5000), platform::MountTableWatch::Result::Changed);
}

// A card's folder made or removed beside the others marks the folder
// descriptor, and a wait reports it; draining uses the mark up. (Mounts
// made meanwhile by other programs wake the wait too, so the descriptor
// itself is asked.)
TEST(MountTableTest, WatchWakesWhenACardFolderComesOrGoes)
{
    testsupport::TempDir media;
    const std::string card = media / "NAVI";
    platform::MountTableWatch watch({card + "/"});
    ASSERT_TRUE(watch.IsValid());
    ASSERT_GE(watch.FolderDescriptor(), 0);
    const auto marked = [&watch](int timeoutMs) {
        pollfd folders{watch.FolderDescriptor(), POLLIN, 0};
        return ::poll(&folders, 1, timeoutMs) == 1;
    };
    EXPECT_FALSE(marked(0));
    std::filesystem::create_directory(card);
    EXPECT_TRUE(marked(5000));
    platform::WaitHandle wake(true);
    EXPECT_EQ(watch.Wait(wake.Handle(), 5000), platform::MountTableWatch::Result::Changed);
    EXPECT_FALSE(marked(0)) << "the wait drained the folder events";
    std::filesystem::remove(card);
    EXPECT_TRUE(marked(5000));
    watch.DrainFolders();
    EXPECT_FALSE(marked(0));

    // Without folders there is nothing but the mount table to follow.
    EXPECT_EQ(platform::MountTableWatch().FolderDescriptor(), -1);
}

TEST(MountTableTest, BootSectorOnlyOfDevices)
{
    EXPECT_EQ(platform::ReadBootSector("tmpfs"), "");
    EXPECT_EQ(platform::ReadBootSector("/dev/does-not-exist"), "");
    testsupport::TempDir dir;
    EXPECT_EQ(platform::ReadBootSector(dir.Path()), "");
}

} // namespace
