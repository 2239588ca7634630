#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One mounted file system as the kernel lists it in /proc/self/mountinfo.
struct MountEntry
{
    uint32_t major = 0;
    uint32_t minor = 0;
    std::string root;       // the folder of the file system that is mounted ("/" for all of it)
    std::string mountPoint; // escapes such as "\040" decoded
    std::string fsType;
    std::string source;
};

// Lines that do not have the mountinfo layout are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// The calling process's mount table; empty when it cannot be read.
std::vector<MountEntry> ReadMountTable();

} // namespace platform
