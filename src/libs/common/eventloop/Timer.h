#pragma once

#include <cstdint>
#include <functional>

namespace common::eventloop {

class EventLoop;
class TimerLoopSource;

// Calls back on its loop's thread after `interval` milliseconds: once
// (repeat 1), n times (repeat n), or until stopped (repeat 0 or less). The
// callback may stop, restart or destroy its own timer.
//
// Threads: everything on the loop's thread.
class Timer
{
public:
    using Callback = std::function<void()>;

    static constexpr int kIdle = 0;
    static constexpr int kRunning = 1;
    static constexpr int kFired = 2; // has fired at least once

    Timer(EventLoop& loop, Callback callback, const char* name = "Timer");
    template <class Object>
    Timer(EventLoop& loop, Object& object, void (Object::*method)(), const char* name = "Timer")
        : Timer(
            loop, [&object, method] { (object.*method)(); }, name)
    {}
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Not running: attaches a source to the loop, due `interval` from now.
    // Running: takes the new counts and restarts the interval from now.
    void Start(int repeat, uint32_t interval);
    // Unlinks the timer from its source, which leaves the loop in its next iteration.
    void Stop();

    bool IsRunning() const { return m_source != nullptr; }
    int State() const { return m_state; }
    int Repeat() const { return m_repeat; }
    uint32_t Interval() const { return m_interval; }
    const char* Name() const { return m_name; }
    EventLoop& Loop() const { return m_loop; }

private:
    friend class TimerLoopSource;

    EventLoop& m_loop;
    Callback m_callback;
    const char* const m_name;
    int m_repeat = 1;
    uint32_t m_interval = 0;
    int m_state = kIdle;
    TimerLoopSource* m_source = nullptr;
};

} // namespace common::eventloop
