#pragma once

#include "libs/common/eventloop/Event.h"

#include <cstdint>

namespace common::network::http {

// How far a task has written its output: the output's position in bytes.
// The size of the whole body is not known to the transport.
class HttpProgressEvent : public common::eventloop::Event
{
public:
    static constexpr int64_t kUnknownTotal = -1;

    HttpProgressEvent(uint64_t task, int64_t receivedBytes)
        : taskId(task), received(receivedBytes), total(kUnknownTotal)
    {}

    const uint64_t taskId;
    const int64_t received;
    const int64_t total;
};

} // namespace common::network::http
