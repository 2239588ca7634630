/*
 * Wraps copy_file_range for stdio streams, and tells which of its errors mean the caller should
 * fall back to a buffered copy.
 */
#include "platform/FileCopyRange.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

int64_t CopyFileRange(std::FILE* source, std::FILE* destination, size_t count)
{
    if (!source || !destination) {
        // CopyRangeUnsupported counts EBADF as unsupported, so a missing stream sends the caller
        // to its own buffered copy.
        errno = EBADF;
        return -1;
    }
    // Null offsets make the kernel use and advance each descriptor's own file position.
    const ssize_t copied = copy_file_range(fileno(source), nullptr, fileno(destination), nullptr, count, 0);
    return static_cast<int64_t>(copied);
}

bool CopyRangeUnsupported(int error)
{
    return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP || error == EBADF;
}

} // namespace platform
