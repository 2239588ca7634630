#pragma once

#include "libs/common/eventloop/EventLoopSource.h"
#include "libs/common/thread/JobRequest.h"

#include <cstdint>

namespace common::eventloop {

class Notifier;

// Runs one job on the loop's thread: a step whenever nothing more urgent is
// pending, until the job completes or an MSG_JOB_CANCEL for it (or with 0)
// arrives; then posts the JobFinishedEvent and leaves the loop. Destroyed
// before that (the loop ended), it destroys the unfinished job.
// Loop thread only.
class JobLoopSource : public EventLoopSource
{
public:
    static constexpr int kPriority = 5500;

    explicit JobLoopSource(const common::thread::JobRequest& request);
    ~JobLoopSource() override;

    // Also marks the owning job thread as running this job.
    void Attach(EventLoop* loop) override;
    bool Prepare(int32_t& timeout) override;
    bool Check() override;
    bool Dispatch() override;

    common::thread::IJob* Job() const { return m_job; }

private:
    common::thread::IJob* const m_job;
    common::thread::JobNotifier* const m_notifier;
    const uint32_t m_startTick;
    bool m_finished = false;
    bool m_cancelMessage = false; // finished by the current MSG_JOB_CANCEL
};

} // namespace common::eventloop
