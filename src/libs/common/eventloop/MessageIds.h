#pragma once

#include "platform/ThreadQueue.h"

#include <cstdint>

namespace common::eventloop {

using platform::WM_QUIT;
using platform::WM_USER;

// Thread messages of the built-in loop sources; both parameters are pointer-sized.
inline constexpr uint32_t MSG_JOB_START = WM_USER + 1;  // job request, 129
inline constexpr uint32_t MSG_JOB_CANCEL = WM_USER + 2; // job to cancel or 0 for the running one, 0
inline constexpr uint32_t MSG_EVENT = WM_USER + 3;      // event, 0
inline constexpr uint32_t MSG_ASYNC_CALL = WM_USER + 8; // 0, 0

} // namespace common::eventloop
