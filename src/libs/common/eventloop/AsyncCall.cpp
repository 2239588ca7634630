#include "libs/common/eventloop/AsyncCall.h"

#include "libs/common/eventloop/AsyncCallLoopSource.h"
#include "libs/common/eventloop/MessageIds.h"
#include "libs/common/thread/Thread.h"

namespace common::eventloop {

bool PostAsyncCall(common::thread::Thread& thread, std::function<void()> call)
{
    if (!call)
        return false;
    AsyncCallLoopSource& source = thread.AsyncSource();
    const uint64_t ticket = source.Enqueue(std::move(call));
    if (thread.PostMsg(MSG_ASYNC_CALL, 0, 0))
        return true;
    // The loop may have run it already on the strength of an earlier message.
    return !source.Withdraw(ticket);
}

} // namespace common::eventloop
