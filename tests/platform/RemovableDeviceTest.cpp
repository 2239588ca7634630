/*
 * Checks how a block device number is judged removable by reading a fake sysfs tree, and how
 * RemovableMounts picks out of a parsed mount table the mounts of removable devices. FakeSys
 * writes the flag, type and partition files and the dev/block/M:m links into a TempDir. Its root
 * is then passed to the code in place of the real sysfs.
 */
#include "platform/RemovableDevice.h"

#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteFile;

// A small sysfs: /dev/block/M:m links into /devices, where each disk folder
// has "removable" and its partitions a "partition" file.
class FakeSys
{
public:
    // `disk` is the device folder below "devices", for example "pci0/usb1/1-1/block/sdb".
    void AddDisk(const std::string& disk, const std::string& major, int removable,
                 const std::string& type = "")
    {
        WriteFile(m_dir / ("devices/" + disk + "/removable"), std::to_string(removable) + "\n");
        if (!type.empty())
            WriteFile(m_dir / ("devices/" + disk + "/device/type"), type + "\n");
        Link(major, "devices/" + disk);
    }
    void AddPartition(const std::string& disk, const std::string& name, const std::string& major)
    {
        WriteFile(m_dir / ("devices/" + disk + "/" + name + "/partition"), "1\n");
        Link(major, "devices/" + disk + "/" + name);
    }
    std::string Root() const { return m_dir.Path(); }

private:
    void Link(const std::string& major, const std::string& target)
    {
        fs::create_directories(m_dir / "dev/block");
        // The link is relative, two levels up from dev/block, so it resolves inside the fake root
        // wherever the TempDir lies.
        fs::create_symlink("../../" + target, m_dir / ("dev/block/" + major));
    }
    TempDir m_dir;
};

TEST(RemovableDeviceTest, DecidesByFlagBusAndKind)
{
    FakeSys sys;
    sys.AddDisk("pci0/ata1/block/sda", "8:0", 0);
    sys.AddPartition("pci0/ata1/block/sda", "sda1", "8:1");
    sys.AddDisk("pci0/ata2/block/sdc", "8:32", 1);
    sys.AddPartition("pci0/ata2/block/sdc", "sdc1", "8:33");
    sys.AddDisk("pci0/usb2/2-1/host6/block/sdb", "8:16", 0);
    sys.AddPartition("pci0/usb2/2-1/host6/block/sdb", "sdb1", "8:17");
    sys.AddDisk("pci0/mmc_host/mmc0/mmc0:0001/block/mmcblk0", "179:0", 0, "SD");
    sys.AddPartition("pci0/mmc_host/mmc0/mmc0:0001/block/mmcblk0", "mmcblk0p1", "179:1");
    sys.AddDisk("soc/mmc_host/mmc1/mmc1:0001/block/mmcblk1", "179:8", 0, "MMC");
    sys.AddPartition("soc/mmc_host/mmc1/mmc1:0001/block/mmcblk1", "mmcblk1p2", "179:10");
    sys.AddDisk("virtual/block/loop0", "7:0", 1);
    sys.AddDisk("virtual/block/zram0", "252:0", 1);
    sys.AddDisk("pci0/usb3/3-1/block/sr0", "11:0", 1);

    // sda and sdc follow their removable flag. sdb is unflagged but lies below a usb folder. The
    // SD card counts and the MMC one does not. loop0, zram0 and the flagged sr0 do not count.
    // Partitions take their disk's answer. 0:45 and 9:9 have no link and are not removable.
    const std::pair<const char*, bool> cases[] = {
        {"8:0", false}, {"8:1", false},   {"8:32", true},  {"8:33", true},   {"8:16", true},
        {"8:17", true}, {"179:0", true},  {"179:1", true}, {"179:8", false}, {"179:10", false},
        {"7:0", false}, {"252:0", false}, {"11:0", false}, {"0:45", false},  {"9:9", false},
    };
    for (const auto& [device, removable] : cases) {
        const std::string text(device);
        // Splits "M:m" at the colon, so "179:10" gives major 179 and minor 10.
        const uint32_t major = std::stoul(text.substr(0, text.find(':')));
        const uint32_t minor = std::stoul(text.substr(text.find(':') + 1));
        EXPECT_EQ(platform::IsRemovableBlockDevice(major, minor, sys.Root()), removable) << device;
    }
}

TEST(RemovableDeviceTest, KeepsWholeFileSystemsOncePerDevice)
{
    FakeSys sys;
    sys.AddDisk("pci0/usb2/2-1/block/sdb", "8:16", 1);
    sys.AddPartition("pci0/usb2/2-1/block/sdb", "sdb1", "8:17");
    sys.AddDisk("pci0/ata1/block/sda", "8:0", 0);
    // Only 8:17 is removable. Its first mount shows only /photos rather than the device's root,
    // and its third repeats a device already kept, so /media/CARD alone remains.
    const auto table = platform::ParseMountInfo("30 1 8:0 / / rw - ext4 /dev/sda rw\n"
                                                "31 30 8:17 /photos /srv/photos rw - vfat /dev/sdb1 rw\n"
                                                "32 30 8:17 / /media/CARD rw - vfat /dev/sdb1 rw\n"
                                                "33 30 8:17 / /mnt/again rw - vfat /dev/sdb1 rw\n");
    const auto mounts = platform::RemovableMounts(table, sys.Root());
    ASSERT_EQ(mounts.size(), 1u);
    EXPECT_EQ(mounts[0].mountPoint, "/media/CARD");
}

TEST(RemovableDeviceTest, MissingSysfsListsNothing)
{
    const auto table = platform::ParseMountInfo("32 30 8:17 / /media/CARD rw - vfat /dev/sdb1 rw\n");
    // With no sysfs to read, no device is judged removable, so nothing is listed.
    EXPECT_TRUE(platform::RemovableMounts(table, "/nonexistent-sys").empty());
}

} // namespace
