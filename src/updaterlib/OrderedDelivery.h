#pragma once

#include "libs/common/eventloop/Event.h"

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace common::eventloop {
class Notifier;
}

namespace updaterlib {

// Delivers events to notifiers without dispatcher that several threads post
// to. Such a notifier may deliver on one thread at a time only, and
// listeners must see the events in the order they were queued (a state
// change before the result that follows it). Whoever finds nobody
// delivering delivers, including what other threads queue meanwhile, so an
// event may reach its listeners on another thread than the one that queued
// it; no lock is held while listeners run, so they may queue more.
//
// Threads: any. The lock guards m_pending and m_delivering.
class OrderedDelivery
{
public:
    OrderedDelivery() = default;
    OrderedDelivery(const OrderedDelivery&) = delete;
    OrderedDelivery& operator=(const OrderedDelivery&) = delete;

    // Queues without delivering: callers that decide the order under a lock
    // of their own queue under it and Flush after releasing it.
    void Queue(common::eventloop::Notifier& notifier, std::unique_ptr<common::eventloop::Event> event);
    // Delivers everything queued, unless another thread is delivering already.
    void Flush();
    void Post(common::eventloop::Notifier& notifier, std::unique_ptr<common::eventloop::Event> event)
    {
        Queue(notifier, std::move(event));
        Flush();
    }

private:
    std::mutex m_lock;
    std::deque<std::pair<common::eventloop::Notifier*, std::unique_ptr<common::eventloop::Event>>> m_pending;
    bool m_delivering = false;
};

} // namespace updaterlib
