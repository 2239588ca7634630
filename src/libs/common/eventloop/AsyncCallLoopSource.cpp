/*
 * Runs calls queued from other threads on the loop's thread. Enqueue and Withdraw touch the deque
 * under m_lock; on the loop thread, Check claims a current MSG_ASYNC_CALL and Dispatch drains the
 * whole queue.
 */
#include "libs/common/eventloop/AsyncCallLoopSource.h"

#include "libs/common/eventloop/EventLoop.h"
#include "libs/common/eventloop/MessageIds.h"

#include <algorithm>

namespace common::eventloop {

AsyncCallLoopSource::AsyncCallLoopSource() : EventLoopSource("AsyncCall", kPriority, {MSG_ASYNC_CALL}) {}

uint64_t AsyncCallLoopSource::Enqueue(std::function<void()> call)
{
    std::lock_guard lock(m_lock);
    // Tickets start at 1 and only grow, so each ticket names one call.
    const uint64_t ticket = m_nextTicket++;
    m_calls.push_back(Call{ticket, std::move(call)});
    return ticket;
}

bool AsyncCallLoopSource::Withdraw(uint64_t ticket)
{
    // Declared before the lock guard, so it is destroyed after the guard and the call's destructor
    // runs without the lock.
    std::function<void()> withdrawn; // destroyed outside the lock
    std::lock_guard lock(m_lock);
    const auto it = std::find_if(m_calls.begin(), m_calls.end(),
                                 [ticket](const Call& call) { return call.ticket == ticket; });
    if (it == m_calls.end())
        return false;
    withdrawn = std::move(it->call);
    m_calls.erase(it);
    return true;
}

bool AsyncCallLoopSource::Prepare(int32_t& timeout)
{
    // Never reports readiness or asks for a timeout; the source acts only through its message.
    timeout = -1;
    return false;
}

bool AsyncCallLoopSource::Check()
{
    return Loop() && Loop()->HasMessage() && Loop()->CurrentMessage().message == MSG_ASYNC_CALL;
}

bool AsyncCallLoopSource::Dispatch()
{
    // One message serves every queued call, so a later message may find the queue already empty
    // and do nothing.
    Loop()->ClearMessage();
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(m_lock);
            if (m_calls.empty())
                break;
            call = std::move(m_calls.front().call);
            m_calls.pop_front();
        }
        // Runs outside the lock so a call may Enqueue more calls; those run in this same drain.
        call();
    }
    // Returning true keeps the source attached.
    return true;
}

} // namespace common::eventloop
