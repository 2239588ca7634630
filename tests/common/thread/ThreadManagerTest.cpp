/*
 * Tests ThreadManager, the pool that runs IJob objects on JobThreads and reports each finished job
 * through a JobNotifier. TestJob steps on a pool thread, records its first step's thread and opens
 * started. It can be held at a shared gate, told to stop or cancelled, and whether it honours
 * cancellation is fixed when it is built. FinishedJobs receives JobFinishedEvents on its own
 * dispatcher thread and records each job, so tests can wait for a finish. The cases cover pool
 * growth, cancelling by kind mask, jobs that ignore cancellation, destruction with a job running,
 * and concurrent callers.
 */
#include "libs/common/thread/ThreadManager.h"

#include "../eventloop/LoopTestHelpers.h"
#include "libs/common/eventloop/Notifier.h"
#include "libs/common/thread/IJob.h"
#include "libs/common/thread/JobFinishedEvent.h"
#include "libs/common/thread/JobSimpleCall.h"
#include "libs/common/thread/JobThread.h"
#include "platform/Ticks.h"
#include "support/CaptureSink.h"

#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace common::thread;
using common::eventloop::Event;
using common::eventloop::Notifier;
using looptest::Gate;

// A job that steps until it is told to stop, cancelled (if it honours
// cancellation), or released from its first step's gate.
class TestJob : public IJob
{
public:
    TestJob(uint32_t kind, bool cancelAnswer = true) : m_kind(kind), m_cancelAnswer(cancelAnswer) {}
    ~TestJob() override
    {
        if (destroyed)
            ++*destroyed;
    }

    // Only the first step records the thread, opens started and waits on the gate. A gated job
    // then always returns false and ends after that step, while one without a gate goes on until
    // stop or an honoured cancel.
    bool Step() override
    {
        if (steps.fetch_add(1) == 0) {
            stepThread = platform::CurrentThreadId();
            started.Open();
            if (gate)
                gate->Wait();
        }
        // A job built with cancelAnswer false ignores its cancelled flag here, leaving it to the
        // pool to end the job.
        if (m_cancelAnswer && IsCancelled())
            return false;
        return !stop && !(gate && steps >= 1);
    }
    // Cancel only sets the flag, and its answer tells the pool whether the job will stop by
    // itself.
    bool Cancel() override
    {
        cancelled = true;
        return m_cancelAnswer;
    }
    bool IsCancelled() const override { return cancelled; }
    uint32_t Kind() const override { return m_kind; }

    // Steps made by now, after waiting for the job to make `more` further ones.
    int StepsAfter(int more)
    {
        // Polls every millisecond for at most about 2000 ms and returns the count reached, even if
        // the target was missed.
        const int target = steps + more;
        for (int i = 0; i < 2000 && steps < target; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return steps;
    }

    Gate started;
    Gate* gate = nullptr;
    std::atomic<bool> stop{false};
    std::atomic<bool> cancelled{false};
    std::atomic<int> steps{0};
    std::atomic<uint32_t> stepThread{0};
    // When set, it counts destructions, so a test can see that the job was deleted.
    std::atomic<int>* destroyed = nullptr;

private:
    const uint32_t m_kind;
    const bool m_cancelAnswer;
};

// Collects JobFinishedEvents on a dispatcher thread of its own, as a
// requester's thread would receive them.
class FinishedJobs
{
public:
    FinishedJobs()
    {
        dispatcher.CreateThread();
        // Stores finish minus start tick under the job's address, so Count counts distinct jobs.
        Connect(notifier, [this](JobFinishedEvent& finished) {
            std::lock_guard lock(m_lock);
            m_finished[finished.job] = finished.finishTick - finished.startTick;
            m_changed.notify_all();
        });
    }
    // The dispatcher stops in the destructor body, before any member is destroyed, so the handler
    // never touches a dead map or mutex.
    ~FinishedJobs() { dispatcher.HardStop(); }

    bool WaitFor(IJob* job)
    {
        std::unique_lock lock(m_lock);
        // Waits at most looptest::kPatience, and false means the job did not finish in time.
        return m_changed.wait_for(lock, looptest::kPatience, [&] { return m_finished.count(job) > 0; });
    }
    bool Has(IJob* job)
    {
        std::lock_guard lock(m_lock);
        return m_finished.count(job) > 0;
    }
    size_t Count()
    {
        std::lock_guard lock(m_lock);
        return m_finished.size();
    }

