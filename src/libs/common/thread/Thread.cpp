#include "libs/common/thread/Thread.h"

#include "libs/common/debug/Log.h"
#include "libs/common/eventloop/AsyncCallLoopSource.h"
#include "libs/common/eventloop/EventDispatcherLoopSource.h"
#include "libs/common/eventloop/EventLoop.h"
#include "libs/common/eventloop/JobStarterLoopSource.h"
#include "libs/common/eventloop/MessageIds.h"
#include "platform/ThreadQueue.h"
#include "platform/Ticks.h"

#include <chrono>
#include <thread>

QND_DEFINE_LOG_CHANNEL(Thread)

namespace common::thread {

using namespace common::debug;
using namespace common::eventloop;

Thread::Thread() : m_loop(std::make_unique<EventLoop>(this)), m_asyncSource(new AsyncCallLoopSource)
{
    (new JobStarterLoopSource)->Attach(m_loop.get());
    (new EventDispatcherLoopSource)->Attach(m_loop.get());
    m_asyncSource->Attach(m_loop.get());
}

Thread::~Thread()
{
    if (m_handle.IsStarted()) {
        if (ThreadId() == platform::CurrentThreadId()) {
            // A thread that owns itself is being released from _OnEnded: it
            // cannot wait for itself, and it touches nothing of this object
            // any more.
            m_handle.Detach();
        } else {
            if (!IsFinished())
                platform::PostThreadMessage(ThreadId(), WM_QUIT, 0, 0);
            m_handle.Join();
        }
    }
    m_loop.reset();
}

bool Thread::CreateThread(size_t stackSize)
{
    if (m_created)
        return true;
    m_startEvent = std::make_unique<platform::WaitHandle>();
    m_finished.store(false, std::memory_order_release);
    uint32_t error = 0;
    if (!m_startEvent->IsValid()
        || !m_handle.Start(
            stackSize, [this] { _ThreadMain(); }, &error)) {
        SetFinished();
        return false;
    }
    m_created = true;
    return m_startEvent->Wait(kStartTimeoutMs);
}

void Thread::_ThreadMain()
{
    m_threadId.store(platform::CurrentThreadId(), std::memory_order_release);
    if (InitInstance())
        Run();
    // Whatever is still queued will never be served; release what it carries
    // and make later posts fail.
    m_loop->DiscardMessages(platform::CloseThreadQueue());
    m_exitCode.store(ExitInstance(), std::memory_order_release);
    // Decided by a plain field: an owner may already be destroying this
    // object once m_ended is set, so no virtual call may come after it.
    if (m_selfOwned)
        _OnEnded();
    else
        m_ended.store(true, std::memory_order_release);
}

void Thread::_OnEnded() {}

bool Thread::InitInstance()
{
    uint32_t error = 0;
    if (!platform::CreateThreadQueue(&error)) {
        QND_LOG(Thread, LogError, "Error %d when creating WIN32 msg queue for thread %p", error,
                static_cast<const void*>(this));
        m_startEvent->Set();
        return false;
    }
    m_startEvent->Set();
    return true;
}

int Thread::Run()
{
    const int result = m_loop->Run();
    SetFinished();
    return result;
}

int Thread::ExitInstance()
{
    SetFinished();
    return 0;
}

bool Thread::PostMsg(uint32_t message, uintptr_t first, uintptr_t second)
{
    if (m_loop->IsQuit())
        return false;
    uint32_t error = 0;
    if (platform::PostThreadMessage(ThreadId(), message, first, second, &error))
        return true;
    QND_LOG(Thread, LogError, "Failed posting of message %04X to Thread %u with error %d", message,
            ThreadId(), error);
    return false;
}

bool Thread::HardStop(uint32_t graceMs)
{
    if (!m_created)
        return true;
    PostMsg(WM_QUIT, 0, 0);
    const uint32_t start = platform::TickCount();
    for (;;) {
        // Finished, and out of its thread function too: the thread still runs
        // ExitInstance after the loop, so only then may the owner destroy it.
        if (IsFinished() && HasEnded())
            return true;
        if (platform::TickDiff(platform::TickCount(), start) >= static_cast<int32_t>(graceMs))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kHardStopPollMs));
    }
    if (!m_handle.IsStarted())
        return false;
    QND_LOG(Thread, LogWarning, "Forced termination of thread #%d.", ThreadId());
    m_handle.Detach();
    m_abandoned = true;
    return false;
}

} // namespace common::thread
