#pragma once

#include <functional>
#include <vector>

namespace common::eventloop {

class Event;
class Notifier;

// Base of every object that connects callbacks to notifiers (as a secondary
// base where the class has another). Destruction disconnects the object from
// every notifier it is connected to.
//
// Threads: the listener's delivering thread (see Notifier), or before events flow.
class ListenerBase
{
public:
    ListenerBase() = default;
    virtual ~ListenerBase();
    ListenerBase(const ListenerBase&) = delete;
    ListenerBase& operator=(const ListenerBase&) = delete;

    // Frees all of this listener's connections.
    void Disconnect();
    // For a listener that goes away while a delivery may be in progress on
    // this thread: its connections turn inert at once (no further calls) and
    // are freed by the next delivery that passes them.
    void DeferredDisconnect();

    bool IsConnected() const { return !m_notifiers.empty(); }

private:
    friend class Notifier;
    friend void Connect(ListenerBase& listener, Notifier& notifier, std::function<void(Event&)> callback);

    void _Remember(Notifier* notifier);
    void _Forget(Notifier* notifier);

    std::vector<Notifier*> m_notifiers; // each at most once
};

} // namespace common::eventloop
