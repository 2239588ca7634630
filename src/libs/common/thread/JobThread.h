#pragma once

#include "libs/common/thread/Thread.h"

#include <atomic>
#include <cstdint>

namespace common::thread {

class IJob;

// A worker of the ThreadManager's pool. Its state cycles
// kStateStarted → kStateReserved → kStateRunning → kStateIdle → kStateReserved …;
// the thread is available for a new job while the low byte is 0.
//
// Threads: the pool reads State and Job and calls Reserve from the thread
// that runs ThreadManager operations; SetRunning and SetIdle are called by
// the job sources on the worker itself. A stale read only makes the pool skip
// a thread or miss a job that has just finished.
class JobThread : public Thread
{
public:
    static constexpr uint32_t kStateIdle = 0;
    static constexpr uint32_t kStateStarted = 0x80000000;
    static constexpr uint32_t kStateReserved = 0x80000080; // a start request is on its way
    static constexpr uint32_t kStateRunning = 129;

    bool InitInstance() override;

    uint32_t State() const { return m_state.load(std::memory_order_acquire); }
    IJob* Job() const { return m_job.load(std::memory_order_acquire); }
    bool IsAvailable() const { return (State() & 0xFF) == 0; }
    bool IsRunning() const { return (State() & 0xFF) == (kStateRunning & 0xFF); }

    void Reserve() { m_state.store(kStateReserved, std::memory_order_release); }
    void SetRunning(IJob* job);
    void SetIdle();

private:
    std::atomic<uint32_t> m_state{kStateIdle};
    std::atomic<IJob*> m_job{nullptr};
};

} // namespace common::thread
