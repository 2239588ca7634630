#pragma once

#include "libs/common/eventloop/Event.h"
#include "libs/common/eventloop/Notifier.h"
#include "libs/common/thread/JobRequest.h"

#include <cstdint>

namespace common::thread {

class IJob;

// Posted to the request's notifier when a job has completed or was
// cancelled. The event does not own the job: the requester destroys it after
// this event.
class JobFinishedEvent : public common::eventloop::Event
{
public:
    JobFinishedEvent(IJob* finishedJob, uint32_t start, uint32_t finish)
        : job(finishedJob), startTick(start), finishTick(finish)
    {}

    IJob* const job;
    const uint32_t startTick;  // when a thread took the job
    const uint32_t finishTick; // when it completed or was cancelled
};

} // namespace common::thread
