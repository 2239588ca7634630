/*
 * Checks that UiCalls queues closures posted from another thread and runs them in posting order on
 * the application's main thread, and only once that thread's event loop spins. It also checks that
 * closures posted to an instance destroyed before the loop ran are discarded.
 */
#include "quendel_wizard/UiCalls.h"

#include "UiTestSupport.h"

#include <QTest>
#include <QThread>
#include <thread>

namespace {

using wizard::UiCalls;

TEST(UiCallsTest, CallsFromAnEngineThreadRunInOrderOnTheUserInterfaceThread)
{
    UiCalls calls;
    std::vector<int> order;
    bool allOnUiThread = true;
    std::thread engine([&] {
        for (int i = 0; i < 100; ++i)
            calls.Post([&order, &allOnUiThread, i] {
                allOnUiThread = allOnUiThread && QThread::currentThread() == qApp->thread();
                order.push_back(i);
            });
    });
    engine.join();
    // The engine thread has already joined but no event loop has run yet, so an empty list shows
    // that Post only queues.
    EXPECT_TRUE(order.empty()) << "nothing runs before the user-interface thread's loop does";
    EXPECT_TRUE(QTest::qWaitFor([&] { return order.size() == 100; }, 5000));
    EXPECT_TRUE(allOnUiThread);
    for (int i = 0; i < static_cast<int>(order.size()); ++i)
        ASSERT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(UiCallsTest, CallsOfAGoneWindowAreDropped)
{
    int ran = 0;
    {
        UiCalls calls;
        std::thread engine([&] { calls.Post([&ran] { ++ran; }); });
        engine.join();
    }
    UiCalls later;
    bool laterRan = false;
    // This second instance's call is a marker. Once it has run, the loop has had its chance to run
    // the first instance's queued call, so ran staying zero shows that call was dropped.
    later.Post([&laterRan] { laterRan = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return laterRan; }, 5000));
    EXPECT_EQ(ran, 0);
}

} // namespace
