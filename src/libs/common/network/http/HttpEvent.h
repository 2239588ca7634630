#pragma once

#include "libs/common/eventloop/Event.h"

#include <cstdint>

namespace common::network::http {

// The single completion report of a task. `status` is the final HTTP
// response code (100-599), 404 also for a served "404 Not Found" page, 450
// for a cancelled or removed task, 451 when nothing was transferred, and
// 451 + n for libcurl failure n.
class HttpEvent : public common::eventloop::Event
{
public:
    static constexpr int kCancelled = 450;
    static constexpr int kTransportFailed = 451;

    HttpEvent(uint64_t task, int finalStatus, int extraValue)
        : taskId(task), status(finalStatus), extra(extraValue)
    {}

    const uint64_t taskId;
    const int status;
    const int extra; // always 0 here
};

} // namespace common::network::http
