/*
 * Tests EventLoop through real Thread and JobThread instances. It covers list sources ordered by
 * priority, message sources and the pass-through hook, and sources that wait on handles with their
 * blocks of descriptors. It also covers job start and cancel messages and what happens to queued
 * work after quit. Sources are attached either before CreateThread or from the loop thread through
 * RunOn. Each source and job records what it does in a Journal, and the test thread waits on the
 * Journal before comparing the entries.
 */
#include "libs/common/eventloop/EventLoop.h"

#include "LoopTestHelpers.h"
#include "libs/common/eventloop/EventLoopSource.h"
#include "libs/common/eventloop/MessageIds.h"
#include "libs/common/eventloop/Notifier.h"
#include "libs/common/thread/IJob.h"
#include "libs/common/thread/JobFinishedEvent.h"
#include "libs/common/thread/JobRequest.h"
#include "libs/common/thread/JobThread.h"
#include "platform/ThreadQueue.h"
#include "platform/WaitHandle.h"
#include "support/CaptureSink.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace common::eventloop;
using common::thread::IJob;
using common::thread::JobFinishedEvent;
using common::thread::JobRequest;
using common::thread::JobThread;
using common::thread::Thread;
using looptest::CountedEvent;
using looptest::Journal;
using looptest::RunOn;

// A list source that is always ready and writes its name to the journal on
// every dispatch; it leaves the loop after `dispatches` of them.
class ReadySource : public EventLoopSource
{
public:
    ReadySource(const char* name, int priority, Journal& journal, int dispatches)
        : EventLoopSource(name, priority), m_journal(journal), m_left(dispatches)
    {}
    // Returning true reports the source as ready at once. The test therefore expects a dispatch on
    // each iteration until the count runs out.
    bool Prepare(int32_t& timeout) override
    {
        timeout = -1;
        return true;
    }
    bool Check() override { return true; }
    bool Dispatch() override
    {
        m_journal.Add(Name());
        // The count is decremented before the test. With dispatches=3 the calls return true, true
        // and false, so there are three dispatches and the source then leaves the loop. With 1 it
        // leaves after its first dispatch.
        return --m_left > 0;
    }

private:
    Journal& m_journal;
    int m_left;
};

// Starts a job on `thread` the way the pool does, without the pool.
void StartJob(Thread& thread, IJob* job, common::thread::JobNotifier* notifier)
{
    // The request travels as the message's first parameter, cast to uintptr_t. The test keeps no
    // pointer to it after posting.
    auto* request = new JobRequest{job, notifier, 0};
    ASSERT_TRUE(thread.PostMsg(MSG_JOB_START, reinterpret_cast<uintptr_t>(request), 129));
}

// A job that writes each step to the journal and can post an event from a step.
class JournalJob : public IJob
{
public:
    JournalJob(Journal& journal, int steps) : m_journal(journal), m_steps(steps) {}
    // A static counter lets tests tell whether the loop or the requester deleted the job.
    ~JournalJob() override { ++destroyed; }
    bool Step() override
    {
        ++m_done;
        m_journal.Add("step" + std::to_string(m_done));
        if (onStep)
            onStep(m_done);
        // With steps of zero or less, Step always answers true, so the job never ends by itself.
        // With steps=4 it answers true after steps 1 to 3 and false after step 4.
        return m_steps <= 0 || m_done < m_steps;
    }

    std::function<void(int)> onStep;
    static inline std::atomic<int> destroyed{0};

private:
    Journal& m_journal;
    const int m_steps;
    int m_done = 0;
};

// With no sources attached, Run returns 0 at once. A plain std::thread is not a Thread, so it
// creates and closes its own thread queue around the loop.
TEST(EventLoopTest, RunWithoutSourcesReturnsAtOnce)
{
    std::thread owner([] {
        platform::CreateThreadQueue();
        EventLoop loop;
        EXPECT_EQ(loop.Run(), 0);
        platform::CloseThreadQueue();
    });
    owner.join();
}

