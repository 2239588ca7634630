/*
 * Checks the per-thread message queues. A thread creates its queue, and other threads post
 * messages with two pointer-sized parameters to its thread id. The owner peeks at messages, waits
 * for messages or handles, and closes the queue, getting back whatever was left unread. Posting
 * fails with kErrorInvalidThreadId to a thread that has no queue, closed its queue or has ended.
 * QueueThread provides a thread that holds a queue until it is told to end.
 */
#include "platform/ThreadQueue.h"

#include "platform/LastError.h"
#include "platform/SystemThread.h"
#include "platform/Ticks.h"
#include "platform/WaitHandle.h"

#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace platform;

// A thread with a queue that waits until told to end; it closes its queue
// only by ending.
class QueueThread
{
public:
    // The constructor waits on m_started, so the queue exists and Id is set before any caller
    // posts to it.
    QueueThread()
    {
        m_thread = std::thread([this] {
            CreateThreadQueue();
            m_id = CurrentThreadId();
            m_started.Set();
            m_stop.Wait(-1);
        });
        m_started.Wait(-1);
    }
    ~QueueThread() { End(); }
    void End()
    {
        // Setting m_stop before joining lets the thread leave its wait; End may run twice, since
        // the join is skipped once done.
        m_stop.Set();
        if (m_thread.joinable())
            m_thread.join();
    }
    uint32_t Id() const { return m_id; }

private:
    WaitHandle m_started;
    WaitHandle m_stop;
    std::atomic<uint32_t> m_id{0};
    std::thread m_thread;
};

TEST(ThreadQueueTest, PostingToAThreadWithoutQueueFailsWithInvalidThreadId)
{
    std::atomic<uint32_t> id{0};
    WaitHandle started, stop;
    std::thread plain([&] {
        id = CurrentThreadId();
        started.Set();
        stop.Wait(-1);
    });
    started.Wait(-1);
    QueueThread ended;
    const uint32_t endedId = ended.Id();
    ended.End();

    // A thread that never made a queue and one that made one and then ended must be refused the
    // same way.
    for (const uint32_t target : {id.load(), endedId}) {
        uint32_t error = 0;
        EXPECT_FALSE(PostThreadMessage(target, WM_USER, 1, 2, &error)) << target;
        EXPECT_EQ(error, kErrorInvalidThreadId);
    }
    stop.Set();
    plain.join();
}

TEST(ThreadQueueTest, MessagesArriveInOrderWithBothParametersWhole)
{
    std::thread owner([] {
        ASSERT_TRUE(CreateThreadQueue());
        const uint32_t self = CurrentThreadId();
        const uint32_t before = TickCount();
        // UINTPTR_MAX and UINTPTR_MAX - 1 show that both parameters travel at full width.
        const uintptr_t big = UINTPTR_MAX;
        ASSERT_TRUE(PostThreadMessage(self, WM_USER + 3, big, 0));
        ASSERT_TRUE(PostThreadMessage(self, WM_USER + 1, 7, big - 1));
        ASSERT_TRUE(PostThreadMessage(self, WM_QUIT, 0, 0));

        ThreadMessage peeked;
        // Peeking with false leaves the message queued, so the removing peek after it gets the
        // same one.
        ASSERT_TRUE(PeekThreadMessage(&peeked, false));
        ThreadMessage m;
        ASSERT_TRUE(PeekThreadMessage(&m, true));
        EXPECT_EQ(peeked.message, m.message);
        EXPECT_EQ(m.message, WM_USER + 3);
        EXPECT_EQ(m.first, big);
        EXPECT_EQ(m.second, 0u);
        // The message's time stamp comes from the same tick counter and is not earlier than
        // before.
        EXPECT_GE(TickDiff(m.time, before), 0);
        ASSERT_TRUE(PeekThreadMessage(&m, true));
        EXPECT_EQ(m.message, WM_USER + 1);
        EXPECT_EQ(m.first, 7u);
        EXPECT_EQ(m.second, big - 1);
        ASSERT_TRUE(PeekThreadMessage(&m, true));
        EXPECT_EQ(m.message, WM_QUIT);
        // Once WM_QUIT is taken the queue is empty, and peeking returns false.
        EXPECT_FALSE(PeekThreadMessage(&m, true));
        CloseThreadQueue();
    });
    owner.join();
}

