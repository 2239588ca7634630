#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

// A system thread with a chosen stack size. Owned by one thread, which
// starts it and later joins or abandons it.
class SystemThread
{
public:
    static constexpr size_t kStackGranularity = 4096;

    SystemThread() = default;
    // Abandons a thread that was neither joined nor detached.
    ~SystemThread();
    SystemThread(const SystemThread&) = delete;
    SystemThread& operator=(const SystemThread&) = delete;

    // Runs `body` on a new thread whose stack is `stackSize` rounded up to
    // whole pages (and to the system's minimum). False with `error` set when
    // the system refuses.
    bool Start(size_t stackSize, std::function<void()> body, uint32_t* error = nullptr);
    bool IsStarted() const { return m_started; }
    // Waits without limit for the thread to end.
    bool Join();
    // Lets the thread run on unowned; it ends with the process at the latest.
    void Detach();

    // The stack size Start asks the system for.
    static size_t RoundStackSize(size_t stackSize);

private:
    unsigned long m_handle = 0;
    bool m_started = false;
};

} // namespace platform
