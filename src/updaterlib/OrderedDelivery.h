#pragma once

#include "libs/common/eventloop/Event.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace common::eventloop {
class Notifier;
}

namespace updaterlib {

// Delivers events to notifiers without dispatcher that several threads post
// to. Such a notifier may deliver on one thread at a time only, and
// listeners must see the events in the order they were queued (a state
// change before the result that follows it). Flush delivers on the calling
// thread; when another thread is delivering already, that thread delivers
// the caller's events too and the caller waits until they are out, so an
// event is always delivered before Flush returns. Listeners therefore must
// not block: they pass events on to their own thread. A listener may queue
// and flush again; its events go out when it returns.
//
// Threads: any. The lock guards m_pending, m_delivering, m_deliverer,
// m_queued and m_delivered; it is not held while listeners run.
class OrderedDelivery
{
public:
    OrderedDelivery() = default;
    OrderedDelivery(const OrderedDelivery&) = delete;
    OrderedDelivery& operator=(const OrderedDelivery&) = delete;

    // Queues without delivering: callers that decide the order under a lock
    // of their own queue under it and Flush after releasing it.
    void Queue(common::eventloop::Notifier& notifier, std::unique_ptr<common::eventloop::Event> event);
    // Returns when everything queued before the call has been delivered
    // (or at once, inside a listener of this delivery).
    void Flush();
    void Post(common::eventloop::Notifier& notifier, std::unique_ptr<common::eventloop::Event> event)
    {
        Queue(notifier, std::move(event));
        Flush();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_progress;
    std::deque<std::pair<common::eventloop::Notifier*, std::unique_ptr<common::eventloop::Event>>> m_pending;
    bool m_delivering = false;
    std::thread::id m_deliverer;
    uint64_t m_queued = 0;    // events queued so far
    uint64_t m_delivered = 0; // events delivered so far, in queue order
};

} // namespace updaterlib