// Job steps and notifier events share one loop. An event posted during step 2 must be served
// before step 3, and the finished notification comes last.
TEST(EventLoopTest, EventArrivingWhileAJobRunsIsDeliveredBeforeTheNextStep)
{
    Thread thread;
    ASSERT_TRUE(thread.CreateThread());
    Journal journal;
    Notifier events(&thread);
    common::thread::JobNotifier finished(&thread);
    // The connections are made on the loop thread before the job starts, so nothing can be
    // delivered without a handler.
    ASSERT_TRUE(RunOn(thread, [&] {
        Connect(events, [&](Event&) { journal.Add("event"); });
        Connect(finished, [&](JobFinishedEvent& event) {
            journal.Add("finished");
            // The job was created with new and passed as a raw pointer, so this handler deletes
            // it.
            delete event.job;
        });
    }));
    std::atomic<int> destroyed{0};
    auto* job = new JournalJob(journal, 4);
    job->onStep = [&](int step) {
        if (step == 2)
            events.Post(std::make_unique<CountedEvent>(2, destroyed));
    };
    StartJob(thread, job, &finished);
    // Four steps, one event and one finished entry make six entries.
    ASSERT_TRUE(journal.WaitFor(6));
    EXPECT_EQ(journal.Entries(),
              (std::vector<std::string>{"step1", "step2", "event", "step3", "step4", "finished"}));
    EXPECT_TRUE(thread.HardStop());
    // The event posted during step 2 has been destroyed exactly once by the time HardStop returns.
    EXPECT_EQ(destroyed, 1);
}

// Priority 100 runs first, the two sources at 2000 alternate, and 3000 runs last, so a lower
// number runs earlier. "late" appears only after a and b have used up their three dispatches and
// left.
TEST(EventLoopTest, ListSourcesRunByPriorityAndEqualPrioritiesTakeTurns)
{
    Thread thread;
    ASSERT_TRUE(thread.CreateThread());
    Journal journal;
    ASSERT_TRUE(RunOn(thread, [&] {
        (new ReadySource("late", 3000, journal, 3))->Attach(&thread.Loop());
        (new ReadySource("a", 2000, journal, 3))->Attach(&thread.Loop());
        (new ReadySource("b", 2000, journal, 3))->Attach(&thread.Loop());
        (new ReadySource("first", 100, journal, 1))->Attach(&thread.Loop());
    }));
    ASSERT_TRUE(journal.WaitFor(10));
    EXPECT_EQ(journal.Entries(),
              (std::vector<std::string>{"first", "a", "b", "a", "b", "a", "b", "late", "late", "late"}));
    // Starting at a nonzero value makes a RunOn that never assigned the count fail the check.
    size_t sources = 99;
    ASSERT_TRUE(RunOn(thread, [&] { sources = thread.Loop().ListSourceCount(); }));
    EXPECT_EQ(sources, 0u) << "sources whose Dispatch answers false leave the loop";
    EXPECT_TRUE(thread.HardStop());
}

// A message source for its own identifiers; it declines messages whose first parameter is 0.
class PickyMessageSource : public EventLoopSource
{
public:
    // Passing ids makes this a message source for WM_USER+50 and WM_USER+51 only.
    PickyMessageSource(Journal& journal, std::initializer_list<uint32_t> ids)
        : EventLoopSource("picky", 2000, ids), m_journal(journal)
    {}
    // Returning false means the source has nothing of its own to dispatch. It is served only when
    // one of its messages arrives.
    bool Prepare(int32_t& timeout) override
    {
        timeout = -1;
        return false;
    }
    // Declining a message here makes the loop call Discard instead of Dispatch, as the expected
    // "discarded 50" entry shows. A message is declined when its first parameter is 0.
    bool Check() override { return Loop()->CurrentMessage().first != 0; }
    bool Dispatch() override
    {
        m_journal.Add("got " + std::to_string(Loop()->CurrentMessage().message - WM_USER) + "/"
                      + std::to_string(Loop()->CurrentMessage().first));
        Loop()->ClearMessage();
        return true;
    }
    void Discard(const platform::ThreadMessage& message) override
    {
        m_journal.Add("discarded " + std::to_string(message.message - WM_USER));
    }

private:
    Journal& m_journal;
};

