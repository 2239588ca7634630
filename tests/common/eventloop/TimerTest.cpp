/*
 * Runs Timer on a live Thread held by the fixture. Timers are created, started, stopped and
 * destroyed on the loop thread through RunOn, and each firing writes the timer's name to a
 * Journal. The tests check repeat counts, stopping or destroying a timer from its own callback,
 * unlimited repeats and restarts. They also check that the loop's list source goes away once no
 * timer is running.
 */
#include "libs/common/eventloop/Timer.h"

#include "LoopTestHelpers.h"
#include "libs/common/eventloop/EventLoop.h"
#include "libs/common/thread/Thread.h"
#include "platform/Ticks.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace common::eventloop;
using common::thread::Thread;
using looptest::Journal;
using looptest::RunOn;

class TimerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(thread.CreateThread()); }
    void TearDown() override
    {
        // Timers belong to the loop's thread, so they also die there.
        RunOn(thread, [&] { timers.clear(); });
        EXPECT_TRUE(thread.HardStop());
    }
    // Creates a timer on the loop's thread that runs `extra` and then writes
    // `name` to the journal when it fires.
    Timer* MakeTimer(const std::string& name, std::function<void()> extra = {})
    {
        Timer* timer = nullptr;
        // timer is assigned inside RunOn and read after it returns. If the RunOn fails, MakeTimer
        // returns nullptr.
        RunOn(thread, [&] {
            // The callback captures this, so every timer must die before the fixture does.
            // TearDown clears the timers first.
            timers.push_back(std::make_unique<Timer>(thread.Loop(), [this, name, extra] {
                if (extra)
                    extra();
                journal.Add(name);
            }));
            timer = timers.back().get();
        });
        return timer;
    }
    // The loop's list sources, once they have had a few idle moments to leave.
    size_t Sources()
    {
        size_t count = 0;
        // Five round trips with short sleeps give the loop several iterations in which a finished
        // source can leave. The count from the last round trip is returned.
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            RunOn(thread, [&] { count = thread.Loop().ListSourceCount(); });
        }
        return count;
    }

    Thread thread;
    Journal journal;
    std::vector<std::unique_ptr<Timer>> timers;
};

TEST_F(TimerTest, RepeatCountFiresThatOftenThenTheSourceLeaves)
{
    Timer* timer = MakeTimer("tick");
    uint32_t started = 0;
    ASSERT_TRUE(RunOn(thread, [&] {
        started = platform::TickCount();
        // Three firings 10 ms apart, so at least 30 ms must pass between the start and the later
        // tick reading.
        timer->Start(3, 10);
        EXPECT_EQ(timer->State(), Timer::kRunning);
    }));
    ASSERT_TRUE(journal.WaitFor(3));
    // Give a fourth firing every chance to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    int state = -1;
    bool running = true;
    uint32_t finished = 0;
    ASSERT_TRUE(RunOn(thread, [&] {
        state = timer->State();
        running = timer->IsRunning();
        finished = platform::TickCount();
    }));
    EXPECT_EQ(journal.Size(), 3u);
    EXPECT_EQ(state, Timer::kFired);
    EXPECT_FALSE(running);
    EXPECT_EQ(Sources(), 0u);
    EXPECT_GE(platform::TickDiff(finished, started), 30);
}

TEST_F(TimerTest, StopInsideItsOwnCallbackEndsItAfterOneCall)
{
    Timer* timer = nullptr;
    // A repeat of 0 would fire without end. Stopping from inside the first firing must leave
    // exactly one entry, where 40 ms at a 5 ms interval would otherwise add several more.
    timer = MakeTimer("tick", [&] { timer->Stop(); });
    ASSERT_TRUE(RunOn(thread, [&] { timer->Start(0, 5); }));
    ASSERT_TRUE(journal.WaitFor(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(journal.Size(), 1u);
    EXPECT_EQ(Sources(), 0u) << "the orphaned source leaves in the next iteration";
}

TEST_F(TimerTest, TimerMayDestroyItselfInItsCallback)
{
    Timer* timer = nullptr;
    // Clearing timers destroys this Timer while its callback is running. journal.Add still works
    // because it belongs to the fixture, not to the timer.
    timer = MakeTimer("once", [&] { timers.clear(); });
    ASSERT_TRUE(RunOn(thread, [&] { timer->Start(1, 5); }));
    ASSERT_TRUE(journal.WaitFor(1));
    EXPECT_EQ(Sources(), 0u);
    EXPECT_EQ(journal.Size(), 1u);
}

TEST_F(TimerTest, UnlimitedRepeatRunsUntilStoppedAndStartRestartsTheInterval)
{
    std::atomic<uint32_t> slowFired{0};
    Timer* fast = MakeTimer("fast");
    Timer* slow = MakeTimer("slow", [&] { slowFired = platform::TickCount(); });
    ASSERT_TRUE(RunOn(thread, [&] {
        fast->Start(0, 5);
        slow->Start(1, 100);
    }));
    ASSERT_TRUE(journal.WaitFor(4));
    uint32_t restarted = 0;
    ASSERT_TRUE(RunOn(thread, [&] {
        restarted = platform::TickCount();
        // Restarting slow after at least four fast firings resets its 100 ms wait. Its single
        // firing must therefore come at least 100 ms after this point.
        slow->Start(1, 100);
    }));
    ASSERT_TRUE(journal.WaitForEntry("slow"));
    EXPECT_GE(platform::TickDiff(slowFired, restarted), 100) << "a restart counts the interval from now";

    ASSERT_TRUE(RunOn(thread, [&] { fast->Stop(); }));
    const size_t afterStop = journal.Size();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Once Stop has run on the loop thread, no fast entry may be added.
    EXPECT_EQ(journal.Size(), afterStop);
    const std::vector<std::string> entries = journal.Entries();
    // slow fires only once overall, because the restart replaced its first start before that start
    // could fire.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "slow"), 1);
    EXPECT_GE(std::count(entries.begin(), entries.end(), "fast"), 4);
}

} // namespace
