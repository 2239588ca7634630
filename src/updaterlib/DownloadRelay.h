#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace common::network::http {
class HttpDownloadManager;
class HttpEvent;
class HttpProgressEvent;
} // namespace common::network::http
namespace common::thread {
class Thread;
}

namespace updaterlib {

// Brings a download manager's events for chosen tasks to the thread that
// asked for them. The manager's notifiers deliver on transport threads and
// may only be connected to before events flow, so one relay per manager
// connects once and stays for the manager's life, and engine objects come
// and go by task identifier instead of connecting themselves.
//
// A listener is looked up again on its own thread when an event arrives
// there, so one that has forgotten its task (or is gone) is never called.
//
// Threads: For and Forward on any thread; Forget on the listener's thread;
// the relay's callbacks on the manager's delivering thread; listeners are
// called on the thread they registered with. The lock guards m_routes and is
// held while an event is queued to a listener's thread, so that the thread
// cannot be forgotten and go away between the look-up and the post.
class DownloadRelay : public std::enable_shared_from_this<DownloadRelay>
{
public:
    class Listener
    {
    public:
        virtual void OnHttpEvent(const common::network::http::HttpEvent& event) = 0;
        virtual void OnHttpProgress(const common::network::http::HttpProgressEvent& event) = 0;

    protected:
        ~Listener() = default;
    };

    // The manager's relay, connected to it on the first call. Its owner
    // should make it before adding the first task.
    static std::shared_ptr<DownloadRelay>
    For(const std::shared_ptr<common::network::http::HttpDownloadManager>& manager);

    // The events of `taskId` go to `listener` on `thread` until Forget.
    void Forward(uint64_t taskId, common::thread::Thread& thread, Listener& listener);
    // No event of `taskId` reaches its listener after this.
    void Forget(uint64_t taskId);

    DownloadRelay() = default;
    DownloadRelay(const DownloadRelay&) = delete;
    DownloadRelay& operator=(const DownloadRelay&) = delete;

private:
    struct Route
    {
        common::thread::Thread* thread;
        Listener* listener;
    };

    void _Relay(uint64_t taskId, std::function<void(Listener&)> call);
    void _Deliver(uint64_t taskId, const std::function<void(Listener&)>& call);

    std::mutex m_lock;
    std::map<uint64_t, Route> m_routes;
};

} // namespace updaterlib