// The hook and the source are in place before CreateThread, so no message arrives without them.
// Expected results: 51/5 goes to the source, and 100 has no source, so it goes to the hook with
// both parameters. MSG_JOB_CANCEL is dropped because a plain Thread runs no job. 50/0 is declined
// and discarded, and 50/6 is delivered.
TEST(EventLoopTest, MessagesGoToTheirSourcesOrThePassThroughHook)
{
    Thread thread;
    Journal journal;
    thread.Loop().SetPassThrough([&](const platform::ThreadMessage& message) {
        journal.Add("window " + std::to_string(message.message - WM_USER) + "/"
                    + std::to_string(message.first) + "/" + std::to_string(message.second));
    });
    (new PickyMessageSource(journal, {WM_USER + 50, WM_USER + 51}))->Attach(&thread.Loop());
    ASSERT_TRUE(thread.CreateThread());

    // UINTPTR_MAX checks that the full width of the first parameter reaches the hook.
    const uintptr_t big = UINTPTR_MAX;
    ASSERT_TRUE(thread.PostMsg(WM_USER + 51, 5, 0));
    ASSERT_TRUE(thread.PostMsg(WM_USER + 100, big, 9));
    ASSERT_TRUE(thread.PostMsg(MSG_JOB_CANCEL, 0, 0)); // no job runs: dropped
    ASSERT_TRUE(thread.PostMsg(WM_USER + 50, 0, 0));   // declined: discarded, not stuck
    ASSERT_TRUE(thread.PostMsg(WM_USER + 50, 6, 0));
    ASSERT_TRUE(journal.WaitFor(4));
    // WaitFor(4) may return as soon as the fourth entry lands. This extra round trip lets the loop
    // finish handling everything posted before it, so any unexpected entry would show up in the
    // comparison.
    EXPECT_TRUE(RunOn(thread, [] {}));
    EXPECT_EQ(journal.Entries(),
              (std::vector<std::string>{"got 51/5", "window 100/" + std::to_string(big) + "/9",
                                        "discarded 50", "got 50/6"}));
    EXPECT_TRUE(thread.HardStop());
}

// After 150 ms of idling, the idle count must stay tiny. The loop must block while it waits, and
// the RunOn message itself accounts for the one or two iterations allowed.
TEST(EventLoopTest, IdleLoopWithOnlyMessageSourcesSleeps)
{
    Thread thread;
    ASSERT_TRUE(thread.CreateThread());
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    uint64_t idle = 0;
    ASSERT_TRUE(RunOn(thread, [&] { idle = thread.Loop().IdleCount(); }));
    // One iteration per message; a loop that polled would count thousands.
    EXPECT_LE(idle, 2u);
    EXPECT_TRUE(thread.HardStop());
}

// While a never-ending job runs, JobThread reports kStateRunning and the job. MSG_JOB_CANCEL with
// 0 ends that job and sends the finished event. It then leaves the thread idle with no job and the
// job undeleted.
TEST(EventLoopTest, MsgJobCancelWithZeroFinishesTheRunningJob)
{
    JobThread thread;
    ASSERT_TRUE(thread.CreateThread());
    Journal journal;
    common::thread::JobNotifier finished(&thread);
    IJob* finishedJob = nullptr;
    ASSERT_TRUE(RunOn(thread, [&] {
        Connect(finished, [&](JobFinishedEvent& event) {
            finishedJob = event.job;
            journal.Add("finished");
        });
    }));
    JournalJob::destroyed = 0;
    // The unique_ptr owns the job for the whole test. This works because a finished job is not
    // deleted by the thread, which is checked below.
    auto job = std::make_unique<JournalJob>(journal, 0); // never ends by itself
    StartJob(thread, job.get(), &finished);
    ASSERT_TRUE(journal.WaitFor(3));
    EXPECT_EQ(thread.State(), JobThread::kStateRunning);
    EXPECT_EQ(thread.Job(), job.get());

    ASSERT_TRUE(thread.PostMsg(MSG_JOB_CANCEL, 0, 0));
    ASSERT_TRUE(journal.WaitForEntry("finished"));
    // One more round trip through the loop means a step run after finishing would have reached the
    // journal before "finished" is checked as the last entry.
    ASSERT_TRUE(RunOn(thread, [] {}));
    const std::vector<std::string> entries = journal.Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), "finished");
    EXPECT_EQ(finishedJob, job.get());
    EXPECT_EQ(JournalJob::destroyed, 0) << "a finished job belongs to its requester";
    EXPECT_EQ(thread.State(), JobThread::kStateIdle);
    EXPECT_EQ(thread.Job(), nullptr);
    EXPECT_TRUE(thread.HardStop());
}

