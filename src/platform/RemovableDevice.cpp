/*
 * Decides from sysfs whether a block device is removable, and filters a mount table down to mounts
 * on such devices. IsRemovableBlockDevice resolves dev/block/major:minor to the device's real
 * sysfs folder, then rules out loop, RAM and optical devices by major number and name. It then
 * reads the disk's type and removable flag, and finally looks for a USB or MMC component in the
 * bus path. RemovableMounts keeps whole-file-system mounts, one per device number.
 */
#include "platform/RemovableDevice.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>

namespace platform {
namespace fs = std::filesystem;

namespace {

// Block device majors of RAM disks, loop devices and SCSI optical drives.
constexpr uint32_t kRamDiskMajor = 1;
constexpr uint32_t kLoopMajor = 7;
constexpr uint32_t kOpticalMajor = 11;

std::string FirstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    // A missing file leaves the stream failed and the line empty, and an empty line matches none
    // of the values compared below.
    std::getline(in, line);
    return line;
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool NeverRemovable(uint32_t major, const std::string& name)
{
    if (major == kRamDiskMajor || major == kLoopMajor || major == kOpticalMajor)
        return true;
    for (const char* prefix : {"loop", "ram", "zram", "sr"})
        if (StartsWith(name, prefix))
            return true;
    return false;
}

} // namespace

bool IsRemovableBlockDevice(uint32_t major, uint32_t minor, std::string_view sysRoot)
{
    std::error_code ec;
    const fs::path root = fs::canonical(fs::path(sysRoot), ec);
    if (ec)
        return false;
    const fs::path device =
        fs::canonical(root / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor)), ec);
    if (ec)
        return false;
    const std::string name = device.filename().string();
    if (NeverRemovable(major, name))
        return false;

    // A partition's attributes live on its disk, the folder above it.
    const fs::path disk = fs::exists(device / "partition", ec) ? device.parent_path() : device;
    if (FirstLine(disk / "device" / "type") == "MMC")
        return false;
    if (FirstLine(disk / "removable") == "1")
        return true;

    const fs::path relative = device.lexically_relative(root);
    // A folder on the device's sysfs path whose name starts with "usb" or "mmc" makes it count,
    // even when its removable flag is 0.
    for (const fs::path& part : relative) {
        const std::string component = part.string();
        if (StartsWith(component, "usb") || StartsWith(component, "mmc"))
            return true;
    }
    return false;
}

std::vector<MountEntry> RemovableMounts(const std::vector<MountEntry>& table, std::string_view sysRoot)
{
    std::vector<MountEntry> mounts;
    std::set<std::pair<uint32_t, uint32_t>> seen;
    for (const MountEntry& entry : table) {
        // A bind mount of a subfolder has a root other than "/". A device number is recorded only
        // once the device has passed, so a device that is not removable is checked again for each
        // of its mounts.
        if (entry.root != "/" || seen.count({entry.major, entry.minor}))
            continue;
        if (!IsRemovableBlockDevice(entry.major, entry.minor, sysRoot))
            continue;
        seen.insert({entry.major, entry.minor});
        mounts.push_back(entry);
    }
    return mounts;
}

} // namespace platform
