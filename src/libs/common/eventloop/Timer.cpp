/*
 * Starts a Timer by giving it a TimerLoopSource attached to its loop, and stops it by cutting the
 * link on both sides. The source keeps the due time and does the firing, and a source cut off from
 * its timer finishes by itself.
 */
#include "libs/common/eventloop/Timer.h"

#include "libs/common/eventloop/TimerLoopSource.h"

namespace common::eventloop {

Timer::Timer(EventLoop& loop, Callback callback, const char* name)
    : m_loop(loop), m_callback(std::move(callback)), m_name(name)
{}

Timer::~Timer()
{
    Stop();
}

void Timer::Start(int repeat, uint32_t interval)
{
    m_repeat = repeat;
    m_interval = interval;
    if (m_source) {
        m_source->Restart();
        return;
    }
    m_source = new TimerLoopSource(this);
    m_source->Attach(&m_loop);
    m_state = kRunning;
}

void Timer::Stop()
{
    if (!m_source)
        return;
    m_source->_Unlink();
    m_source = nullptr;
}

} // namespace common::eventloop
