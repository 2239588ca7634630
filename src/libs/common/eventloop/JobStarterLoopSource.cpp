/*
 * Turns MSG_JOB_START messages into running jobs. Check consumes the request by attaching a new
 * JobLoopSource, then Dispatch clears the message. Discard frees a request, and its job, that
 * never started.
 */
#include "libs/common/eventloop/JobStarterLoopSource.h"

#include "libs/common/eventloop/EventLoop.h"
#include "libs/common/eventloop/JobLoopSource.h"
#include "libs/common/eventloop/MessageIds.h"
#include "libs/common/thread/IJob.h"
#include "libs/common/thread/JobRequest.h"
#include "platform/Ticks.h"

namespace common::eventloop {

using common::thread::JobRequest;

JobStarterLoopSource::JobStarterLoopSource() : EventLoopSource("JobStarter", kPriority, {MSG_JOB_START}) {}

bool JobStarterLoopSource::Prepare(int32_t& timeout)
{
    timeout = -1;
    // Never ready on its own: the source acts only when Check finds its message current.
    return false;
}

bool JobStarterLoopSource::Check()
{
    EventLoop* loop = Loop();
    if (!loop || !loop->HasMessage())
        return false;
    const platform::ThreadMessage& message = loop->CurrentMessage();
    if (message.message != MSG_JOB_START || message.second != kStartCode)
        return false;
    // The JobLoopSource copies the request's fields and takes the job, so only the request wrapper
    // is deleted below.
    auto* request = reinterpret_cast<JobRequest*>(message.first);
    request->startTick = platform::TickCount();
    (new JobLoopSource(*request))->Attach(loop);
    delete request;
    return true;
}

bool JobStarterLoopSource::Dispatch()
{
    // Clearing the message lets the loop fetch the next one.
    Loop()->ClearMessage();
    return true;
}

void JobStarterLoopSource::Discard(const platform::ThreadMessage& message)
{
    auto* request = reinterpret_cast<JobRequest*>(message.first);
    // A null request carries nothing to free.
    if (!request)
        return;
    delete request->job;
    delete request;
}

} // namespace common::eventloop
