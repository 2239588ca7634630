#pragma once

#include "libs/common/eventloop/NotifiedBase.h"
#include "platform/SystemThread.h"
#include "platform/WaitHandle.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace common::eventloop {
class AsyncCallLoopSource;
class EventLoop;
} // namespace common::eventloop

namespace common::thread {

// A system thread that runs an EventLoop over its own message queue. The
// loop exists from construction with three message sources attached (job
// starter, event dispatcher, asynchronous calls), so an owner may attach
// more before starting the thread. Derive to add start-up and clean-up work
// (InitInstance, ExitInstance) on the new thread.
//
// Threads: the constructor, CreateThread, HardStop and the destructor run on
// the owner's thread; PostMsg on any thread; InitInstance, Run and
// ExitInstance on the new thread. Loop() is for the new thread, or for the
// owner before CreateThread.
class Thread : public common::eventloop::NotifiedBase
{
public:
    static constexpr size_t kDefaultStackSize = 262144;
    static constexpr int32_t kStartTimeoutMs = 60000;
    static constexpr uint32_t kHardStopGraceMs = 5000;
    static constexpr uint32_t kHardStopPollMs = 50;

    Thread();
    // Destroys the loop and its sources. A thread still running is asked to
    // quit and waited for; owners stop their threads before this.
    ~Thread() override;

    // False when the loop has quit (without a log) or the system refuses the
    // message (logged).
    bool PostMsg(uint32_t message, uintptr_t first, uintptr_t second) override;
    // Creates the message queue and signals the start event; false ends the
    // thread without running the loop.
    virtual bool InitInstance();
    // Runs the loop until it quits, then marks the thread finished.
    virtual int Run();
    // Marks the thread finished; the result is the thread's exit code.
    virtual int ExitInstance();

    // Starts the system thread and waits up to 60 s for its start-up; true at
    // once when it already exists.
    bool CreateThread(size_t stackSize = kDefaultStackSize);
    // Posts WM_QUIT and waits for the thread to finish. After `graceMs` the
    // thread is abandoned: Linux cannot end one thread safely, so it is left
    // to run on (it ends with the process) and the result is false. The owner
    // must then never destroy this object.
    bool HardStop(uint32_t graceMs = kHardStopGraceMs);

    uint32_t ThreadId() const { return m_threadId.load(std::memory_order_acquire); }
    bool IsCreated() const { return m_created; }
    bool IsFinished() const { return m_finished.load(std::memory_order_acquire); }
    bool IsAbandoned() const { return m_abandoned; }
    // The thread function has returned: from now on the system thread no
    // longer touches this object, even when it was abandoned.
    bool HasEnded() const { return m_ended.load(std::memory_order_acquire); }
    int ExitCode() const { return m_exitCode.load(std::memory_order_acquire); }

    common::eventloop::EventLoop& Loop() { return *m_loop; }
    common::eventloop::AsyncCallLoopSource& AsyncSource() { return *m_asyncSource; }

protected:
    void SetFinished() { m_finished.store(true, std::memory_order_release); }
    // For a thread that owns itself (no owner waits for it): instead of
    // marking the thread ended, its last step is _OnEnded, which destroys the
    // object; the destructor, running on the thread itself, then lets the
    // system thread end on its own. Called before CreateThread.
    void SetSelfOwned() { m_selfOwned = true; }
    virtual void _OnEnded();

private:
    void _ThreadMain();

    std::unique_ptr<common::eventloop::EventLoop> m_loop;
    common::eventloop::AsyncCallLoopSource* m_asyncSource; // owned by m_loop
    platform::SystemThread m_handle;
    std::unique_ptr<platform::WaitHandle> m_startEvent;
    std::atomic<uint32_t> m_threadId{0};
    std::atomic<bool> m_finished{true}; // until CreateThread starts it
    std::atomic<int> m_exitCode{0};
    std::atomic<bool> m_ended{false};
    bool m_created = false;
    bool m_abandoned = false;
    bool m_selfOwned = false;
};

} // namespace common::thread
