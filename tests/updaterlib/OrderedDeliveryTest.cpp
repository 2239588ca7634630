#include "updaterlib/OrderedDelivery.h"

#include "libs/common/eventloop/Event.h"
#include "libs/common/eventloop/Notifier.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using updaterlib::OrderedDelivery;

class NumberEvent : public common::eventloop::Event
{
public:
    NumberEvent(int eventProducer, int eventNumber) : producer(eventProducer), number(eventNumber) {}
    const int producer;
    const int number;
};

// What a listener saw, from whichever thread delivered it.
struct Seen
{
    std::mutex lock;
    std::vector<std::pair<int, int>> events; // (producer, number) in delivery order
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};

    void Connect(common::eventloop::NotifierOf<NumberEvent>& notifier)
    {
        common::eventloop::Connect(notifier, [this](NumberEvent& number) {
            if (inside.fetch_add(1) != 0)
                ++overlaps;
            {
                std::lock_guard held(lock);
                events.emplace_back(number.producer, number.number);
            }
            std::this_thread::yield();
            inside.fetch_sub(1);
        });
    }
    bool Delivered(int producer, int number)
    {
        std::lock_guard held(lock);
        for (const auto& [from, value] : events) {
            if (from == producer && value == number)
                return true;
        }
        return false;
    }
};

// Several threads post at once: one delivery at a time, each thread's
// events in its order, and each Post returns only once its event is out,
// whichever thread delivered it.
TEST(OrderedDeliveryTest, ThreadsPostingAtOnce)
{
    constexpr int kThreads = 4;
    constexpr int kEvents = 300;
    OrderedDelivery delivery;
    common::eventloop::NotifierOf<NumberEvent> notifier;
    Seen seen;
    seen.Connect(notifier);
    std::atomic<int> late{0};

    std::vector<std::thread> threads;
    for (int producer = 0; producer < kThreads; ++producer) {
        threads.emplace_back([&, producer] {
            for (int number = 0; number < kEvents; ++number) {
                delivery.Post(notifier, std::make_unique<NumberEvent>(producer, number));
                if (!seen.Delivered(producer, number))
                    ++late;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(seen.overlaps, 0);
    EXPECT_EQ(late, 0);
    ASSERT_EQ(seen.events.size(), static_cast<size_t>(kThreads * kEvents));
    std::vector<int> next(kThreads, 0);
    for (const auto& [producer, number] : seen.events)
        EXPECT_EQ(number, next[static_cast<size_t>(producer)]++) << producer;
}

// Events queued together go out in queue order, across notifiers, at the
// Flush; none before it.
TEST(OrderedDeliveryTest, QueuedEventsWaitForTheFlush)
{
    OrderedDelivery delivery;
    common::eventloop::NotifierOf<NumberEvent> first;
    common::eventloop::NotifierOf<NumberEvent> second;
    Seen seen;
    seen.Connect(first);
    seen.Connect(second);

    delivery.Queue(second, std::make_unique<NumberEvent>(2, 1));
    delivery.Queue(first, std::make_unique<NumberEvent>(1, 2));
    delivery.Queue(second, std::make_unique<NumberEvent>(2, 3));
    EXPECT_TRUE(seen.events.empty());
    delivery.Flush();
    EXPECT_EQ(seen.events, (std::vector<std::pair<int, int>>{{2, 1}, {1, 2}, {2, 3}}));
    delivery.Flush();
    EXPECT_EQ(seen.events.size(), 3u);
}

// A listener that posts again is not called inside itself: its event goes
// out after it returns, and its Post does not wait for itself.
TEST(OrderedDeliveryTest, ListenerPostingAgain)
{
    OrderedDelivery delivery;
    common::eventloop::NotifierOf<NumberEvent> notifier;
    Seen seen;
    seen.Connect(notifier);
    std::vector<int> afterPost;
    common::eventloop::Connect(notifier, [&](NumberEvent& event) {
        const int number = event.number;
        if (number < 3) {
            delivery.Post(notifier, std::make_unique<NumberEvent>(0, number + 1));
            std::lock_guard held(seen.lock);
            afterPost.push_back(static_cast<int>(seen.events.size()));
        }
    });

    delivery.Post(notifier, std::make_unique<NumberEvent>(0, 1));
    EXPECT_EQ(seen.events, (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {0, 3}}));
    // Each inner Post returned before its event was delivered.
    EXPECT_EQ(afterPost, (std::vector<int>{1, 2}));
    EXPECT_EQ(seen.overlaps, 0);
}

} // namespace
