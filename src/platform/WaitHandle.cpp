/*
 * Implements an event over a non-blocking eventfd whose counter is nonzero while signalled. Set
 * adds one and Reset reads the counter back to zero. Wait polls and, for an auto-reset event, also
 * reads to consume the signal. The atomic only pairs a release in Set with an acquire in the
 * successful checks.
 */
#include "platform/WaitHandle.h"

#include "platform/LastError.h"
#include "platform/Ticks.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

WaitHandle::WaitHandle(bool manualReset) : m_manualReset(manualReset)
{
    // Non-blocking, so Reset on an unsignalled event and a read that loses an auto-reset race both
    // return at once instead of hanging.
    m_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_fd < 0)
        m_error = LastError();
}

WaitHandle::~WaitHandle()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool WaitHandle::Set()
{
    if (m_fd < 0)
        return false;
    m_sets.fetch_add(1, std::memory_order_release);
    const uint64_t one = 1;
    ssize_t n;
    do {
        n = write(m_fd, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
    // EAGAIN means the counter is saturated, which is still signalled.
    return n == sizeof one || errno == EAGAIN;
}

void WaitHandle::Reset()
{
    if (m_fd < 0)
        return;
    uint64_t count;
    ssize_t n;
    do {
        // A read returns and zeroes the whole count, so several Sets are undone by one Reset; on a
        // zero counter the read fails with EAGAIN, which is ignored.
        n = read(m_fd, &count, sizeof count);
    } while (n < 0 && errno == EINTR);
}

bool WaitHandle::IsSignalled() const
{
    if (m_fd < 0)
        return false;
    pollfd pfd{m_fd, POLLIN, 0};
    if (poll(&pfd, 1, 0) != 1 || !(pfd.revents & POLLIN))
        return false;
    m_sets.load(std::memory_order_acquire);
    return true;
}

bool WaitHandle::Wait(int32_t timeoutMs)
{
    if (m_fd < 0)
        return false;
    const uint32_t start = TickCount();
    for (;;) {
        int32_t left = -1;
        if (timeoutMs >= 0) {
            // The time left is recomputed on each pass, so retries after EINTR or a lost race do
            // not extend the total; e.g. 100 ms with 40 gone polls for 60.
            left = timeoutMs - TickDiff(TickCount(), start);
            if (left < 0)
                left = 0;
        }
        pollfd pfd{m_fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, left);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0) {
            // Another waiter may have taken an auto-reset signal first; then wait on.
            uint64_t count;
            if (m_manualReset || read(m_fd, &count, sizeof count) == sizeof count) {
                m_sets.load(std::memory_order_acquire);
                return true;
            }
        }
        // Once a zero-length poll has found nothing, the wait gives up.
        if (left == 0)
            return false;
    }
}

} // namespace platform
