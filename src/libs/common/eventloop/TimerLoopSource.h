#pragma once

#include "libs/common/eventloop/EventLoopSource.h"

#include <cstdint>

namespace common::eventloop {

class Timer;

// The running part of a Timer, created by Timer::Start. Once its timer is
// stopped or gone, the source is ready at once and leaves the loop on its
// next dispatch. Loop thread only.
class TimerLoopSource : public EventLoopSource
{
public:
    static constexpr int kPriority = 1500;

    explicit TimerLoopSource(Timer* timer);
    ~TimerLoopSource() override;

    // Due `interval` from now.
    void Attach(EventLoop* loop) override;
    bool Prepare(int32_t& timeout) override;
    bool Check() override;
    bool Dispatch() override;

    void Restart();
    Timer* GetTimer() const { return m_timer; }

private:
    friend class Timer;

    void _Unlink() { m_timer = nullptr; }

    Timer* m_timer;
    uint32_t m_due = 0;
};

} // namespace common::eventloop
