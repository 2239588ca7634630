#include "libs/common/eventloop/JobLoopSource.h"

#include "libs/common/eventloop/EventLoop.h"
#include "libs/common/eventloop/MessageIds.h"
#include "libs/common/eventloop/Notifier.h"
#include "libs/common/thread/IJob.h"
#include "libs/common/thread/JobFinishedEvent.h"
#include "libs/common/thread/JobRequest.h"
#include "libs/common/thread/JobThread.h"
#include "platform/Ticks.h"

#include <memory>

namespace common::eventloop {

using common::thread::JobThread;

namespace {

JobThread* OwningJobThread(EventLoop* loop)
{
    return loop ? dynamic_cast<JobThread*>(loop->Owner()) : nullptr;
}

} // namespace

JobLoopSource::JobLoopSource(const common::thread::JobRequest& request)
    : EventLoopSource("JobSource", kPriority), m_job(request.job), m_notifier(request.notifier),
      m_startTick(request.startTick)
{}

JobLoopSource::~JobLoopSource()
{
    if (!m_finished)
        delete m_job;
}

void JobLoopSource::Attach(EventLoop* loop)
{
    EventLoopSource::Attach(loop);
    if (JobThread* thread = OwningJobThread(loop))
        thread->SetRunning(m_job);
}

bool JobLoopSource::Prepare(int32_t& timeout)
{
    timeout = -1;
    return true;
}

bool JobLoopSource::Check()
{
    EventLoop* loop = Loop();
    if (loop && loop->HasMessage() && loop->CurrentMessage().message == MSG_JOB_CANCEL) {
        const uintptr_t which = loop->CurrentMessage().first;
        if (which == 0 || which == reinterpret_cast<uintptr_t>(m_job)) {
            m_finished = true;
            m_cancelMessage = true;
        } else {
            // Meant for a job that has ended since: left current, it would
            // keep every later message waiting until this job ends.
            loop->ClearMessage();
        }
    }
    return true;
}

bool JobLoopSource::Dispatch()
{
    if (m_finished) {
        if (m_cancelMessage)
            Loop()->ClearMessage();
    } else {
        m_finished = !m_job->Step();
    }
    if (!m_finished)
        return true;
    // Idle before the event goes out: a requester that learns of the end must
    // no longer find the job running here, nor this thread busy.
    if (JobThread* thread = OwningJobThread(Loop()))
        thread->SetIdle();
    if (m_notifier)
        m_notifier->Post(
            std::make_unique<common::thread::JobFinishedEvent>(m_job, m_startTick, platform::TickCount()));
    return false;
}

} // namespace common::eventloop