// A cancel whose first parameter names a different job is dropped, and the current job goes on. A
// cancel that names the running job's pointer ends it.
TEST(EventLoopTest, MsgJobCancelForAnotherJobIsDroppedWhileTheJobRuns)
{
    JobThread thread;
    ASSERT_TRUE(thread.CreateThread());
    Journal journal;
    common::thread::JobNotifier finished(&thread);
    ASSERT_TRUE(RunOn(thread, [&] { Connect(finished, [&](Event&) { journal.Add("finished"); }); }));
    auto job = std::make_unique<JournalJob>(journal, 0); // never ends by itself
    StartJob(thread, job.get(), &finished);
    ASSERT_TRUE(journal.WaitFor(2));

    // A cancellation of a job that has already gone: the calls queued after
    // it still run while this job goes on.
    int other = 0;
    // The address of a local int matches no running job, so this cancel must be dropped.
    ASSERT_TRUE(thread.PostMsg(MSG_JOB_CANCEL, reinterpret_cast<uintptr_t>(&other), 0));
    // The call queued behind the dropped cancel still runs, and the job is still current
    // afterwards.
    EXPECT_TRUE(RunOn(thread, [] {}));
    EXPECT_EQ(thread.Job(), job.get());
    const std::vector<std::string> entries = journal.Entries();
    EXPECT_EQ(std::find(entries.begin(), entries.end(), "finished"), entries.end());

    ASSERT_TRUE(thread.PostMsg(MSG_JOB_CANCEL, reinterpret_cast<uintptr_t>(job.get()), 0));
    EXPECT_TRUE(journal.WaitForEntry("finished"));
    EXPECT_TRUE(thread.HardStop());
}

// A job still running when the thread stops is deleted along with the loop. With a null notifier,
// no finished event is sent, and the count reaches exactly 1 once the JobThread leaves scope.
TEST(EventLoopTest, UnfinishedJobIsDestroyedWithTheLoop)
{
    Journal journal;
    JournalJob::destroyed = 0;
    {
        JobThread thread;
        ASSERT_TRUE(thread.CreateThread());
        StartJob(thread, new JournalJob(journal, 0), nullptr);
        ASSERT_TRUE(journal.WaitFor(2));
        EXPECT_TRUE(thread.HardStop());
    }
    EXPECT_EQ(JournalJob::destroyed, 1);
}

TEST(EventLoopTest, PostingAfterQuitFailsAndQueuedLeftoversAreReleased)
{
    Thread thread;
    ASSERT_TRUE(thread.CreateThread());
    // Captures log output under "Thread" so the test can show that posts refused after quit log
    // nothing.
    testsupport::CaptureSink sink("Thread");
    std::atomic<int> destroyed{0};
    Notifier notifier(&thread);
    std::atomic<int> delivered{0};
    Journal journal;
    ASSERT_TRUE(RunOn(thread, [&] {
        Connect(notifier, [&](Event&) { ++delivered; });
        // Behind the quit: fetched after it, never served.
        platform::PostThreadMessage(thread.ThreadId(), WM_QUIT, 0, 0);
        notifier.Post(std::make_unique<CountedEvent>(1, destroyed));
        StartJob(thread, new JournalJob(journal, 0), nullptr);
    }));
    // IsFinished turns true once the loop has quit. HasEnded, awaited below, comes later, when the
    // thread has left.
    while (!thread.IsFinished())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    EXPECT_FALSE(thread.PostMsg(WM_USER, 0, 0));
    EXPECT_FALSE(PostAsyncCall(thread, [&] { ++delivered; }));
    // The quitting thread refuses this event, yet it must still be destroyed. That is why two
    // destructions are expected.
    notifier.Post(std::make_unique<CountedEvent>(2, destroyed));
    EXPECT_TRUE(thread.HardStop());
    // Leftovers are released after the loop has finished, on the way out of the thread.
    while (!thread.HasEnded())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(delivered, 0);
    // One event was queued behind the quit, and one was refused after it.
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(journal.Size(), 0u);
    EXPECT_TRUE(sink.Messages("Thread").empty()) << "a refused post after quit is not an error";
}

