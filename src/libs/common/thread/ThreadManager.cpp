/*
 * Keeps a pool of JobThreads and hands each job request to an available one by posting
 * MSG_JOB_START with the request pointer, adding a thread when none is available. One mutex guards
 * the thread list; the underscore methods expect it to be held already. Cancelling first asks the
 * job itself and falls back to MSG_JOB_CANCEL. Destruction quits all threads, deletes those that
 * end within a grace period and hard-stops the rest.
 */
#include "libs/common/thread/ThreadManager.h"

#include "libs/common/debug/Log.h"
#include "libs/common/eventloop/MessageIds.h"
#include "libs/common/thread/IJob.h"
#include "libs/common/thread/JobThread.h"
#include "platform/Ticks.h"

#include <chrono>
#include <new>
#include <thread>

QND_DEFINE_LOG_CHANNEL(ThreadManager)

namespace common::thread {

using namespace common::debug;
using common::eventloop::MSG_JOB_CANCEL;
using common::eventloop::MSG_JOB_START;
using common::eventloop::WM_QUIT;

namespace {

constexpr uintptr_t kJobStartCode = 129;

} // namespace

std::atomic<ThreadManager*> ThreadManager::s_instance{nullptr};

ThreadManager::ThreadManager()
{
    // The most recently constructed manager becomes the instance.
    s_instance.store(this, std::memory_order_release);
}

ThreadManager::~ThreadManager()
{
    ThreadManager* self = this;
    // Clears the instance only while it still points here, so a manager registered later stays the
    // instance.
    s_instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);

    std::lock_guard lock(m_lock);
    if (m_threads.empty())
        return;
    // All quits are posted first, so the threads wind down in parallel within one shared grace
    // period.
    for (JobThread* thread : m_threads)
        thread->PostMsg(WM_QUIT, 0, 0);
    const uint32_t start = platform::TickCount();
    for (;;) {
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            // Out of its thread function too: a finished thread still runs
            // its ExitInstance, which its destruction must not overtake.
            if ((*it)->IsFinished() && (*it)->HasEnded()) {
                delete *it; // joins the ended thread
                it = m_threads.erase(it);
            } else {
                ++it;
            }
        }
        // Polling ends when every thread has ended or m_stopGraceMs has passed since the quits
        // were posted.
        if (m_threads.empty()
            || platform::TickDiff(platform::TickCount(), start) >= static_cast<int32_t>(m_stopGraceMs))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kStopPollMs));
    }
    for (JobThread* thread : m_threads) {
        // An abandoned thread still runs on this object; it is left to the process's end.
        if (thread->HardStop(m_stopGraceMs) || !thread->IsAbandoned())
            delete thread;
    }
    // Abandoned threads leave the list without being deleted.
    m_threads.clear();
}

ThreadManager* ThreadManager::Instance()
{
    return s_instance.load(std::memory_order_acquire);
}

size_t ThreadManager::ThreadCount() const
{
    std::lock_guard lock(m_lock);
    return m_threads.size();
}

bool ThreadManager::AddThread(std::unique_ptr<JobThread> thread)
{
    std::lock_guard lock(m_lock);
    return _AddThread(std::move(thread));
}

bool ThreadManager::_AddThread(std::unique_ptr<JobThread> thread)
{
    // A thread whose CreateThread fails is destroyed with the unique_ptr; only started threads
    // enter the list, which owns them as raw pointers.
    if (!thread || !thread->CreateThread()) {
        QND_LOG(ThreadManager, LogError, "ThreadManager::AddThread: Thread::CreateThread failed!");
        return false;
    }
    m_threads.push_back(thread.release());
    return true;
}

bool ThreadManager::StartThread(JobRequest* request)
{
    std::lock_guard lock(m_lock);
    return _StartThread(request);
}

bool ThreadManager::_StartThread(JobRequest* request)
{
    for (JobThread* thread : m_threads) {
        if (!thread->IsAvailable())
            continue;
        // Reserving before the post keeps a later request from picking this thread while
        // MSG_JOB_START is in flight.
        thread->Reserve();
        if (thread->PostMsg(MSG_JOB_START, reinterpret_cast<uintptr_t>(request), kJobStartCode))
            return true;
        QND_LOG(ThreadManager, LogError, "PostMsg failed for thread %p: message=%04X, request=%p, id=%d",
                static_cast<const void*>(thread), MSG_JOB_START, static_cast<const void*>(request),
                static_cast<int>(kJobStartCode));
        // A failed post leaves this thread reserved and thus unavailable, so RunJob's next pass
        // moves on to another thread.
        return false;
    }
    return false;
}

bool ThreadManager::AnotherThreadCount()
{
    std::lock_guard lock(m_lock);
    return _AnotherThreadCount();
}

bool ThreadManager::_AnotherThreadCount()
{
    // With nothrow new, an allocation failure becomes a logged false rather than an exception.
    std::unique_ptr<JobThread> thread(new (std::nothrow) JobThread);
    if (!thread) {
        QND_LOG(ThreadManager, LogError,
                "ThreadManager::AnotherThreadCount: ThreadManager::CreateThread failed!");
        return false;
    }
    return _AddThread(std::move(thread));
}

bool ThreadManager::_AnyAvailable() const
{
    for (const JobThread* thread : m_threads) {
        if (thread->IsAvailable())
            return true;
    }
    return false;
}

bool ThreadManager::RunJob(std::unique_ptr<JobRequest> request)
{
    // A request without a job is refused, and the unique_ptr frees it.
    if (!request || !request->job)
        return false;
    std::lock_guard lock(m_lock);
    // Example: with two idle threads whose first post fails, _AnyAvailable finds the second and
    // the next pass posts to it. With none left, a thread is added and tried; if that fails, the
    // request is freed and false returned.
    for (;;) {
        if (_StartThread(request.get())) {
            // From here the thread that takes the request frees it.
            request.release();
            return true;
        }
        if (_AnyAvailable())
            continue;
        if (!_AnotherThreadCount())
            return false;
    }
}

bool ThreadManager::RunJob(IJob* job, JobNotifier* notifier)
{
    auto request = std::make_unique<JobRequest>();
    request->job = job;
    request->notifier = notifier;
    return RunJob(std::move(request));
}

bool ThreadManager::CancelJob(IJob* job, uint32_t kindMask)
{
    if (!job)
        return false;
    // Matches are collected under the lock and acted on outside it, so Cancel and PostMsg run
    // without holding the pool mutex.
    std::vector<JobThread*> running;
    {
        std::lock_guard lock(m_lock);
        for (JobThread* thread : m_threads) {
            if (thread->IsRunning() && thread->Job() == job)
                running.push_back(thread);
        }
    }
    // The caller keeps `job` alive, so it may be asked outside the lock.
    bool found = false;
    for (JobThread* thread : running) {
        // A mask of 0 matches any kind; otherwise the kind must share a bit, e.g. mask 0x4 matches
        // kind 0x6 but not kind 0x1.
        if (kindMask != 0 && (job->Kind() & kindMask) == 0)
            continue;
        found = true;
        if (!job->Cancel())
            thread->PostMsg(MSG_JOB_CANCEL, reinterpret_cast<uintptr_t>(job), 0);
    }
    // False when no running thread holds the job or its kind is filtered out.
    return found;
}

} // namespace common::thread
