/*
 * Opens regular files for reading, so that what is checked and what is later read are the same
 * open file. Open refuses anything but a regular file and records its size and modification time.
 * OpenApproved finds the folder and the file through O_PATH descriptors, gives their real paths
 * from /proc/self/fd to the caller's approval, and then reopens the found file through its
 * descriptor link. ReadAt reads by position, so concurrent reads share no file offset.
 */
#include "platform/RegularFile.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

int64_t ModifiedNanoseconds(const struct stat& status)
{
    // Example: 2 seconds and 500 nanoseconds give 2000000500.
    return static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

// The kernel keeps the path of every open descriptor, links resolved, and
// opens the very file again through it.
std::string DescriptorLink(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// The absolute path an open descriptor has now; empty when unknown.
std::string DescriptorPath(int fd)
{
    char target[PATH_MAX];
    const ssize_t length = ::readlink(DescriptorLink(fd).c_str(), target, sizeof target);
    // A result that fills the whole buffer may have been cut off, and a target that does not start
    // with '/' is no file-system path, so both count as unknown.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target || target[0] != '/')
        return {};
    return std::string(target, static_cast<size_t>(length));
}

} // namespace

std::optional<RegularFile> RegularFile::Open(const std::string& path)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat status
    {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    return RegularFile(fd, static_cast<uint64_t>(status.st_size), platform::ModifiedNanoseconds(status));
}

std::optional<RegularFile> RegularFile::OpenApproved(const std::string& folder, const std::string& relative,
                                                     const Approval& approve)
{
    // O_PATH finds a file without opening it for anything.
    const int directory = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return std::nullopt;
    const std::string folderPath = DescriptorPath(directory);
    // An empty relative path names the folder itself, which the regular-file check below then
    // rejects. The file's descriptor stays valid after the folder's is closed.
    const int found = folderPath.empty() ? -1
                                         : ::openat(directory, relative.empty() ? "." : relative.c_str(),
                                                    O_PATH | O_CLOEXEC);
    ::close(directory);
    if (found < 0)
        return std::nullopt;
    std::optional<RegularFile> file;
    struct stat status
    {};
    const std::string filePath = DescriptorPath(found);
    if (!filePath.empty() && ::fstat(found, &status) == 0 && S_ISREG(status.st_mode)
        && approve(folderPath, filePath))
        file = Open(DescriptorLink(found));
    ::close(found);
    return file;
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(other.m_size), m_modified(other.m_modified)
{}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = other.m_size;
        m_modified = other.m_modified;
    }
    return *this;
}

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RegularFile::ChangedSinceOpen() const
{
    struct stat status
    {};
    // A failing fstat also counts as a change, so callers treat an unknown state like a modified
    // file.
    return ::fstat(m_fd, &status) != 0 || static_cast<uint64_t>(status.st_size) != m_size
           || platform::ModifiedNanoseconds(status) != m_modified;
}

long long RegularFile::ReadAt(void* buffer, size_t count, uint64_t offset) const
{
    for (;;) {
        const ssize_t got = ::pread(m_fd, buffer, count, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

} // namespace platform
