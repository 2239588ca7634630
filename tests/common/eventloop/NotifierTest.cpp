/*
 * Tests Notifier delivery. Without a dispatcher, Post delivers synchronously to the connections in
 * the order they were made and then destroys the event. With a dispatcher, the event goes through
 * its PostMsg and is delivered on that thread. The tests also cover connection lifetime: deferred
 * disconnects, a listener or notifier destroyed while connected, a listener destroyed in the
 * middle of a delivery, and a nested Post from a callback. Callbacks append to g_calls, which the
 * fixture clears before each test, and CountedEvent tallies destructions in the fixture's
 * destroyed counter.
 */
#include "libs/common/eventloop/Notifier.h"

#include "LoopTestHelpers.h"
#include "libs/common/eventloop/ListenerBase.h"
#include "libs/common/eventloop/NotifiedBase.h"
#include "libs/common/thread/Thread.h"
#include "platform/Ticks.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace common::eventloop;
using looptest::CountedEvent;

// Every synchronous callback here appends to this list. The dispatcher test records into a Journal
// instead, since its callbacks run on another thread.
std::vector<std::string> g_calls;

void FreeCallback(CountedEvent& event)
{
    g_calls.push_back("free" + std::to_string(event.value));
}

// A listener that records its calls under its name.
class Recorder : public ListenerBase
{
public:
    explicit Recorder(std::string name) : m_name(std::move(name)) {}

    void OnFirst(CountedEvent& event) { g_calls.push_back(m_name + "1:" + std::to_string(event.value)); }
    void OnSecond(CountedEvent& event) { g_calls.push_back(m_name + "2:" + std::to_string(event.value)); }

    std::function<void()> duringCall; // extra work inside OnSelfAware
    void OnSelfAware(CountedEvent& event)
    {
        g_calls.push_back(m_name + ":" + std::to_string(event.value));
        if (duringCall)
            duringCall();
    }

private:
    std::string m_name;
};

class NotifierTest : public ::testing::Test
{
protected:
    void SetUp() override { g_calls.clear(); }

    void PostValue(Notifier& notifier, int value)
    {
        notifier.Post(std::make_unique<CountedEvent>(value, destroyed));
    }

    std::atomic<int> destroyed{0};
};

TEST_F(NotifierTest, WithoutDispatcherDeliversDuringPostInConnectionOrder)
{
    Notifier notifier;
    Recorder a("a"), b("b");
    Connect(a, notifier, &Recorder::OnFirst);
    Connect(notifier, &FreeCallback);
    Connect(b, notifier, &Recorder::OnFirst);
    Connect(a, notifier, &Recorder::OnSecond);
    Notifier* seenTarget = nullptr;
    // -1 shows whether the lambda ran at all. Reading destroyed inside the callback proves that
    // the event is still alive during delivery.
    int destroyedDuringDelivery = -1;
    Connect(notifier, [&](Event& event) {
        seenTarget = event.target;
        destroyedDuringDelivery = destroyed;
    });

    PostValue(notifier, 7);

    // Free functions and member callbacks share one ordered list, so "free7" sits between a's and
    // b's first callbacks. The lambda adds nothing to g_calls.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a1:7", "free7", "b1:7", "a2:7"}));
    EXPECT_EQ(seenTarget, &notifier);
    EXPECT_EQ(destroyedDuringDelivery, 0);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(NotifierTest, EventWithoutConnectionsIsDestroyedOnce)
{
    Notifier notifier;
    PostValue(notifier, 1);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(NotifierTest, CallbackThatDisconnectsItsListenerStopsItsLaterCallbacksAndIsSwept)
{
    Notifier notifier;
    Recorder a("a"), b("b");
    Connect(a, notifier, &Recorder::OnSelfAware);
    Connect(b, notifier, &Recorder::OnFirst);
    Connect(a, notifier, &Recorder::OnSecond);
    // The disconnect happens while the walk stands on a's first connection, so a's later OnSecond
    // connection must be skipped.
    a.duringCall = [&] { a.DeferredDisconnect(); };

    PostValue(notifier, 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a:1", "b1:1"}));
    EXPECT_FALSE(a.IsConnected());
    EXPECT_EQ(notifier.ConnectionCount(), 1u) << "the walk frees the inert connections it passes";

    PostValue(notifier, 2);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a:1", "b1:1", "b1:2"}));
    EXPECT_EQ(destroyed, 2);
}

TEST_F(NotifierTest, DeferredDisconnectOutsideDeliveryIsSweptByTheNextOne)
{
    Notifier notifier;
    Recorder a("a"), b("b");
    Connect(a, notifier, &Recorder::OnFirst);
    Connect(b, notifier, &Recorder::OnFirst);
    // Outside a delivery the connection is only marked. The count stays at 2 until a Post walks
    // past it.
    a.DeferredDisconnect();
    EXPECT_EQ(notifier.ConnectionCount(), 2u);
    PostValue(notifier, 3);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"b1:3"}));
    EXPECT_EQ(notifier.ConnectionCount(), 1u);
}

