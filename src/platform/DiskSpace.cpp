/*
 * Reports the free and total bytes of the volume that holds a path, as statvfs gives them.
 */
#include "platform/DiskSpace.h"

#include "platform/Paths.h"

#include <sys/statvfs.h>

namespace platform {

std::optional<DiskSpace> QueryDiskSpace(std::string_view path)
{
    struct statvfs st
    {};
    if (statvfs(ToSystemPath(path).c_str(), &st) != 0)
        return std::nullopt;
    DiskSpace space;
    // Block counts are widened to 64 bits before multiplying. f_bavail leaves out the blocks
    // reserved for the superuser.
    space.freeBytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    space.totalBytes = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
    return space;
}

} // namespace platform
