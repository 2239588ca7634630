#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

struct DiskSpace
{
    uint64_t freeBytes = 0;  // available to the caller: f_bavail x f_frsize
    uint64_t totalBytes = 0; // f_blocks x f_frsize
};

// The volume holding `path`; none (errno set) when it cannot be examined.
std::optional<DiskSpace> QueryDiskSpace(std::string_view path);

} // namespace platform
