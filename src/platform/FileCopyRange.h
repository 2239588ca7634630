#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

// Copies up to `count` bytes from the current position of `source` to the
// current position of `destination` inside the kernel (copy_file_range), so
// that the bytes never pass through the caller's memory; both positions
// advance. Answers the bytes copied, 0 at the end of the source, or -1 with
// errno set. Neither stream may hold buffered data.
int64_t CopyFileRange(std::FILE* source, std::FILE* destination, size_t count);

// Whether a CopyFileRange failure with `error` only says that these two
// files cannot be copied this way (another file system, a device, an old
// kernel); the caller then copies through its own buffer instead.
bool CopyRangeUnsupported(int error);

} // namespace platform
