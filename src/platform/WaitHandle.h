#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

// What a wait watches on one handle and what it found there.
struct WaitDescriptor
{
    static constexpr uint16_t kReadable = 0x1;
    static constexpr uint16_t kWritable = 0x4;

    int32_t handle = -1;
    uint16_t events = kReadable; // kReadable and/or kWritable
    uint16_t signalled = 0;      // set to 1 by the wait when the handle is ready
};

// A Windows-style event object backed by an eventfd, so that it can join a
// poll() beside other descriptors. Set and Reset may be called from any
// thread; Wait consumes the signal of an auto-reset event, so one Set wakes
// one Wait.
class WaitHandle
{
public:
    explicit WaitHandle(bool manualReset = false);
    ~WaitHandle();
    WaitHandle(const WaitHandle&) = delete;
    WaitHandle& operator=(const WaitHandle&) = delete;

    // False when the system refused the eventfd; `Error` tells why.
    bool IsValid() const { return m_fd >= 0; }
    uint32_t Error() const { return m_error; }
    // The descriptor to put in a WaitDescriptor.
    int32_t Handle() const { return m_fd; }

    bool Set();
    void Reset();
    bool IsSignalled() const;
    // Waits up to `timeoutMs` (negative: no limit); true when signalled.
    bool Wait(int32_t timeoutMs);

private:
    int m_fd = -1;
    uint32_t m_error = 0;
    // Set releases and a successful wait acquires it, so that what the setter
    // wrote before Set is visible to the waiter in the memory model's terms
    // too (the eventfd alone orders it, but analysis tools cannot see that).
    std::atomic<uint32_t> m_sets{0};
    bool m_manualReset;
};

} // namespace platform