TEST_F(NotifierTest, DestroyedListenerIsRemovedFromEveryNotifier)
{
    Notifier first, second;
    Recorder keep("keep");
    {
        Recorder gone("gone");
        Connect(gone, first, &Recorder::OnFirst);
        Connect(gone, second, &Recorder::OnFirst);
        Connect(gone, second, &Recorder::OnSecond);
        // gone's three connections must vanish from both notifiers when it leaves scope. keep's
        // single connection remains.
        Connect(keep, second, &Recorder::OnFirst);
    }
    EXPECT_EQ(first.ConnectionCount(), 0u);
    EXPECT_EQ(second.ConnectionCount(), 1u);
    PostValue(first, 1);
    PostValue(second, 2);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"keep1:2"}));
}

TEST_F(NotifierTest, ListenerDestroyedByAnotherCallbackMidDeliveryIsNotCalled)
{
    Notifier notifier;
    Recorder killer("killer");
    auto victim = std::make_unique<Recorder>("victim");
    Connect(killer, notifier, &Recorder::OnSelfAware);
    Connect(*victim, notifier, &Recorder::OnFirst);
    Connect(killer, notifier, &Recorder::OnSecond);
    // victim is destroyed inside killer's first callback. The next connection in the walk then
    // belongs to a dead listener and must be skipped, while killer's second connection still runs.
    killer.duringCall = [&] { victim.reset(); };

    PostValue(notifier, 4);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"killer:4", "killer2:4"}));
    // Killer's two connections remain, and victim's left with victim.
    EXPECT_EQ(notifier.ConnectionCount(), 2u);
}

TEST_F(NotifierTest, DestroyedNotifierLeavesItsListenersFree)
{
    Recorder listener("l");
    {
        Notifier notifier;
        Connect(listener, notifier, &Recorder::OnFirst);
        EXPECT_TRUE(listener.IsConnected());
    }
    EXPECT_FALSE(listener.IsConnected());
}

TEST_F(NotifierTest, NestedSynchronousPostWalksTheWholeListFirst)
{
    Notifier notifier;
    Recorder a("a"), b("b");
    Connect(a, notifier, &Recorder::OnSelfAware);
    Connect(b, notifier, &Recorder::OnFirst);
    bool nested = false;
    // Expected trace: the outer walk calls a, giving "a:1". The nested Post then walks the whole
    // list. a's old connection is now inert, b gives "b1:2" and the newly added OnSecond gives
    // "a2:2". The outer walk then resumes with "b1:1" and also reaches the new connection, giving
    // "a2:1".
    a.duringCall = [&] {
        if (nested)
            return;
        nested = true;
        // Disconnecting while the outer walk stands on this connection must
        // leave the nested walk and the outer one intact.
        a.DeferredDisconnect();
        Connect(a, notifier, &Recorder::OnSecond);
        PostValue(notifier, 2);
    };

    PostValue(notifier, 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a:1", "b1:2", "a2:2", "b1:1", "a2:1"}));
    EXPECT_EQ(destroyed, 2);
    // What remains is b's connection and a's new OnSecond one, because the inert connection was
    // swept.
    EXPECT_EQ(notifier.ConnectionCount(), 2u);
}

// A dispatcher that refuses every message.
class RefusingDispatcher : public NotifiedBase
{
public:
    // Counting the attempts shows that Post tried the dispatcher exactly once.
    bool PostMsg(uint32_t, uintptr_t, uintptr_t) override
    {
        ++attempts;
        return false;
    }
    int attempts = 0;
};

TEST_F(NotifierTest, RefusedPostDestroysTheEventOnceAndDeliversNothing)
{
    RefusingDispatcher dispatcher;
    Notifier notifier(&dispatcher);
    Recorder a("a");
    Connect(a, notifier, &Recorder::OnFirst);
    PostValue(notifier, 1);
    EXPECT_EQ(dispatcher.attempts, 1);
    // The refused event is destroyed once and is not delivered synchronously instead.
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(NotifierTest, DispatcherDeliversOnItsThreadInPostOrder)
{
    common::thread::Thread dispatcher;
    ASSERT_TRUE(dispatcher.CreateThread());
    NotifierOf<CountedEvent> notifier(&dispatcher);
    looptest::Journal journal;
    std::atomic<uint32_t> wrongThread{0};
    ASSERT_TRUE(looptest::RunOn(dispatcher, [&] {
        Connect(notifier, [&](CountedEvent& event) {
            if (platform::CurrentThreadId() != dispatcher.ThreadId())
                wrongThread = platform::CurrentThreadId();
            journal.Add(std::to_string(event.value));
        });
    }));

    // Two producers; each one's events must keep their order.
    constexpr int kPerProducer = 500;
    auto produce = [&](int base) {
        for (int i = 0; i < kPerProducer; ++i)
            PostValue(notifier, base + i);
    };
    std::thread producerA(produce, 0), producerB(produce, 10000);
    producerA.join();
    producerB.join();
    ASSERT_TRUE(journal.WaitFor(2 * kPerProducer));
    EXPECT_EQ(wrongThread, 0u);

    // Producer A posts 0 to 499 and producer B posts 10000 to 10499. Starting at -1 and 9999 makes
    // each producer's first value a step of one.
    int lastA = -1, lastB = 9999;
    for (const std::string& entry : journal.Entries()) {
        const int value = std::stoi(entry);
        int& last = value >= 10000 ? lastB : lastA;
        EXPECT_EQ(value, last + 1);
        last = value;
    }
    EXPECT_TRUE(dispatcher.HardStop());
    // Every event has been destroyed once after its delivery.
    EXPECT_EQ(destroyed, 2 * kPerProducer);
}

} // namespace
