/*
 * Drives one Timer from the event loop: Prepare gives the loop its wait, Check tests the due tick,
 * and Dispatch runs the callback and says whether the source stays. Timer and source point at each
 * other, and the source's destructor clears the timer's side.
 */
#include "libs/common/eventloop/TimerLoopSource.h"

#include "libs/common/eventloop/Timer.h"
#include "platform/Ticks.h"

namespace common::eventloop {

TimerLoopSource::TimerLoopSource(Timer* timer) : EventLoopSource(timer->Name(), kPriority), m_timer(timer) {}

TimerLoopSource::~TimerLoopSource()
{
    if (m_timer)
        m_timer->m_source = nullptr;
}

void TimerLoopSource::Attach(EventLoop* loop)
{
    Restart();
    EventLoopSource::Attach(loop);
}

void TimerLoopSource::Restart()
{
    if (m_timer)
        m_due = platform::TickCount() + m_timer->m_interval;
}

bool TimerLoopSource::Prepare(int32_t& timeout)
{
    if (!m_timer)
        return true;
    const int32_t remaining = platform::TickDiff(m_due, platform::TickCount());
    if (remaining > 0) {
        timeout = remaining;
        return false;
    }
    timeout = 0;
    return true;
}

bool TimerLoopSource::Check()
{
    return !m_timer || platform::TickDiff(platform::TickCount(), m_due) >= 0;
}

bool TimerLoopSource::Dispatch()
{
    if (!m_timer)
        return false;
    m_timer->m_state = Timer::kFired;
    // A copy, because the callback may destroy its timer.
    const Timer::Callback callback = m_timer->m_callback;
    if (callback)
        callback();
    if (!m_timer)
        return true; // stopped or destroyed by its callback: gone in the next iteration
    // A count of n gives n calls: repeat 3 fires and drops to 2, then 1, and the third call
    // returns false so the source leaves the loop; 0 or less never changes, so it fires until
    // stopped.
    if (m_timer->m_repeat == 1)
        return false;
    if (m_timer->m_repeat > 1)
        --m_timer->m_repeat;
    // The next due time counts from after the callback returns, so a slow callback pushes later
    // firings back.
    m_due = platform::TickCount() + m_timer->m_interval;
    return true;
}

} // namespace common::eventloop