// A list source waiting on a handle; it records where the loop keeps its descriptors.
class HandleSource : public EventLoopSource
{
public:
    HandleSource(const char* name, Journal& journal) : EventLoopSource(name, 2500), m_journal(journal) {}
    bool Prepare(int32_t& timeout) override
    {
        timeout = -1;
        return false;
    }
    // Only this source's own block of the loop's descriptor table is scanned, using the range last
    // reported through DescriptorsChanged.
    bool Check() override
    {
        for (size_t i = first; i < first + count; ++i) {
            if (Loop()->DescriptorAt(i).signalled)
                return true;
        }
        return false;
    }
    bool Dispatch() override
    {
        m_journal.Add(Name());
        // Resetting every watched handle keeps an already handled signal from making Check answer
        // true again.
        for (platform::WaitHandle* handle : handles)
            handle->Reset();
        return true;
    }
    // The loop reports where this source's descriptors sit now. The block moves as sources add or
    // remove descriptors, so the source only uses the indices reported here.
    void DescriptorsChanged(size_t firstIndex, size_t n) override
    {
        first = firstIndex;
        count = n;
    }
    // Keeps the handle for Reset in Dispatch and registers a descriptor for it through
    // AddDescriptor.
    void Watch(platform::WaitHandle& handle)
    {
        handles.push_back(&handle);
        platform::WaitDescriptor descriptor;
        descriptor.handle = handle.Handle();
        AddDescriptor(descriptor);
    }

    size_t first = 0, count = 0;
    std::vector<platform::WaitHandle*> handles;

private:
    Journal& m_journal;
};

// Setting b1 wakes the idle loop and dispatches only b. a2 is set before a watches it, so the "a"
// entry can only come from adding an already signalled handle on the loop thread.
TEST(EventLoopTest, SignalledHandleWakesTheLoopAndReachesItsSource)
{
    Thread thread;
    Journal journal;
    platform::WaitHandle a1(true), a2(true), b1(true);
    auto* a = new HandleSource("a", journal);
    auto* b = new HandleSource("b", journal);
    a->Watch(a1);
    b->Watch(b1);
    a->Attach(&thread.Loop());
    b->Attach(&thread.Loop());
    ASSERT_TRUE(thread.CreateThread());

    b1.Set();
    ASSERT_TRUE(journal.WaitFor(1));
    a2.Set(); // not watched yet
    ASSERT_TRUE(RunOn(thread, [&] { a->Watch(a2); }));
    ASSERT_TRUE(journal.WaitFor(2));
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"b", "a"}));

    size_t aFirst = 0, aCount = 0, bFirst = 0, bCount = 0;
    // The fields are read on the loop thread because DescriptorsChanged writes them there.
    ASSERT_TRUE(
        RunOn(thread, [&] { aFirst = a->first, aCount = a->count, bFirst = b->first, bCount = b->count; }));
    EXPECT_EQ(aCount, 2u);
    EXPECT_EQ(bCount, 1u);
    // The two sources' index ranges, each from first up to first+count, must not overlap.
    EXPECT_TRUE(aFirst + aCount <= bFirst || bFirst + bCount <= aFirst) << "blocks must not overlap";

    ASSERT_TRUE(RunOn(thread, [&] {
        // Removing a1 succeeds once, and a second attempt answers false. Afterwards each source's
        // reported first index still points at its own remaining handle, so the blocks were
        // reported again after the removal.
        EXPECT_TRUE(a->RemoveDescriptor(a1.Handle()));
        EXPECT_FALSE(a->RemoveDescriptor(a1.Handle()));
        aCount = a->count;
        bFirst = b->first;
        EXPECT_EQ(thread.Loop().DescriptorAt(b->first).handle, b1.Handle());
        EXPECT_EQ(thread.Loop().DescriptorAt(a->first).handle, a2.Handle());
    }));
    EXPECT_EQ(aCount, 1u);

    // Attaching a source again does not list it twice but adds its descriptors again, with a warning.
    testsupport::CaptureSink sink("EventLoop");
    ASSERT_TRUE(RunOn(thread, [&] {
        // The second Attach keeps ListSourceCount at 2 but adds b1's descriptor again. b's block
        // therefore grows from 1 to 2, and one warning is logged.
        b->Attach(&thread.Loop());
        EXPECT_EQ(b->count, 2u);
        EXPECT_EQ(thread.Loop().ListSourceCount(), 2u);
    }));
    const auto warnings = sink.Messages("EventLoop", common::debug::LogWarning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("have already added something on EventLoop"), std::string::npos);
    EXPECT_TRUE(thread.HardStop());
}

} // namespace
