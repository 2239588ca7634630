#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The first path below `root` on the way to `path` that is a symbolic link:
// a folder between the two, or `path` itself. `root` itself is not looked
// at; a part that does not exist ends the search (nothing below it can be a
// link). None when there is no link, or when `path` does not lie below `root`.
std::optional<std::string> FirstLinkBelow(std::string_view root, std::string_view path);

// The contents of a small regular file, at most `limit` bytes; none (errno
// set) when it cannot be read, and none with ELOOP for a link and EINVAL for
// anything else that is not a regular file (a pipe, a device, a folder),
// which is never opened for reading, so that it cannot block the reader.
std::optional<std::string> ReadRegularFile(std::string_view path, size_t limit);

// Opens `path` for writing from its start ("wb": made when missing, emptied
// when there), but never through a symbolic link at its name (ELOOP).
std::FILE* OpenForWriting(std::string_view path);

// An exclusive advisory lock on a regular file (made when missing), held
// while the object lives and let go by the system when the process ends, so
// that it is never left behind stale. A link or a file that is not regular
// is refused.
class FileLock
{
public:
    enum class Result
    {
        Taken,
        Busy,   // another holder has it
        Failed, // the file cannot be made or opened (errno set)
    };

    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    Result Take(std::string_view path);
    void Release();
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace platform
