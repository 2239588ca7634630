/*
 * Waits for a descriptor to become readable using poll, and restarts after a signal with only the
 * time that is left.
 */
#include "platform/PollWait.h"

#include "platform/Ticks.h"

#include <cerrno>
#include <poll.h>

namespace platform {

WaitResult WaitReadable(int fd, int timeoutMs)
{
    if (fd < 0)
        return WaitResult::Failed;
    const uint32_t start = TickCount();
    for (;;) {
        int left = timeoutMs;
        if (timeoutMs >= 0) {
            // The deadline counts from the start: after an EINTR at 30 of 100 ms, the next poll
            // gets 70. A negative timeout passes through unchanged.
            left = timeoutMs - TickDiff(TickCount(), start);
            if (left < 0)
                left = 0;
        }
        pollfd p{fd, POLLIN, 0};
        const int n = poll(&p, 1, left);
        if (n > 0)
            return (p.revents & POLLIN) ? WaitResult::Signalled : WaitResult::Failed;
        if (n == 0)
            return WaitResult::TimedOut;
        if (errno != EINTR)
            return WaitResult::Failed;
    }
}

} // namespace platform
