#pragma once

#include <string>
#include <string_view>

namespace device_agent {

// The device's storage mount points: the folders at the top of the device's
// file system other than "Windows", in name order, each written as
// "\"\\<name>\":<free bytes>/<total bytes>;". False when the device root
// cannot be read.
bool MountPointsData(std::string_view deviceRoot, std::string& data);

} // namespace device_agent
