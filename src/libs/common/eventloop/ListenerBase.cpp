/*
 * Keeps the listener's side of its connections. Each notifier it is connected to is recorded once,
 * and disconnecting asks each of them to free or neutralise this listener's connections.
 */
#include "libs/common/eventloop/ListenerBase.h"

#include "libs/common/eventloop/Notifier.h"

#include <algorithm>

namespace common::eventloop {

ListenerBase::~ListenerBase()
{
    Disconnect();
}

void ListenerBase::Disconnect()
{
    std::vector<Notifier*> notifiers;
    // Taking the list first empties m_notifiers, so the loop walks a copy that the callees cannot
    // change.
    notifiers.swap(m_notifiers);
    for (Notifier* notifier : notifiers)
        notifier->_Disconnect(this, false);
}

void ListenerBase::DeferredDisconnect()
{
    std::vector<Notifier*> notifiers;
    notifiers.swap(m_notifiers);
    for (Notifier* notifier : notifiers)
        notifier->_Disconnect(this, true);
}

void ListenerBase::_Remember(Notifier* notifier)
{
    // Duplicates are skipped, so a notifier connected twice is still told only once.
    if (std::find(m_notifiers.begin(), m_notifiers.end(), notifier) == m_notifiers.end())
        m_notifiers.push_back(notifier);
}

void ListenerBase::_Forget(Notifier* notifier)
{
    m_notifiers.erase(std::remove(m_notifiers.begin(), m_notifiers.end(), notifier), m_notifiers.end());
}

} // namespace common::eventloop
