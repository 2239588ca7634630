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
    return static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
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
    return ::fstat(m_fd, &status) != 0 || static_cast<uint64_t>(status.st_size) != m_size
           || platform::ModifiedNanoseconds(status) != m_modified;
}

std::string RegularFile::ResolvedPath() const
{
    // The kernel keeps the path of every open descriptor, links resolved.
    const std::string link = "/proc/self/fd/" + std::to_string(m_fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target || target[0] != '/')
        return {};
    return std::string(target, static_cast<size_t>(length));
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
