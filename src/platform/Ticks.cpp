/*
 * Monotonic milliseconds truncated to 32 bits, and the calling thread's kernel id cached once per
 * thread.
 */
#include "platform/Ticks.h"

#include <time.h>
#include <unistd.h>

namespace platform {

uint32_t TickCount()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // Keeps the low 32 bits; e.g. 4294967296 ms becomes 0.
    return static_cast<uint32_t>(ms);
}

uint32_t CurrentThreadId()
{
    thread_local const uint32_t id = static_cast<uint32_t>(gettid());
    return id;
}

} // namespace platform
