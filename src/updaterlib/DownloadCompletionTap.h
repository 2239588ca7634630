#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace common::network::http {
class HttpDownloadManager;
class HttpEvent;
} // namespace common::network::http

namespace updaterlib {

// Brings a download manager's completion events to one handler, on the
// thread that delivers them. The manager's notifier may only be connected
// to before transfers run, while the handler (the synchronisation service)
// comes later and may go away while a transfer ends; so the tap connects
// once, when its owner is made, and stays connected for the manager's life.
// A detached tap drops events.
//
// Threads: Connect on the manager's user's thread before it adds tasks;
// Attach and Detach on any thread; the handler runs on whatever thread the
// manager delivers on. The lock guards m_handler, m_busy and m_detaching;
// it is not held while the handler runs.
class DownloadCompletionTap
{
public:
    using Handler = std::function<void(const common::network::http::HttpEvent&)>;

    static std::shared_ptr<DownloadCompletionTap>
    Connect(common::network::http::HttpDownloadManager& manager);

    void Attach(Handler handler);
    // After this the handler is never called again: a call in progress on
    // another thread is waited for (one on this thread cannot be).
    void Detach();

private:
    DownloadCompletionTap() = default;
    void _Deliver(const common::network::http::HttpEvent& event);

    std::mutex m_lock;
    std::condition_variable m_idle;
    Handler m_handler;
    int m_busy = 0; // calls of the handler in progress
};

} // namespace updaterlib
