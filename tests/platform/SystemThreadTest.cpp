/*
 * Checks that SystemThread rounds stack sizes up to whole pages, never below PTHREAD_STACK_MIN,
 * and that it runs its body on a separate thread with at least the rounded stack.
 */
#include "platform/SystemThread.h"

#include "platform/Ticks.h"

#include <algorithm>
#include <climits>
#include <gtest/gtest.h>
#include <pthread.h>

namespace {

using namespace platform;

TEST(SystemThreadTest, StackSizeIsRoundedUpToWholePages)
{
    const size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
    // 262144 is 64 pages of 4096 bytes and stays as it is; one byte more rounds up to 65 pages,
    // which is 266240.
    const std::pair<size_t, size_t> cases[] = {
        {262144, 262144},
        {262145, 266240},
        {1, std::max<size_t>(4096, minimum)},
    };
    for (const auto& [asked, expected] : cases)
        EXPECT_EQ(SystemThread::RoundStackSize(asked), std::max(expected, minimum)) << asked;
}

TEST(SystemThreadTest, RunsTheBodyOnAThreadWithTheRequestedStack)
{
    SystemThread thread;
    size_t stack = 0;
    uint32_t threadId = 0;
    ASSERT_TRUE(thread.Start(300000, [&] {
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
        threadId = CurrentThreadId();
    }));
    EXPECT_TRUE(thread.IsStarted());
    ASSERT_TRUE(thread.Join());
    EXPECT_FALSE(thread.IsStarted());
    EXPECT_GE(stack, SystemThread::RoundStackSize(300000));
    EXPECT_NE(threadId, CurrentThreadId());
    // A second Join after the thread was already joined reports failure.
    EXPECT_FALSE(thread.Join());
}

} // namespace
