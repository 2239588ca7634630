#pragma once

namespace platform {

enum class WaitResult
{
    Signalled,
    TimedOut,
    Failed,
};

// Waits until a descriptor (an eventfd standing for a wait handle) becomes
// readable; -1 waits without limit. Interrupted waits resume with the time left.
WaitResult WaitReadable(int fd, int timeoutMs);

} // namespace platform
