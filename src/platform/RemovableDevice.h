#pragma once

#include "platform/MountTable.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

// Whether the block device `major:minor` holds a removable medium: the device
// or, for a partition, its disk has `removable` set, or it sits on a USB or
// MMC bus (card readers built into laptops report `removable` 0 although the
// card comes out). Loop, RAM, zram and optical devices never count, nor do
// embedded MMC chips (their `device/type` is "MMC"; cards say "SD").
// `sysRoot` is the sysfs mount, replaceable for tests.
bool IsRemovableBlockDevice(uint32_t major, uint32_t minor, std::string_view sysRoot = "/sys");

// The mounts of whole file systems on removable devices, in table order, one
// per device (the first mount of a device wins).
std::vector<MountEntry> RemovableMounts(const std::vector<MountEntry>& table,
                                        std::string_view sysRoot = "/sys");

} // namespace platform
