/*
 * Runs one request at a time. AddTask starts a request when nothing is current and queues it
 * otherwise. The running request's transport calls _OnHttpEvent when it ends, and that call posts
 * the completion and starts the oldest queued request on the transport's thread. A started request
 * frees itself, so m_current is a raw pointer, and the queue lock orders its end against
 * RemoveTask's Cancel. Every event goes through _Post, which delivers events one at a time across
 * threads without holding a lock while listeners run.
 */
#include "libs/common/network/http/HttpDownloadManager.h"

#include "libs/common/debug/Log.h"
#include "libs/common/network/http/HttpEvent.h"
#include "libs/common/network/http/HttpFactory.h"
#include "libs/common/network/http/HttpProgressEvent.h"
#include "libs/common/network/http/HttpRequest.h"

#include <algorithm>

QND_DEFINE_LOG_CHANNEL(HttpDownloadManager)

namespace common::network::http {

using namespace common::debug;
using common::eventloop::Event;
using common::eventloop::Notifier;

namespace {

// "GET: http://host/path, parameters: [a: 1, b: 2, ]"
std::string Describe(const HttpRequest& request)
{
    // Used only in the warning for a status below 100.
    std::string text = request.get ? "GET" : "POST";
    text += ": " + request.GetUrl() + ", parameters: [";
    for (const auto& [name, value] : request.GetParameters())
        text += name + ": " + value + ", ";
    return text + "]";
}

} // namespace

std::shared_ptr<HttpDownloadManager> HttpDownloadManager::Create()
{
    // The constructor is private, so only Create makes a manager; m_self lets requests and the
    // manager's own calls take a reference to it.
    std::shared_ptr<HttpDownloadManager> manager(new HttpDownloadManager);
    manager->m_self = manager;
    return manager;
}

HttpDownloadManager::HttpDownloadManager() = default;

HttpDownloadManager::~HttpDownloadManager()
{
    // Nobody else holds the manager now, so no transport is inside it; the
    // running request, if any, may be ending on its own thread and is not
    // touched: it sees its manager gone and stops by itself.
    uint64_t runningId = 0;
    // Swapping the queue out under the lock lets events be posted and queued requests be destroyed
    // with no lock held.
    std::deque<std::unique_ptr<HttpRequest>> queued;
    {
        std::lock_guard lock(m_queueLock);
        if (m_current)
            runningId = m_currentId;
        m_current = nullptr;
        queued.swap(m_queue);
    }
    // The running request's own report is dropped once its manager is gone, so its 450 is posted
    // here.
    if (runningId != 0)
        _Post(finished, std::make_unique<HttpEvent>(runningId, HttpEvent::kCancelled, 0));
    for (auto& request : queued) {
        _PostDropped(request->GetTaskId());
        request.reset();
    }
}

void HttpDownloadManager::SetFactory(std::unique_ptr<HttpFactory> factory)
{
    m_factory = std::move(factory);
}

std::unique_ptr<HttpRequest> HttpDownloadManager::CreateRequest()
{
    if (!m_factory)
        return nullptr;
    // Identifiers start at 1, so 0 can stand for no task.
    uint64_t taskId = 0;
    {
        std::lock_guard lock(m_counterLock);
        taskId = m_nextId++;
    }
    std::unique_ptr<HttpRequest> request = m_factory->CreateRequest(taskId);
    if (request)
        request->SetManager(m_self);
    return request;
}

std::unique_ptr<HttpRequest> HttpDownloadManager::CreateRequest(std::shared_ptr<std::iostream> output)
{
    std::unique_ptr<HttpRequest> request = CreateRequest();
    if (request)
        request->SetOutput(std::move(output));
    return request;
}

uint64_t HttpDownloadManager::AddTask(std::unique_ptr<HttpRequest> request)
{
    if (!request)
        return 0;
    // Holds the manager for the rest of the call, while _StartTask and its posts run.
    const std::shared_ptr<HttpDownloadManager> keepAlive = m_self.lock();
    const uint64_t taskId = request->GetTaskId();
    HttpRequest* start = nullptr;
    {
        std::lock_guard lock(m_queueLock);
        if (m_current) {
            m_queue.push_back(std::move(request));
        } else {
            // From here on the started request owns itself and is freed through its Release, not
            // by the manager.
            start = request.release();
            m_current = start;
            m_currentId = taskId;
        }
    }
    // Called outside the lock, because Start and the listeners of a failed start must not run with
    // m_queueLock held.
    if (start)
        _StartTask(start);
    return taskId;
}

bool HttpDownloadManager::RemoveTask(uint64_t taskId)
{
    const std::shared_ptr<HttpDownloadManager> keepAlive = m_self.lock();
    std::unique_ptr<HttpRequest> dropped;
    {
        std::lock_guard lock(m_queueLock);
        // When the transfer is still running, Cancel answers false and the code falls through to
        // the warning below; the request still ends and reports by itself.
        if (m_current && m_currentId == taskId) {
            // Under the lock: the request cannot destroy itself before it has
            // left m_current.
            if (m_current->Cancel())
                return true;
        } else {
            const auto found = std::find_if(m_queue.begin(), m_queue.end(), [taskId](const auto& queued) {
                return queued->GetTaskId() == taskId;
            });
            if (found == m_queue.end())
                return false;
            dropped = std::move(*found);
            m_queue.erase(found);
        }
    }
    // `dropped` is empty only for a running task whose Cancel answered false.
    if (!dropped) {
        QND_LOG(HttpDownloadManager, LogWarning, "Failed to remove running task ID %i.", taskId);
        return false;
    }
    // The dropped request never ran, so its events come from here; it is destroyed with `dropped`
    // when the call returns.
    _PostDropped(taskId);
    return true;
}

void HttpDownloadManager::_OnHttpEvent(HttpRequest* request, int status, int extra)
{
    if (status < 100)
        QND_LOG(HttpDownloadManager, LogWarning,
                "Http response code lower than 100! Current response code: %d. %s", status,
                Describe(*request));
    // The completion is posted before the next task starts, so listeners get this task's end ahead
    // of the next task's events.
    _Post(finished, std::make_unique<HttpEvent>(request->GetTaskId(), status, extra));
    HttpRequest* next = nullptr;
    {
        std::lock_guard lock(m_queueLock);
        // Only the current request moves the queue on.
        if (m_current != request)
            return;
        next = _TakeNext();
    }
    if (next)
        _StartTask(next);
}

void HttpDownloadManager::ReportProgress(HttpRequest* request, int64_t received)
{
    _Post(progress, std::make_unique<HttpProgressEvent>(request->GetTaskId(), received));
}

void HttpDownloadManager::_StartTask(HttpRequest* request)
{
    while (request) {
        // Each request that fails to start is freed in this loop, because it never ran and will
        // not call Release; the next queued one is tried until one starts or the queue is empty.
        if (request->Start())
            return;
        QND_LOG(HttpDownloadManager, LogError, "Failed to start new download.");
        // It never ran, so nothing else reports it; the queue must not wait for it.
        _Post(finished, std::make_unique<HttpEvent>(request->GetTaskId(), HttpEvent::kTransportFailed, 0));
        std::unique_ptr<HttpRequest> failed(request);
        {
            std::lock_guard lock(m_queueLock);
            // The queue moves on only while the failed request is still current.
            request = m_current == failed.get() ? _TakeNext() : nullptr;
        }
    }
}

HttpRequest* HttpDownloadManager::_TakeNext()
{
    // The caller holds m_queueLock; m_currentId 0 means that nothing runs.
    m_current = nullptr;
    m_currentId = 0;
    if (m_queue.empty())
        return nullptr;
    m_current = m_queue.front().release();
    m_currentId = m_current->GetTaskId();
    m_queue.pop_front();
    return m_current;
}

void HttpDownloadManager::_PostDropped(uint64_t taskId)
{
    // Progress comes first, so a listener sees 0 bytes before the 450.
    _Post(progress, std::make_unique<HttpProgressEvent>(taskId, 0));
    _Post(finished, std::make_unique<HttpEvent>(taskId, HttpEvent::kCancelled, 0));
}

void HttpDownloadManager::_Post(Notifier& notifier, std::unique_ptr<Event> event)
{
    // A notifier without dispatcher delivers on the posting thread and may
    // only do so on one thread at a time; whoever delivers also takes what
    // other threads post meanwhile, so no lock is held while listeners run.
    {
        std::lock_guard lock(m_deliveryLock);
        // Events are queued in posting order under the delivery lock, so the one delivering thread
        // hands them out first in, first out.
        m_pending.emplace_back(&notifier, std::move(event));
        // Another thread is delivering and will take this event too, so this call returns at once.
        if (m_delivering)
            return;
        m_delivering = true;
    }
    for (;;) {
        std::pair<Notifier*, std::unique_ptr<Event>> next;
        {
            std::lock_guard lock(m_deliveryLock);
            if (m_pending.empty()) {
                // m_delivering is cleared under the same lock that a posting thread checks, so no
                // event is left undelivered.
                m_delivering = false;
                return;
            }
            next = std::move(m_pending.front());
            m_pending.pop_front();
        }
        // No lock is held here, so a listener may call into the manager again; whatever that posts
        // is delivered by this loop.
        next.first->Post(std::move(next.second));
    }
}

} // namespace common::network::http
