/*
 * Checks that PostAsyncCall runs each accepted call on the target Thread's loop and keeps each
 * posting thread's calls in the order it queued them. It also checks that calls are refused before
 * CreateThread, for an empty callable and after HardStop, and that a refused call never runs.
 * Calls from two std::threads land in a shared Journal. The test then checks, per caller, that the
 * entries arrived in order.
 */
#include "libs/common/eventloop/AsyncCall.h"

#include "LoopTestHelpers.h"
#include "libs/common/thread/Thread.h"
#include "platform/Ticks.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

using common::eventloop::PostAsyncCall;
using common::thread::Thread;
using looptest::Journal;

TEST(AsyncCallTest, CallsRunOnTheTargetThreadInTheOrderEachCallerQueuedThem)
{
    Thread target;
    ASSERT_TRUE(target.CreateThread());
    Journal journal;
    std::atomic<int> wrongThread{0};
    constexpr int kPerCaller = 300;
    auto caller = [&](char name) {
        for (int i = 0; i < kPerCaller; ++i) {
            // Each entry is the caller's letter followed by its index, such as "a17", so the check
            // below can follow each caller's sequence on its own.
            EXPECT_TRUE(PostAsyncCall(target, [&, name, i] {
                if (platform::CurrentThreadId() != target.ThreadId())
                    ++wrongThread;
                journal.Add(name + std::to_string(i));
            }));
        }
    };
    std::thread a(caller, 'a'), b(caller, 'b');
    a.join();
    b.join();
    ASSERT_TRUE(journal.WaitFor(2 * kPerCaller));
    EXPECT_EQ(wrongThread, 0);
    int nextA = 0, nextB = 0;
    for (const std::string& entry : journal.Entries()) {
        // The a and b entries may interleave freely. Only each caller's own indices must climb 0,
        // 1, 2 and so on without gaps.
        int& next = entry[0] == 'a' ? nextA : nextB;
        EXPECT_EQ(std::stoi(entry.substr(1)), next) << entry;
        ++next;
    }
    EXPECT_TRUE(target.HardStop());
}

TEST(AsyncCallTest, RefusedCallNeverRuns)
{
    std::atomic<int> ran{0};
    Thread notStarted;
    EXPECT_FALSE(PostAsyncCall(notStarted, [&] { ++ran; }));
    ASSERT_TRUE(notStarted.CreateThread());
    // An empty std::function is refused even though the thread is now running.
    EXPECT_FALSE(PostAsyncCall(notStarted, {}));
    // Only the call that was accepted runs once the thread takes messages.
    EXPECT_TRUE(looptest::RunOn(notStarted, [&] { ran += 10; }));
    EXPECT_EQ(ran, 10);

    EXPECT_TRUE(notStarted.HardStop());
    EXPECT_FALSE(PostAsyncCall(notStarted, [&] { ++ran; }));
    EXPECT_EQ(ran, 10);
}

} // namespace
