/*
 * Publishes a pool worker's state changes, storing the job before the state.
 */
#include "libs/common/thread/JobThread.h"

namespace common::thread {

bool JobThread::InitInstance()
{
    m_state.store(kStateStarted, std::memory_order_release);
    return Thread::InitInstance();
}

void JobThread::SetRunning(IJob* job)
{
    // Job first, so a reader that sees the running state also sees this job.
    m_job.store(job, std::memory_order_release);
    m_state.store(kStateRunning, std::memory_order_release);
}

void JobThread::SetIdle()
{
    m_job.store(nullptr, std::memory_order_release);
    m_state.store(kStateIdle, std::memory_order_release);
}

} // namespace common::thread