    Thread dispatcher;
    JobNotifier notifier{&dispatcher};

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<IJob*, uint32_t> m_finished;
};

TEST(ThreadManagerTest, TwoJobsOnOneIdleThreadGrowThePoolByOne)
{
    FinishedJobs finished;
    Gate gate;
    // Both jobs wait at the same gate, so the first still holds its thread when the second
    // arrives.
    TestJob first(1), second(1);
    first.gate = &gate;
    second.gate = &gate;
    {
        ThreadManager manager;
        // The manager is Instance while it lives, and Instance is null again after the block ends.
        EXPECT_EQ(ThreadManager::Instance(), &manager);
        ASSERT_TRUE(manager.AddThread(std::make_unique<JobThread>()));
        ASSERT_EQ(manager.ThreadCount(), 1u);

        ASSERT_TRUE(manager.RunJob(&first, &finished.notifier));
        EXPECT_EQ(manager.ThreadCount(), 1u);
        ASSERT_TRUE(manager.RunJob(&second, &finished.notifier));
        EXPECT_EQ(manager.ThreadCount(), 2u) << "the first thread was reserved, so a second one was made";

        ASSERT_TRUE(first.started.Wait());
        ASSERT_TRUE(second.started.Wait());
        // Different first-step threads prove that the jobs ran side by side.
        EXPECT_NE(first.stepThread, second.stepThread);
        gate.Open();
        ASSERT_TRUE(finished.WaitFor(&first));
        ASSERT_TRUE(finished.WaitFor(&second));

        // With both threads idle again, the next job reuses one of them.
        TestJob third(1);
        // With stop set beforehand, the job ends after one step.
        third.stop = true;
        ASSERT_TRUE(manager.RunJob(&third, &finished.notifier));
        ASSERT_TRUE(finished.WaitFor(&third));
        EXPECT_EQ(manager.ThreadCount(), 2u);
    }
    EXPECT_EQ(ThreadManager::Instance(), nullptr);
}

TEST(ThreadManagerTest, RunJobOnAnEmptyPoolStartsAThread)
{
    FinishedJobs finished;
    ThreadManager manager;
    TestJob job(1);
    job.stop = true;
    // A null job is refused.
    EXPECT_FALSE(manager.RunJob(nullptr, &finished.notifier));
    ASSERT_TRUE(manager.RunJob(&job, &finished.notifier));
    EXPECT_EQ(manager.ThreadCount(), 1u);
    ASSERT_TRUE(finished.WaitFor(&job));
    EXPECT_EQ(job.steps, 1);
}

TEST(ThreadManagerTest, CancelJobSelectsByKindMask)
{
    // The job kind is 1024, or 0x400. A mask of 0 matches any kind; otherwise the mask must share
    // a bit with the kind, so 0x4000 alone misses.
    const std::pair<uint32_t, bool> cases[] = {
        {0, true}, {1024, true}, {0x4000, false}, {0x4400, true}, {0xFFFFFFFF, true},
    };
    FinishedJobs finished;
    ThreadManager manager;
    std::vector<std::unique_ptr<TestJob>> jobs; // alive to the end, so that no two share an address
    for (const auto& [mask, matches] : cases) {
        TestJob& job = *jobs.emplace_back(std::make_unique<TestJob>(1024));
        ASSERT_TRUE(manager.RunJob(&job, &finished.notifier));
        ASSERT_TRUE(job.started.Wait());
        // A step or two later the pool has surely recorded the job as running.
        job.StepsAfter(2);
        EXPECT_EQ(manager.CancelJob(&job, mask), matches) << mask;
        if (matches) {
            ASSERT_TRUE(finished.WaitFor(&job)) << mask;
            EXPECT_TRUE(job.IsCancelled());
        } else {
            EXPECT_FALSE(job.IsCancelled());
            // The unmatched job is not cancelled and keeps stepping until stop ends it.
            EXPECT_GT(job.StepsAfter(5), 5) << "the job keeps running";
            job.stop = true;
            ASSERT_TRUE(finished.WaitFor(&job));
        }
        EXPECT_FALSE(manager.CancelJob(&job, 0)) << "a finished job is not found";
    }
}

TEST(ThreadManagerTest, JobThatCannotStopItselfIsEndedByACancelMessage)
{
    FinishedJobs finished;
    ThreadManager manager;

    // Cancel answers false: the pool ends the job between two steps.
    TestJob stubborn(1, false);
    ASSERT_TRUE(manager.RunJob(&stubborn, &finished.notifier));
    ASSERT_TRUE(stubborn.started.Wait());
    stubborn.StepsAfter(2);
    EXPECT_TRUE(manager.CancelJob(&stubborn, 0));
    ASSERT_TRUE(finished.WaitFor(&stubborn));
    const int stepsAtEnd = stubborn.steps;
    // The 20 ms pause gives any further step a chance to show in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stubborn.steps, stepsAtEnd);

    // Cancel answers true: nothing is posted, so a job that goes on anyway is not ended.
    class Ignoring : public TestJob
    {
    public:
        Ignoring() : TestJob(1, true) {}
        // This Step never checks IsCancelled, so after a cancel the job accepted, it runs on until
        // stop.
        bool Step() override
        {
            ++steps;
            started.Open();
            return !stop;
        }
    } ignoring;
    ASSERT_TRUE(manager.RunJob(&ignoring, &finished.notifier));
    ASSERT_TRUE(ignoring.started.Wait());
    ignoring.StepsAfter(2);
    EXPECT_TRUE(manager.CancelJob(&ignoring, 0));
    const int stepsAtCancel = ignoring.steps;
    EXPECT_GE(ignoring.StepsAfter(20), stepsAtCancel + 20);
    // No finish event arrives while the job runs on after the cancel.
    EXPECT_FALSE(finished.Has(&ignoring));
    ignoring.stop = true;
    ASSERT_TRUE(finished.WaitFor(&ignoring));
}

TEST(ThreadManagerTest, DestructionStopsThreadsAndDestroysUnfinishedJobs)
{
    // Captures Thread log messages so the test can check that none is a warning.
    testsupport::CaptureSink sink("Thread");
    FinishedJobs finished;
    std::atomic<int> destroyed{0};
    // The test never deletes the job itself, so destroyed reaching 1 shows the manager deleted the
    // unfinished job.
    auto* job = new TestJob(1);
    job->destroyed = &destroyed;
    auto manager = std::make_unique<ThreadManager>();
    ASSERT_TRUE(manager->RunJob(job, &finished.notifier));
    ASSERT_TRUE(job->started.Wait());
    const uint32_t start = platform::TickCount();
    // Destruction must end within kStopGraceMs, report no finished job and log no warning.
    manager.reset();
    const int32_t elapsed = platform::TickDiff(platform::TickCount(), start);

    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(finished.Count(), 0u);
    EXPECT_LT(elapsed, static_cast<int32_t>(ThreadManager::kStopGraceMs));
    EXPECT_TRUE(sink.Messages("Thread", common::debug::LogWarning).empty());
}

TEST(ThreadManagerTest, CallsFromTwoThreadsAtOnceRunEveryJobOnce)
{
    FinishedJobs finished;
    ThreadManager manager;
    constexpr int kPerCaller = 40;
    std::vector<std::unique_ptr<JobSimpleCall<int>>> jobs;
    for (int i = 0; i < 2 * kPerCaller; ++i)
        jobs.push_back(std::make_unique<JobSimpleCall<int>>([i] { return i * i; }, 0x4000));
    auto caller = [&](int from) {
        for (int i = from; i < from + kPerCaller; ++i) {
            EXPECT_TRUE(manager.RunJob(jobs[i].get(), &finished.notifier));
            // The mask 0x8000 shares no bit with kind 0x4000, so each cancel only adds concurrent
            // pool calls and leaves its job running.
            manager.CancelJob(jobs[i].get(), 0x8000);
        }
    };
    std::thread a(caller, 0), b(caller, kPerCaller);
    a.join();
    b.join();
    for (int i = 0; i < 2 * kPerCaller; ++i) {
        ASSERT_TRUE(finished.WaitFor(jobs[i].get())) << i;
        EXPECT_TRUE(jobs[i]->WasCalled());
        EXPECT_EQ(jobs[i]->GetResult(), i * i);
        EXPECT_EQ(jobs[i]->Kind(), 0x4000u);
    }
    EXPECT_EQ(finished.Count(), static_cast<size_t>(2 * kPerCaller));
    // The pool may grow, but never beyond one thread per job.
    EXPECT_LE(manager.ThreadCount(), static_cast<size_t>(2 * kPerCaller));
}

} // namespace
