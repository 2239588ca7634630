#pragma once

#include "libs/common/thread/JobRequest.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace common::eventloop {
class Notifier;
}

namespace common::thread {

class IJob;
class JobThread;

// The pool of job threads. It grows by one thread whenever every thread is
// busy and stops all of them when it is destroyed. One instance exists at a
// time, reachable through Instance() while it lives.
//
// Threads: RunJob, StartThread, AnotherThreadCount, AddThread and CancelJob
// may be called from any thread; a lock keeps calls from two threads from
// overlapping. Construction and destruction on the application's main thread,
// when no other thread calls in any more.
class ThreadManager
{
public:
    static constexpr uint32_t kStopGraceMs = 5000;
    static constexpr uint32_t kStopPollMs = 50;

    ThreadManager();
    // Posts WM_QUIT to every thread, reaps those that finish within the
    // grace time and hard-stops the rest.
    ~ThreadManager();
    ThreadManager(const ThreadManager&) = delete;
    ThreadManager& operator=(const ThreadManager&) = delete;

    static ThreadManager* Instance();

    // Starts `thread` and takes it into the pool; destroys it when it cannot start.
    bool AddThread(std::unique_ptr<JobThread> thread);
    // Reserves the first available thread and posts the request to it. On
    // success the request belongs to that thread; on failure it stays with the caller.
    bool StartThread(JobRequest* request);
    // Adds one more thread to the pool.
    bool AnotherThreadCount();
    // Takes the request and starts it on an available thread, growing the
    // pool when every thread is busy. False when no thread could be had; the
    // job then still belongs to the caller and no finished event will come.
    bool RunJob(std::unique_ptr<JobRequest> request);
    bool RunJob(IJob* job, JobNotifier* notifier);
    // Cancels `job` where it runs, if its Kind shares a bit with `kindMask`
    // (any kind when 0): the job's own Cancel, else MSG_JOB_CANCEL to its
    // thread. True when a running instance was found; a job still queued on
    // a thread is not found.
    bool CancelJob(IJob* job, uint32_t kindMask);

    size_t ThreadCount() const;
    // The time threads get to finish at destruction (tests shorten it).
    void SetStopGrace(uint32_t graceMs) { m_stopGraceMs = graceMs; }

private:
    bool _AddThread(std::unique_ptr<JobThread> thread);
    bool _StartThread(JobRequest* request);
    bool _AnotherThreadCount();
    bool _AnyAvailable() const;

    static std::atomic<ThreadManager*> s_instance;

    mutable std::mutex m_lock;
    std::vector<JobThread*> m_threads; // guarded by m_lock; owned, except abandoned ones
    uint32_t m_stopGraceMs = kStopGraceMs;
};

} // namespace common::thread
