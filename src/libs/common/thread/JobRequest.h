#pragma once

#include <cstdint>

namespace common::eventloop {
template <class E> class NotifierOf;
}

namespace common::thread {

class IJob;
class JobFinishedEvent;
// Where a job's end is told.
using JobNotifier = common::eventloop::NotifierOf<JobFinishedEvent>;

// A job on its way to a pool thread: created by the requester, owned by
// ThreadManager::RunJob from then on and freed by the thread that takes it.
struct JobRequest
{
    IJob* job = nullptr;
    // Receives the JobFinishedEvent; may be null.
    JobNotifier* notifier = nullptr;
    // Tick at which a thread took the job.
    uint32_t startTick = 0;
};

} // namespace common::thread
