/*
 * Keeps connections in a singly linked list from m_first to m_last, appended at the tail so
 * delivery runs oldest first. Post either emits at once or hands the raw event pointer to the
 * dispatcher as MSG_EVENT. Disconnection unlinks nodes at once unless a delivery is walking the
 * list. In that case the nodes only turn inert, and the outermost Emit unlinks them later.
 */
#include "libs/common/eventloop/Notifier.h"

#include "libs/common/eventloop/MessageIds.h"
#include "libs/common/eventloop/NotifiedBase.h"

namespace common::eventloop {

Notifier::Notifier(NotifiedBase* dispatcher) : m_dispatcher(dispatcher) {}

Notifier::~Notifier()
{
    Connection* connection = m_first;
    while (connection) {
        Connection* next = connection->next;
        // A connection with a listener tells it to forget this notifier, so the listener's later
        // Disconnect never reaches this destroyed object.
        if (connection->listener)
            connection->listener->_Forget(this);
        delete connection;
        connection = next;
    }
}

void Notifier::Post(std::unique_ptr<Event> event)
{
    if (!event)
        return;
    // Set before either path, so a delivered event names the notifier that sent it.
    event->target = this;
    if (!m_dispatcher) {
        Emit(std::move(event));
        return;
    }
    Event* queued = event.release();
    // When the queue refuses the message, ownership is still here, so the event is deleted.
    if (!m_dispatcher->PostMsg(MSG_EVENT, reinterpret_cast<uintptr_t>(queued), 0))
        delete queued;
}

void Notifier::Emit(std::unique_ptr<Event> event)
{
    // Nested deliveries (a callback posting synchronously to this notifier)
    // only skip inert nodes: the outer walk may stand on one of them.
    const bool sweep = m_emitDepth == 0;
    ++m_emitDepth;
    Connection* previous = nullptr;
    Connection* connection = m_first;
    while (connection) {
        if (!connection->inert)
            connection->callback(*event);
        // Read only now: the callback may have added connections or made this one inert.
        Connection* next = connection->next;
        if (connection->inert && sweep) {
            (previous ? previous->next : m_first) = next;
            // Keeps the tail on a live node, so the next _Append links after it.
            if (m_last == connection)
                m_last = previous;
            delete connection;
        } else {
            previous = connection;
        }
        connection = next;
    }
    --m_emitDepth;
}

size_t Notifier::ConnectionCount() const
{
    size_t count = 0;
    for (const Connection* connection = m_first; connection; connection = connection->next)
        ++count;
    return count;
}

void Notifier::_Append(ListenerBase* listener, Callback callback)
{
    auto* connection = new Connection{listener, std::move(callback)};
    // An empty callback gives an inert node at once; the next outermost Emit that passes it frees
    // it.
    if (!connection->callback)
        connection->inert = true;
    (m_last ? m_last->next : m_first) = connection;
    m_last = connection;
}

void Notifier::_Disconnect(ListenerBase* listener, bool deferred)
{
    Connection* previous = nullptr;
    Connection* connection = m_first;
    while (connection) {
        Connection* next = connection->next;
        if (connection->listener != listener) {
            previous = connection;
        } else if (deferred || m_emitDepth > 0) {
            connection->listener = nullptr;
            connection->inert = true;
            previous = connection;
        } else {
            (previous ? previous->next : m_first) = next;
            if (m_last == connection)
                m_last = previous;
            delete connection;
        }
        connection = next;
    }
}

void Connect(Notifier& notifier, Notifier::Callback callback)
{
    notifier._Append(nullptr, std::move(callback));
}

void Connect(ListenerBase& listener, Notifier& notifier, Notifier::Callback callback)
{
    // The listener records the notifier, at most once, so its own Disconnect later reaches this
    // notifier.
    listener._Remember(&notifier);
    notifier._Append(&listener, std::move(callback));
}

} // namespace common::eventloop
