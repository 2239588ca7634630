/*
 * File operations that do not follow a final symbolic link and do not block on special files.
 * FirstLinkBelow walks a path below a root one component at a time with lstat and reports the
 * first link it meets. ReadRegularFile, OpenForWriting and FileLock open with O_NOFOLLOW, so a
 * final link makes them fail. FileLock holds an exclusive flock on its descriptor until it is
 * released or destroyed. Failures leave errno from the failing call, or EINVAL for a file that is
 * not regular.
 */
#include "platform/TargetFiles.h"

#include "platform/Paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

} // namespace

std::optional<std::string> FirstLinkBelow(std::string_view root, std::string_view path)
{
    const std::string base = ToSystemPath(root);
    const std::string full = ToSystemPath(path);
    size_t rootEnd = base.size();
    // Trailing slashes of the root are dropped down to one character, so "/" stays "/". Example:
    // root "/a/" and path "/a/b/c" check "/a/b" and then "/a/b/c", while "/ab" is refused as not
    // lying below "/a".
    while (rootEnd > 1 && base[rootEnd - 1] == '/')
        --rootEnd;
    if (full.compare(0, rootEnd, base, 0, rootEnd) != 0
        || (full.size() > rootEnd && full[rootEnd] != '/' && base[rootEnd - 1] != '/'))
        return std::nullopt;
    for (size_t end = rootEnd; end < full.size();) {
        while (end < full.size() && IsSeparator(full[end]))
            ++end;
        while (end < full.size() && !IsSeparator(full[end]))
            ++end;
        const std::string part = full.substr(0, end);
        struct stat info
        {};
        // A missing component ends the walk with nothing, as does any other lstat failure.
        if (::lstat(part.c_str(), &info) != 0)
            return std::nullopt;
        if (S_ISLNK(info.st_mode))
            return part;
    }
    return std::nullopt;
}

std::optional<std::string> ReadRegularFile(std::string_view path, size_t limit)
{
    // O_NONBLOCK: a pipe opened for reading would wait for a writer.
    const int fd = ::open(ToSystemPath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return std::nullopt;
    }
    // The buffer is sized to the limit up front and then shrunk to what was read. A longer file is
    // cut at `limit` bytes without an error.
    std::string text(limit, '\0');
    size_t got = 0;
    while (got < limit) {
        const ssize_t read = ::read(fd, text.data() + got, limit - got);
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return std::nullopt;
        }
        if (read == 0)
            break;
        got += static_cast<size_t>(read);
    }
    ::close(fd);
    text.resize(got);
    return text;
}

std::FILE* OpenForWriting(std::string_view path)
{
    const int fd =
        ::open(ToSystemPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

FileLock::~FileLock()
{
    Release();
}

FileLock::Result FileLock::Take(std::string_view path)
{
    // Taking a lock again first drops any lock this object already holds.
    Release();
    const int fd =
        ::open(ToSystemPath(path).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return Result::Failed;
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return Result::Failed;
    }
    // With LOCK_NB, a lock held through another open description fails at once with EWOULDBLOCK,
    // which is reported as Busy.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return error == EWOULDBLOCK ? Result::Busy : Result::Failed;
    }
    m_fd = fd;
    return Result::Taken;
}

void FileLock::Release()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
}

} // namespace platform
