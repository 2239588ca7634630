#pragma once

#include "libs/common/eventloop/Event.h"
#include "libs/common/eventloop/ListenerBase.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>

namespace common::eventloop {

class NotifiedBase;

// Publishes one kind of event to the callbacks connected to it, oldest
// connection first. With a dispatcher, Post carries each event to the
// dispatcher's thread as MSG_EVENT and its loop delivers it there; without
// one, Post delivers at once on the posting thread.
//
// Threads: Post may be called from any thread when the notifier has a
// dispatcher; without one, by one thread at a time, which delivers. Connect, disconnection,
// Emit and destruction run on the delivering thread (the dispatcher's, or the
// producer's), or before events flow. A notifier must outlive every event
// queued for it and must not be destroyed by one of its own callbacks.
class Notifier
{
public:
    using Callback = std::function<void(Event&)>;

    explicit Notifier(NotifiedBase* dispatcher = nullptr);
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    NotifiedBase* Dispatcher() const { return m_dispatcher; }

    // Takes the event. When it cannot be queued to the dispatcher it is
    // destroyed here; the producer is not told (PostMsg logs the failure).
    void Post(std::unique_ptr<Event> event);
    template <class E> void Post(std::unique_ptr<E> event) { Post(std::unique_ptr<Event>(std::move(event))); }

    // Calls every live connection with the event, frees the inert ones it
    // passes, then destroys the event.
    void Emit(std::unique_ptr<Event> event);

    // Connections held, including inert ones not yet swept.
    size_t ConnectionCount() const;

private:
    friend class ListenerBase;
    friend void Connect(ListenerBase& listener, Notifier& notifier, Callback callback);
    friend void Connect(Notifier& notifier, Callback callback);

    struct Connection
    {
        ListenerBase* listener;
        Callback callback;
        bool inert = false; // the callback stays alive until the node is freed: it may be running
        Connection* next = nullptr;
    };

    void _Append(ListenerBase* listener, Callback callback);
    // Frees the listener's connections, or only makes them inert while a
    // delivery is walking the list or when `deferred`.
    void _Disconnect(ListenerBase* listener, bool deferred);

    NotifiedBase* const m_dispatcher;
    Connection* m_first = nullptr;
    Connection* m_last = nullptr;
    int m_emitDepth = 0; // nested deliveries in progress; only the outermost frees nodes
};

// A callback without a listener; it lives as long as the notifier.
void Connect(Notifier& notifier, Notifier::Callback callback);
// A callback on behalf of `listener`; dropped when the listener disconnects.
void Connect(ListenerBase& listener, Notifier& notifier, Notifier::Callback callback);

// A member function of a listener, taking the notifier's event type:
//   Connect(*this, m_jobDone, &PackageFileTask::_OnJobFinished);
template <class Object, class Class, class E>
void Connect(Object& listener, Notifier& notifier, void (Class::*method)(E&))
{
    static_assert(std::is_base_of_v<ListenerBase, Object>, "listeners derive from ListenerBase");
    static_assert(std::is_base_of_v<Class, Object>, "the method must belong to the listener");
    static_assert(std::is_base_of_v<Event, E>, "callbacks take an Event");
    Object* object = &listener;
    Connect(static_cast<ListenerBase&>(listener), notifier,
            [object, method](Event& event) { (object->*method)(static_cast<E&>(event)); });
}

// A notifier that carries one event type: what it posts and what its
// callbacks take are checked when compiled, so no receiver casts by hand.
// E may be incomplete where the notifier is declared.
template <class E> class NotifierOf : public Notifier
{
public:
    using EventType = E;
    using Notifier::Notifier;

    void Post(std::unique_ptr<E> event) { Notifier::Post(std::unique_ptr<Event>(std::move(event))); }
};

// The one place where a typed notifier's event is turned back into its type.
template <class E> Notifier::Callback Typed(std::type_identity_t<std::function<void(E&)>> callback)
{
    static_assert(std::is_base_of_v<Event, E>, "notifiers carry Events");
    return [callback = std::move(callback)](Event& event) { callback(static_cast<E&>(event)); };
}

template <class E>
void Connect(NotifierOf<E>& notifier, std::type_identity_t<std::function<void(E&)>> callback)
{
    Connect(static_cast<Notifier&>(notifier), Typed<E>(std::move(callback)));
}

template <class E>
void Connect(ListenerBase& listener, NotifierOf<E>& notifier,
             std::type_identity_t<std::function<void(E&)>> callback)
{
    Connect(listener, static_cast<Notifier&>(notifier), Typed<E>(std::move(callback)));
}

template <class Object, class Class, class E>
void Connect(Object& listener, NotifierOf<E>& notifier, void (Class::*method)(E&))
{
    static_assert(std::is_base_of_v<ListenerBase, Object>, "listeners derive from ListenerBase");
    static_assert(std::is_base_of_v<Class, Object>, "the method must belong to the listener");
    Object* object = &listener;
    Connect(static_cast<ListenerBase&>(listener), notifier,
            [object, method](E& event) { (object->*method)(event); });
}

// A free function taking the notifier's event type.
template <class E> void Connect(Notifier& notifier, void (*function)(E&))
{
    static_assert(std::is_base_of_v<Event, E>, "callbacks take an Event");
    Connect(notifier, Notifier::Callback([function](Event& event) { function(static_cast<E&>(event)); }));
}

} // namespace common::eventloop
