/*
 * Tests the life of a Thread: starting it, running its stages in order on the new thread, stopping
 * it with HardStop, failing to start it, posting to it when it is not running, and abandoning it
 * when it does not finish in time. StagedThread wraps each stage of the base class and writes the
 * stage's name to a Journal. It also counts any stage that ran on a thread other than ThreadId().
 * The tests wait on the journal before reading it, because the worker thread fills it.
 */
#include "libs/common/thread/Thread.h"

#include "../eventloop/LoopTestHelpers.h"
#include "libs/common/eventloop/AsyncCall.h"
#include "libs/common/eventloop/MessageIds.h"
#include "platform/Ticks.h"
#include "support/CaptureSink.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

using common::thread::Thread;
using looptest::Journal;

// Records which of its stages ran, and on which thread.
class StagedThread : public Thread
{
public:
    explicit StagedThread(bool initSucceeds = true) : m_initSucceeds(initSucceeds) {}
    bool InitInstance() override
    {
        Note("init");
        // The base InitInstance runs first, so its setup happens even when m_initSucceeds is
        // false; the && then reports failure, which skips Run but still reaches ExitInstance.
        return Thread::InitInstance() && m_initSucceeds;
    }
    int Run() override
    {
        Note("run");
        return Thread::Run();
    }
    int ExitInstance() override
    {
        Note("exit");
        Thread::ExitInstance();
        return 7;
    }

    Journal journal;
    // Atomic because Note increments it on the worker thread while the test thread reads it.
    std::atomic<int> foreignStages{0};

private:
    void Note(const char* stage)
    {
        // Any stage that runs on a thread other than the worker's raises the count, which the
        // first test expects to stay 0.
        if (platform::CurrentThreadId() != ThreadId())
            ++foreignStages;
        journal.Add(stage);
    }
    const bool m_initSucceeds;
};

TEST(ThreadTest, StagesRunOnTheNewThreadAndHardStopEndsIt)
{
    StagedThread thread;
    EXPECT_TRUE(thread.IsFinished()) << "a thread that never started counts as finished";
    // HardStop on a thread that was never started succeeds at once.
    EXPECT_TRUE(thread.HardStop());
    ASSERT_TRUE(thread.CreateThread());
    EXPECT_FALSE(thread.IsFinished());
    EXPECT_NE(thread.ThreadId(), 0u);
    EXPECT_NE(thread.ThreadId(), platform::CurrentThreadId());
    const uint32_t id = thread.ThreadId();
    // A second CreateThread on a running thread succeeds without starting another one, so the id
    // stays the same.
    EXPECT_TRUE(thread.CreateThread());
    EXPECT_EQ(thread.ThreadId(), id);

    EXPECT_TRUE(thread.HardStop());
    EXPECT_TRUE(thread.IsFinished());
    ASSERT_TRUE(thread.journal.WaitFor(3));
    EXPECT_EQ(thread.journal.Entries(), (std::vector<std::string>{"init", "run", "exit"}));
    EXPECT_EQ(thread.foreignStages, 0);
    // Once stopped, the thread no longer accepts messages.
    EXPECT_FALSE(thread.PostMsg(common::eventloop::WM_USER, 0, 0));
}

TEST(ThreadTest, FailedStartUpEndsTheThreadWithoutItsLoop)
{
    StagedThread thread(false);
    ASSERT_TRUE(thread.CreateThread()) << "the start event is signalled either way";
    EXPECT_TRUE(thread.HardStop());
    // Only two entries, because Run is skipped after a failed InitInstance.
    ASSERT_TRUE(thread.journal.WaitFor(2));
    EXPECT_EQ(thread.journal.Entries(), (std::vector<std::string>{"init", "exit"}));
}

TEST(ThreadTest, PostingToAThreadThatIsNotRunningIsLoggedAndFails)
{
    testsupport::CaptureSink sink("Thread");
    Thread thread;
    EXPECT_FALSE(thread.PostMsg(common::eventloop::MSG_EVENT, 0, 0));
    const auto errors = sink.Messages("Thread", common::debug::LogError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Failed posting of message 0403 to Thread 0 with error 1444");
}

TEST(ThreadTest, HardStopAbandonsAThreadThatDoesNotFinishInTime)
{
    testsupport::CaptureSink sink("Thread");
    auto* thread = new Thread;
    ASSERT_TRUE(thread->CreateThread());
    looptest::Gate entered, release;
    // The call blocks the worker's loop until release opens, so HardStop(100) cannot see it end
    // within 100 ms.
    ASSERT_TRUE(common::eventloop::PostAsyncCall(*thread, [&] {
        entered.Open();
        release.Wait();
    }));
    ASSERT_TRUE(entered.Wait());
    const uint32_t id = thread->ThreadId();

    // The timeout runs out, so HardStop returns false, marks the thread abandoned and logs exactly
    // one warning that names its id.
    EXPECT_FALSE(thread->HardStop(100));
    EXPECT_TRUE(thread->IsAbandoned());
    const auto warnings = sink.Messages("Thread", common::debug::LogWarning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Forced termination of thread #" + std::to_string(id) + ".");

    // The abandoned thread still runs on the object; only once its thread
    // function has returned may this test free it.
    release.Open();
    // Polls for up to 1000 × 5 ms, about 5 s, for the thread function to return before the object
    // is freed.
    for (int i = 0; i < 1000 && !thread->HasEnded(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(thread->HasEnded());
    EXPECT_TRUE(thread->IsFinished());
    delete thread;
}

} // namespace
