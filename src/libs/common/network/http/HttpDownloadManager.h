#pragma once

#include "libs/common/eventloop/ListenerBase.h"
#include "libs/common/eventloop/Notifier.h"

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <utility>

namespace common::network::http {

class HttpEvent;
class HttpProgressEvent;

class HttpFactory;
class HttpRequest;

// Runs HTTP requests one at a time from a first-in first-out queue and
// reports each task's progress and its single completion as events. Every
// task ends with exactly one HttpEvent: its transfer's status, 450 when it
// was cancelled or removed (removal before its start also posts a 0-byte
// HttpProgressEvent), or 451 when its transfer could not be started (the
// queue then goes on with the next task). Destroying the manager ends the
// running task and the queued ones with 450; the running transfer notices
// that its manager is gone and stops at its next block.
//
// Both notifiers have no dispatcher: listeners receive events on the thread
// that reports them, the running request's transport thread for progress
// and completion, the caller's thread for removals and destruction. Events
// reach listeners one at a time and in order: a report made while another
// thread is delivering is handed to that thread, so a listener may be called
// on a thread other than the one that reported. Listeners that belong to a
// thread forward the event there (an asynchronous call); they connect before
// the first task is added and never block on the manager's caller.
//
// Threads: Create, SetFactory, CreateRequest, AddTask, RemoveTask and the
// destruction run on the user's thread (the updater service's thread, for
// example); _OnHttpEvent, ReportProgress and the start of the next task on
// the transport thread of the request that reports. The queue lock guards
// m_current and m_queue, the counter lock m_nextId, the delivery lock
// m_pending and m_delivering; none is held while a listener or a request's
// Start runs.
class HttpDownloadManager : public common::eventloop::ListenerBase
{
public:
    static std::shared_ptr<HttpDownloadManager> Create();
    // Ends the running task and every queued one with 450.
    ~HttpDownloadManager() override;

    void SetFactory(std::unique_ptr<HttpFactory> factory);

    // A new request with the next task identifier (the first is 1), or none
    // without a factory.
    std::unique_ptr<HttpRequest> CreateRequest();
    std::unique_ptr<HttpRequest> CreateRequest(std::shared_ptr<std::iostream> output);

    // Takes the request: starts it when nothing runs, else queues it.
    // Answers its task identifier (0 for no request).
    uint64_t AddTask(std::unique_ptr<HttpRequest> request);
    // A running task is cancelled and answers whether its transfer had
    // already ended (it then reports 450 through its own completion); a
    // queued one is dropped with a 0-byte progress event and status 450.
    // False for an identifier that is neither.
    bool RemoveTask(uint64_t taskId);

    // Called by the transport of `request` when it has ended.
    void _OnHttpEvent(HttpRequest* request, int status, int extra);
    // Called by the transport with the output's position.
    void ReportProgress(HttpRequest* request, int64_t received);

    common::eventloop::NotifierOf<HttpEvent> finished;
    common::eventloop::NotifierOf<HttpProgressEvent> progress;

private:
    HttpDownloadManager();

    // Starts `request`, which has just become m_current. A request that
    // does not start is reported with 451 and the next one is tried.
    void _StartTask(HttpRequest* request);
    // Ends m_current and makes the oldest queued request current; answers it.
    HttpRequest* _TakeNext();
    void _Post(common::eventloop::Notifier& notifier, std::unique_ptr<common::eventloop::Event> event);
    // The 0-byte progress and the 450 of a request that never ran.
    void _PostDropped(uint64_t taskId);

    std::unique_ptr<HttpFactory> m_factory;
    std::weak_ptr<HttpDownloadManager> m_self;

    std::mutex m_counterLock;
    uint64_t m_nextId = 1;

    std::mutex m_queueLock;
    // Owns itself once started. Only touched under the queue lock, which the
    // request must take (through _OnHttpEvent) before it destroys itself.
    HttpRequest* m_current = nullptr;
    uint64_t m_currentId = 0;
    std::deque<std::unique_ptr<HttpRequest>> m_queue;

    std::mutex m_deliveryLock;
    std::deque<std::pair<common::eventloop::Notifier*, std::unique_ptr<common::eventloop::Event>>> m_pending;
    bool m_delivering = false;
};

} // namespace common::network::http
