/*
 * Passes a download manager's finished events to a handler that can be replaced or removed at any
 * time. Connect makes the tap and subscribes a callback that holds the tap and forwards to
 * _Deliver. _Deliver copies the handler under the lock, counts the call in m_busy and runs the
 * handler unlocked. Detach clears the handler and waits on m_idle until the calls still running on
 * other threads have ended.
 */
#include "updaterlib/DownloadCompletionTap.h"

#include "libs/common/eventloop/Notifier.h"
#include "libs/common/network/http/HttpDownloadManager.h"
#include "libs/common/network/http/HttpEvent.h"

namespace updaterlib {

namespace {

// The tap whose handler this thread is running, if any.
thread_local const DownloadCompletionTap* t_delivering = nullptr;

} // namespace

std::shared_ptr<DownloadCompletionTap>
DownloadCompletionTap::Connect(common::network::http::HttpDownloadManager& manager)
{
    std::shared_ptr<DownloadCompletionTap> tap(new DownloadCompletionTap);
    // The connection keeps the tap alive for as long as the manager delivers.
    common::eventloop::Connect(manager.finished, [tap](common::eventloop::Event& event) {
        tap->_Deliver(static_cast<const common::network::http::HttpEvent&>(event));
    });
    return tap;
}

void DownloadCompletionTap::Attach(Handler handler)
{
    std::lock_guard lock(m_lock);
    m_handler = std::move(handler);
}

void DownloadCompletionTap::Detach()
{
    std::unique_lock lock(m_lock);
    m_handler = nullptr;
    // A Detach made from inside this tap's handler counts its own call as the one allowed to
    // remain. For example, with calls running on two threads m_busy is 2, and the wait ends when
    // it drops to 1.
    const int own = t_delivering == this ? 1 : 0;
    m_idle.wait(lock, [this, own] { return m_busy <= own; });
}

void DownloadCompletionTap::_Deliver(const common::network::http::HttpEvent& event)
{
    Handler handler;
    {
        std::lock_guard lock(m_lock);
        if (!m_handler)
            return;
        handler = m_handler;
        ++m_busy;
    }
    // Saved and restored rather than cleared, so a delivery nested inside another tap's handler
    // leaves the outer tap's marker in place.
    const DownloadCompletionTap* outer = t_delivering;
    t_delivering = this;
    handler(event);
    t_delivering = outer;
    {
        std::lock_guard lock(m_lock);
        --m_busy;
    }
    m_idle.notify_all();
}

} // namespace updaterlib
