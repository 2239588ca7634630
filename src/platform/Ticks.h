#pragma once

#include <cstdint>

namespace platform {

// Milliseconds of a monotonic clock truncated to 32 bits. Callers compare
// ticks by their signed difference, so the wrap-around after 49 days is harmless.
uint32_t TickCount();

// The system identifier of the calling thread.
uint32_t CurrentThreadId();

// Signed distance from `from` to `to` in milliseconds, correct across wrap-around.
inline int32_t TickDiff(uint32_t to, uint32_t from)
{
    return static_cast<int32_t>(to - from);
}

} // namespace platform
