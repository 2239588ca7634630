#pragma once

#include "libs/common/eventloop/EventLoopSource.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace common::eventloop {

// The queue of calls that other threads ask the loop's thread to make. Each
// call is followed by an MSG_ASYNC_CALL; serving one such message runs every
// queued call, oldest first, outside the lock.
//
// Threads: Enqueue and Withdraw from any thread; the rest on the loop's thread.
class AsyncCallLoopSource : public EventLoopSource
{
public:
    static constexpr int kPriority = 1000;

    AsyncCallLoopSource();

    // Appends a call and returns a ticket for Withdraw.
    uint64_t Enqueue(std::function<void()> call);
    // Takes a call out again; false when the loop has already taken it.
    bool Withdraw(uint64_t ticket);

    bool Prepare(int32_t& timeout) override;
    bool Check() override;
    bool Dispatch() override;

private:
    struct Call
    {
        uint64_t ticket;
        std::function<void()> call;
    };

    std::mutex m_lock;
    std::deque<Call> m_calls;  // guarded by m_lock
    uint64_t m_nextTicket = 1; // guarded by m_lock
};

} // namespace common::eventloop
