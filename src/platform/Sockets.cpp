/*
 * Thin wrappers over socket calls for a server's non-blocking sends: EINTR leads to a retry, a
 * full socket gives 0 and any other error gives -1.
 */
#include "platform/Sockets.h"

#include "platform/RegularFile.h"

#include <cerrno>
#include <csignal>
#include <sys/sendfile.h>
#include <sys/socket.h>

namespace platform {

void SetExclusiveListenOptions(int socket)
{
    const int yes = 1;
    // Only SO_REUSEADDR is set. On Linux, two listeners can share a port only with SO_REUSEPORT,
    // which stays off.
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

void IgnoreBrokenPipe()
{
    std::signal(SIGPIPE, SIG_IGN);
}

long long SendBytes(int socket, const void* data, size_t size, bool moreFollows)
{
    for (;;) {
        // MSG_NOSIGNAL keeps this call from raising SIGPIPE even without IgnoreBrokenPipe, and
        // MSG_MORE is the per-call form of corking.
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL | (moreFollows ? MSG_MORE : 0));
        if (sent >= 0)
            return sent;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

long long SendFilePart(int socket, const RegularFile& file, uint64_t& offset, size_t count)
{
    for (;;) {
        off_t position = static_cast<off_t>(offset);
        const ssize_t sent = ::sendfile(socket, file.Descriptor(), &position, count);
        if (sent > 0) {
            // sendfile advances its own copy of the position, and that copy is written back only
            // after bytes went out.
            offset = static_cast<uint64_t>(position);
            return sent;
        }
        if (sent == 0) // the file is shorter than it was: the answer cannot be completed
            return -1;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

} // namespace platform
