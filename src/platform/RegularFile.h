#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// A regular file opened for reading. Once it is open, what it is no longer
// depends on its path: a server checks where the open file really lies and
// then sends from the descriptor, so a link swapped in between changes
// nothing. Threads: one owner at a time; the reads may come from any thread.
class RegularFile
{
public:
    // Opens `path` for reading; nothing when it cannot be opened or is not a
    // regular file. A FIFO or a device is never waited on or read.
    static std::optional<RegularFile> Open(const std::string& path);

    // Decides on the real paths (every link resolved) of a folder and of a
    // file that a path below it leads to.
    using Approval = std::function<bool(const std::string& folderPath, const std::string& filePath)>;
    // Opens the regular file that `relative` names below `folder` when
    // `approve` accepts where it really lies. What is approved is what is
    // opened: the file is found without opening it (so a device is not acted
    // on) and then opened through that finding, not by its path again, so a
    // link changed in between changes nothing.
    static std::optional<RegularFile> OpenApproved(const std::string& folder, const std::string& relative,
                                                   const Approval& approve);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    int Descriptor() const { return m_fd; }
    // Size and modification time (nanoseconds since 1970) when it was opened.
    uint64_t Size() const { return m_size; }
    int64_t ModifiedNanoseconds() const { return m_modified; }
    // Whether size or modification time differ from when it was opened.
    bool ChangedSinceOpen() const;
    // Reads up to `count` bytes from `offset`: the count read, 0 at the end,
    // -1 on failure.
    long long ReadAt(void* buffer, size_t count, uint64_t offset) const;

private:
    RegularFile(int fd, uint64_t size, int64_t modified) : m_fd(fd), m_size(size), m_modified(modified) {}

    int m_fd = -1;
    uint64_t m_size = 0;
    int64_t m_modified = 0;
};

} // namespace platform