TEST(ThreadQueueTest, ClosingHandsBackWaitingMessagesAndRefusesLaterPosts)
{
    std::thread owner([] {
        ASSERT_TRUE(CreateThreadQueue());
        const uint32_t self = CurrentThreadId();
        PostThreadMessage(self, WM_USER + 5, 11, 0);
        PostThreadMessage(self, WM_USER + 6, 12, 0);
        // Closing hands back the unread messages in posting order.
        const std::vector<ThreadMessage> left = CloseThreadQueue();
        ASSERT_EQ(left.size(), 2u);
        EXPECT_EQ(left[0].first, 11u);
        EXPECT_EQ(left[1].first, 12u);
        EXPECT_FALSE(HasThreadQueue());
        uint32_t error = 0;
        EXPECT_FALSE(PostThreadMessage(self, WM_USER, 0, 0, &error));
        EXPECT_EQ(error, kErrorInvalidThreadId);
        // A thread may ask for a fresh queue afterwards.
        EXPECT_TRUE(CreateThreadQueue());
        EXPECT_TRUE(PostThreadMessage(self, WM_USER, 0, 0));
        EXPECT_EQ(CloseThreadQueue().size(), 1u);
    });
    owner.join();
}

TEST(ThreadQueueTest, WaitSleepsUntilAnotherThreadPosts)
{
    std::atomic<uint32_t> ownerId{0};
    WaitHandle ready;
    std::atomic<int> result{-1};
    std::thread owner([&] {
        CreateThreadQueue();
        ownerId = CurrentThreadId();
        ready.Set();
        // With no handles and no timeout, the owner blocks until the post below; result stays -1
        // until then, which the main thread checks after 20 ms.
        result = static_cast<int>(WaitForMessageOrHandles(nullptr, 0, -1));
        ThreadMessage m;
        EXPECT_TRUE(PeekThreadMessage(&m, true));
        EXPECT_EQ(m.first, 42u);
        CloseThreadQueue();
    });
    ready.Wait(-1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result.load(), -1);
    ASSERT_TRUE(PostThreadMessage(ownerId, WM_USER, 42, 0));
    owner.join();
    EXPECT_EQ(result.load(), static_cast<int>(WaitResult::Message));
}

TEST(ThreadQueueTest, WaitReportsTheSignalledHandleOrTheTimeout)
{
    std::thread owner([] {
        CreateThreadQueue();
        WaitHandle a(true), b(true);
        WaitDescriptor descriptors[2];
        descriptors[0].handle = a.Handle();
        descriptors[1].handle = b.Handle();

        const uint32_t start = TickCount();
        EXPECT_EQ(WaitForMessageOrHandles(descriptors, 2, 30), WaitResult::Timeout);
        EXPECT_GE(TickDiff(TickCount(), start), 25);

        b.Set();
        EXPECT_EQ(WaitForMessageOrHandles(descriptors, 2, -1), WaitResult::Handle);
        // Only b's descriptor has its signalled word set to 1; a's stays 0.
        EXPECT_EQ(descriptors[0].signalled, 0);
        EXPECT_EQ(descriptors[1].signalled, 1);

        // The signalled words are rewritten by every wait.
        b.Reset();
        PostThreadMessage(CurrentThreadId(), WM_USER, 0, 0);
        EXPECT_EQ(WaitForMessageOrHandles(descriptors, 2, -1), WaitResult::Message);
        EXPECT_EQ(descriptors[1].signalled, 0);
        // Waiting does not remove the message, so a zero-timeout wait still reports it; after the
        // queue is closed, only the timeout is left.
        EXPECT_EQ(WaitForMessageOrHandles(nullptr, 0, 0), WaitResult::Message);
        CloseThreadQueue();
        EXPECT_EQ(WaitForMessageOrHandles(nullptr, 0, 0), WaitResult::Timeout);
    });
    owner.join();
}

TEST(ThreadQueueTest, QueueGoesAwayWithItsThread)
{
    std::atomic<uint32_t> id{0};
    std::thread owner([&] {
        CreateThreadQueue();
        id = CurrentThreadId();
        PostThreadMessage(id, WM_USER, 0, 0);
    });
    owner.join();
    // The thread ended without closing its queue, yet later posts to its id still fail.
    EXPECT_FALSE(PostThreadMessage(id, WM_USER, 0, 0));
}

} // namespace
