/*
 * Builds test doubles that act as a network transport. FakeFactory hands the manager FakeRequests
 * that all share one FakeTransport. The transport's mutex guards the lists each request writes
 * into from Start, Cancel and its destructor. Tests call Finish and Progress to play the
 * transport; these look up a running request and report into its manager.
 */
#pragma once

// A transport that tests drive by hand: Start and Cancel only record what
// happened, and the test ends each transfer the way a real transport does.

#include "libs/common/network/http/HttpDownloadManager.h"
#include "libs/common/network/http/HttpFactory.h"
#include "libs/common/network/http/HttpRequest.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace httptest {

class FakeRequest;

struct FakeTransport
{
    std::vector<uint64_t> Started() const
    {
        std::lock_guard guard(lock);
        return started;
    }
    std::vector<uint64_t> Cancelled() const
    {
        std::lock_guard guard(lock);
        return cancelled;
    }
    bool IsDestroyed(uint64_t taskId) const
    {
        std::lock_guard guard(lock);
        return destroyed.count(taskId) != 0;
    }
    bool IsRunning(uint64_t taskId) const
    {
        std::lock_guard guard(lock);
        return running.count(taskId) != 0;
    }

    // Ends a running transfer as a transport does: one report (while the
    // manager exists), then Release.
    void Finish(uint64_t taskId, int status);
    // Ends whatever still runs, so that no request outlives the test.
    void FinishAll(int status)
    {
        // The lock is dropped before Finish, which takes it again and may start the next queued
        // request; the loop ends once nothing is running.
        for (;;) {
            uint64_t taskId = 0;
            {
                std::lock_guard guard(lock);
                if (running.empty())
                    return;
                // running is ordered, so the lowest task id is finished first.
                taskId = running.begin()->first;
            }
            Finish(taskId, status);
        }
    }
    void Progress(uint64_t taskId, int64_t received);

    mutable std::mutex lock;
    std::vector<uint64_t> started;
    std::vector<uint64_t> cancelled;
    std::set<uint64_t> destroyed;
    // Holds pointers the transport does not own; each request erases its own entry when destroyed.
    std::map<uint64_t, FakeRequest*> running;
    std::set<uint64_t> refuseStart; // these tasks fail to start
    bool cancelAnswer = false;      // what Cancel answers
};

class FakeRequest : public common::network::http::HttpRequest
{
public:
    FakeRequest(uint64_t taskId, std::shared_ptr<FakeTransport> transport)
        : HttpRequest(taskId), m_transport(std::move(transport))
    {}
    ~FakeRequest() override
    {
        std::lock_guard guard(m_transport->lock);
        m_transport->destroyed.insert(GetTaskId());
        // Erasing the entry here keeps requests that are destroyed without a Finish out of
        // running, so no stale pointer is left.
        m_transport->running.erase(GetTaskId());
    }
    bool Start() override
    {
        std::lock_guard guard(m_transport->lock);
        // A refused start records nothing, so the task never appears in started or running.
        if (m_transport->refuseStart.count(GetTaskId()))
            return false;
        m_transport->started.push_back(GetTaskId());
        m_transport->running[GetTaskId()] = this;
        return true;
    }
    bool Cancel() override
    {
        std::lock_guard guard(m_transport->lock);
        // Cancel only records the call; the transfer stays in running until the test calls Finish.
        m_transport->cancelled.push_back(GetTaskId());
        return m_transport->cancelAnswer;
    }

private:
    std::shared_ptr<FakeTransport> m_transport;
};

inline void FakeTransport::Finish(uint64_t taskId, int status)
{
    FakeRequest* request = nullptr;
    {
        std::lock_guard guard(lock);
        const auto found = running.find(taskId);
        if (found == running.end())
            return;
        request = found->second;
        // The entry is removed and the lock released before the manager is called, because its
        // handling may start another request that locks the same mutex.
        running.erase(found);
    }
    // Once the manager is gone no report is sent, but the request is still released.
    if (const auto manager = request->GetManager())
        manager->_OnHttpEvent(request, status, 0);
    request->Release();
}

inline void FakeTransport::Progress(uint64_t taskId, int64_t received)
{
    FakeRequest* request = nullptr;
    {
        std::lock_guard guard(lock);
        const auto found = running.find(taskId);
        if (found == running.end())
            return;
        request = found->second;
    }
    if (const auto manager = request->GetManager())
        manager->ReportProgress(request, received);
}

class FakeFactory : public common::network::http::HttpFactory
{
public:
    explicit FakeFactory(std::shared_ptr<FakeTransport> transport) : m_transport(std::move(transport)) {}
    std::unique_ptr<common::network::http::HttpRequest> CreateRequest(uint64_t taskId) override
    {
        // Every request shares the factory's transport, so one FakeTransport sees every task.
        return std::make_unique<FakeRequest>(taskId, m_transport);
    }

private:
    std::shared_ptr<FakeTransport> m_transport;
};

} // namespace httptest
