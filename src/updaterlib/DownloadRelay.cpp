/*
 * Keeps one relay per download manager and routes that manager's finished and progress events, by
 * task identifier, to listeners on their own threads. For registers the relay in a process-wide
 * map and connects it to the manager once. Forward and Forget edit the routes. Each event is
 * copied into a call, which _Relay queues onto the route's thread. _Deliver runs that call after
 * looking the route up again, so a route removed in between gets nothing.
 */
#include "updaterlib/DownloadRelay.h"

#include "libs/common/eventloop/AsyncCall.h"
#include "libs/common/eventloop/Notifier.h"
#include "libs/common/network/http/HttpDownloadManager.h"
#include "libs/common/network/http/HttpEvent.h"
#include "libs/common/network/http/HttpProgressEvent.h"

namespace updaterlib {

using common::eventloop::Event;
using common::network::http::HttpDownloadManager;
using common::network::http::HttpEvent;
using common::network::http::HttpProgressEvent;

namespace {

// One relay per live manager. The relay lives as long as the manager's
// notifiers hold its callbacks, so an expired entry belongs to a manager
// that is gone (its address may be reused by a new one).
std::mutex g_relaysLock;
std::map<const HttpDownloadManager*, std::weak_ptr<DownloadRelay>> g_relays;

} // namespace

std::shared_ptr<DownloadRelay> DownloadRelay::For(const std::shared_ptr<HttpDownloadManager>& manager)
{
    if (!manager)
        return nullptr;
    std::lock_guard lock(g_relaysLock);
    // Expired entries are purged first, so a new manager at a reused address gets a fresh relay
    // instead of a dead one's entry.
    for (auto it = g_relays.begin(); it != g_relays.end();)
        it = it->second.expired() ? g_relays.erase(it) : std::next(it);
    if (auto found = g_relays.find(manager.get()); found != g_relays.end())
        return found->second.lock();

    auto relay = std::make_shared<DownloadRelay>();
    // The event's fields are captured by value, so the queued call builds its own HttpEvent and
    // never refers to the manager's event after this callback returns; capturing relay keeps the
    // relay alive for as long as the connection holds it.
    Connect(manager->finished, [relay](HttpEvent& finished) {
        relay->_Relay(finished.taskId,
                      [taskId = finished.taskId, status = finished.status, extra = finished.extra](
                          Listener& listener) { listener.OnHttpEvent(HttpEvent(taskId, status, extra)); });
    });
    Connect(manager->progress, [relay](HttpProgressEvent& progress) {
        relay->_Relay(progress.taskId,
                      [taskId = progress.taskId, received = progress.received](Listener& listener) {
                          listener.OnHttpProgress(HttpProgressEvent(taskId, received));
                      });
    });
    g_relays[manager.get()] = relay;
    return relay;
}

void DownloadRelay::Forward(uint64_t taskId, common::thread::Thread& thread, Listener& listener)
{
    std::lock_guard lock(m_lock);
    // A later Forward for the same task replaces the earlier route.
    m_routes[taskId] = Route{&thread, &listener};
}

void DownloadRelay::Forget(uint64_t taskId)
{
    std::lock_guard lock(m_lock);
    m_routes.erase(taskId);
}

void DownloadRelay::_Relay(uint64_t taskId, std::function<void(Listener&)> call)
{
    std::lock_guard lock(m_lock);
    // Events of tasks with no route are dropped here, before anything is queued.
    const auto route = m_routes.find(taskId);
    if (route == m_routes.end())
        return;
    // Queuing only: nothing of the listener runs here.
    common::eventloop::PostAsyncCall(
        *route->second.thread,
        [self = shared_from_this(), taskId, call = std::move(call)] { self->_Deliver(taskId, call); });
}

void DownloadRelay::_Deliver(uint64_t taskId, const std::function<void(Listener&)>& call)
{
    Listener* listener = nullptr;
    {
        std::lock_guard lock(m_lock);
        const auto route = m_routes.find(taskId);
        if (route == m_routes.end())
            return;
        listener = route->second.listener;
    }
    // The lock is released before the listener runs, so the listener may Forward or Forget from
    // inside its handler without blocking on the non-recursive mutex.
    call(*listener);
}

} // namespace updaterlib
