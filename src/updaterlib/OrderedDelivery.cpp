/*
 * Posts queued events to their notifiers in the order they were queued, with one thread delivering
 * at a time. Queue only records the notifier and its event. Flush returns once everything queued
 * before it has been delivered. It does this by delivering itself when no one else is, by waiting
 * on another thread's delivery, or, when reentered, by leaving the work to its own outer delivery.
 */
#include "updaterlib/OrderedDelivery.h"

#include "libs/common/eventloop/Notifier.h"

namespace updaterlib {

void OrderedDelivery::Queue(common::eventloop::Notifier& notifier,
                            std::unique_ptr<common::eventloop::Event> event)
{
    std::lock_guard lock(m_lock);
    m_pending.emplace_back(&notifier, std::move(event));
    ++m_queued;
}

void OrderedDelivery::Flush()
{
    std::unique_lock lock(m_lock);
    // Only events queued before this call must be delivered before it returns; a thread that
    // starts delivering still drains everything pending.
    const uint64_t wanted = m_queued;
    const std::thread::id self = std::this_thread::get_id();
    for (;;) {
        if (m_delivered >= wanted)
            return;
        if (!m_delivering)
            break;
        // Inside one of this thread's own deliveries: the loop below goes on when the listener returns.
        if (m_deliverer == self)
            return;
        m_progress.wait(lock);
    }
    m_delivering = true;
    m_deliverer = self;
    while (!m_pending.empty()) {
        auto next = std::move(m_pending.front());
        m_pending.pop_front();
        // The lock is dropped while posting, so listeners may Queue or Flush again; other threads
        // calling Flush wait on m_progress until the counter passes their mark.
        lock.unlock();
        next.first->Post(std::move(next.second));
        lock.lock();
        ++m_delivered;
        m_progress.notify_all();
    }
    m_delivering = false;
    m_deliverer = std::thread::id();
    m_progress.notify_all();
}

} // namespace updaterlib
