#include "updaterlib/OrderedDelivery.h"

#include "libs/common/eventloop/Notifier.h"

namespace updaterlib {

void OrderedDelivery::Queue(common::eventloop::Notifier& notifier,
                            std::unique_ptr<common::eventloop::Event> event)
{
    std::lock_guard lock(m_lock);
    m_pending.emplace_back(&notifier, std::move(event));
}

void OrderedDelivery::Flush()
{
    {
        std::lock_guard lock(m_lock);
        if (m_delivering)
            return;
        m_delivering = true;
    }
    for (;;) {
        std::pair<common::eventloop::Notifier*, std::unique_ptr<common::eventloop::Event>> next;
        {
            std::lock_guard lock(m_lock);
            if (m_pending.empty()) {
                m_delivering = false;
                return;
            }
            next = std::move(m_pending.front());
            m_pending.pop_front();
        }
        next.first->Post(std::move(next.second));
    }
}

} // namespace updaterlib
