/*
 * Provides durability helpers over raw descriptors: flushing a file's data, syncing a folder's
 * entries, creating a file only if absent, dropping cached pages, and naming the file system that
 * holds a path. Where a helper closes a descriptor after a failure, it saves errno first and
 * restores it, because close may overwrite it.
 */
#include "platform/FileSync.h"

#include "platform/Paths.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool FlushToStorage(std::FILE* file)
{
    // fflush first moves the stdio buffer into the kernel; fdatasync alone would miss those bytes.
    if (!file || std::fflush(file) != 0)
        return false;
    return ::fdatasync(::fileno(file)) == 0;
}

bool SyncFolder(std::string_view path)
{
    const int fd = ::open(ToSystemPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Some file systems (FUSE ones among them) cannot sync a folder; their
    // entries are as durable as they can make them.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOSYS;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

bool CreateExclusively(std::string_view path, std::string_view content)
{
    const std::string systemPath = ToSystemPath(path);
    // The 0644 mode is further narrowed by the process umask.
    const int fd = ::open(systemPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t written = 0;
    bool ok = true;
    while (ok && written < content.size()) {
        const ssize_t got = ::write(fd, content.data() + written, content.size() - written);
        // An interrupted write is retried. A write that returns 0 bytes ends the loop as a
        // failure.
        ok = got > 0 || (got < 0 && errno == EINTR);
        if (got > 0)
            written += static_cast<size_t>(got);
    }
    ok = ok && ::fdatasync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(systemPath.c_str());
        errno = error;
    }
    return ok;
}

bool DropCachedPages(std::string_view path)
{
    const int fd = ::open(ToSystemPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Dirty pages cannot be dropped; they reach the storage first.
    const bool synced = ::fdatasync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    if (synced)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    errno = error;
    return synced;
}

std::optional<uint64_t> FileSystemId(std::string_view path)
{
    struct stat info
    {};
    if (::stat(ToSystemPath(path).c_str(), &info) != 0)
        return std::nullopt;
    // st_dev changes when a different file system is mounted at the same path.
    return static_cast<uint64_t>(info.st_dev);
}

} // namespace platform
