/*
 * Tests the event object: an auto-reset handle releases one wait per signal, a manual-reset handle
 * stays signalled until Reset, and a wait returns at its timeout or when another thread sets it.
 */
#include "platform/WaitHandle.h"

#include "platform/Ticks.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace platform;

TEST(WaitHandleTest, AutoResetWakesOneWaitManualResetStaysUntilReset)
{
    WaitHandle autoReset(false), manual(true);
    ASSERT_TRUE(autoReset.IsValid());
    ASSERT_TRUE(manual.IsValid());
    EXPECT_FALSE(autoReset.Wait(0));

    autoReset.Set();
    // Two Sets before any wait still release only one Wait.
    autoReset.Set();
    EXPECT_TRUE(autoReset.IsSignalled());
    EXPECT_TRUE(autoReset.Wait(0));
    EXPECT_FALSE(autoReset.Wait(0));

    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.IsSignalled());
    EXPECT_FALSE(manual.Wait(0));
}

TEST(WaitHandleTest, WaitEndsWithTheTimeoutOrWithASetFromAnotherThread)
{
    WaitHandle handle;
    const uint32_t start = TickCount();
    EXPECT_FALSE(handle.Wait(40));
    // Accepts a return up to 5 ms before the 40 ms asked for.
    EXPECT_GE(TickDiff(TickCount(), start), 35);

    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        handle.Set();
    });
    // With -1 the wait has no timeout; the setter thread ends it after about 10 ms.
    EXPECT_TRUE(handle.Wait(-1));
    setter.join();
}

} // namespace
