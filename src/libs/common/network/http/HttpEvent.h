#pragma once

#include "libs/common/eventloop/Event.h"

#include <cstdint>

namespace common::network::http {

// The single completion report of a task. `status` is the final HTTP
// response code (100-599), 404 also for a served "404 Not Found" page, 450
// for a cancelled or removed task, 451 when nothing was transferred, and
// 451 + n for libcurl failure n. From n = 49 on, 451 + n falls among the
// server's 5xx codes: `extra` is n for such a transport failure, else 0.
//
// Two transport failures have a meaning of their own for the user: the
// server could not be reached (no name, no proxy name, no connection within
// the connect time-out or a refused one), and the server stopped sending
// data (fewer than the stall rate for the stall time once connected, also
// while the answer has not begun).
class HttpEvent : public common::eventloop::Event
{
public:
    static constexpr int kCancelled = 450;
    static constexpr int kTransportFailed = 451;
    // libcurl's failures behind them: proxy name, host name, connection.
    static constexpr int kProxyNotResolved = kTransportFailed + 5;
    static constexpr int kHostNotResolved = kTransportFailed + 6;
    static constexpr int kNotConnected = kTransportFailed + 7;
    // libcurl's time-out, which only the stall limit gives once a connection stands.
    static constexpr int kStalled = kTransportFailed + 28;

    static bool IsUnreachable(int status)
    {
        return status == kProxyNotResolved || status == kHostNotResolved || status == kNotConnected;
    }
    static bool IsStalled(int status) { return status == kStalled; }

    HttpEvent(uint64_t task, int finalStatus, int extraValue)
        : taskId(task), status(finalStatus), extra(extraValue)
    {}

    const uint64_t taskId;
    const int status;
    const int extra; // the libcurl failure behind status 451 + n, else 0
};

} // namespace common::network::http
