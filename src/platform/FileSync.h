#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

namespace platform {

// Hands a written file's data to its storage and waits until it is there
// (fflush, then fdatasync): a card pulled or a power cut afterwards no longer
// loses it. False with errno set on failure.
bool FlushToStorage(std::FILE* file);

// Makes the entries of a folder durable (fsync of the folder), after a file
// in it was created, renamed or deleted. False with errno set on failure.
bool SyncFolder(std::string_view path);

// Creates a file that must not exist yet (O_EXCL) with `content`, on the
// storage before it answers. False with errno set (EEXIST when it exists).
bool CreateExclusively(std::string_view path, std::string_view content);

// Makes a written file durable (fdatasync) and drops its pages from the
// page cache (posix_fadvise DONTNEED), so that the next read comes from the
// storage itself rather than from what the PC wrote. False with errno set
// when the file cannot be opened or synced; a cache that keeps its pages
// does not count as a failure.
bool DropCachedPages(std::string_view path);

// The identity of the file system that holds `path` (st_dev), to tell
// whether a mount point still holds the same card; none when the path is
// gone.
std::optional<uint64_t> FileSystemId(std::string_view path);

} // namespace platform
