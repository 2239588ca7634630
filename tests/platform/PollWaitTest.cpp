/*
 * Checks WaitReadable on an eventfd: it reports Signalled at once when the descriptor is
 * signalled, TimedOut after the limit when it stays quiet, Signalled when another thread writes,
 * and Failed for a bad descriptor.
 */
#include "platform/PollWait.h"

#include "platform/Ticks.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

using platform::WaitReadable;
using platform::WaitResult;

class EventFd
{
public:
    // The counter starts at zero, so the descriptor is not readable until Signal writes to it.
    EventFd() : fd(eventfd(0, EFD_CLOEXEC)) {}
    ~EventFd() { close(fd); }
    void Signal() const
    {
        const uint64_t one = 1;
        ASSERT_EQ(write(fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }
    const int fd;
};

TEST(PollWaitTest, SignalledHandleIsSeenAtOnce)
{
    EventFd event;
    event.Signal();
    EXPECT_EQ(WaitReadable(event.fd, 0), WaitResult::Signalled);
}

TEST(PollWaitTest, QuietHandleTimesOutAfterItsLimit)
{
    EventFd event;
    const uint32_t start = platform::TickCount();
    EXPECT_EQ(WaitReadable(event.fd, 60), WaitResult::TimedOut);
    // Allows 5 ms below the 60 ms limit for tick granularity.
    EXPECT_GE(platform::TickDiff(platform::TickCount(), start), 55);
}

TEST(PollWaitTest, SignalFromAnotherThreadEndsTheWait)
{
    EventFd event;
    std::thread signaller([&] { event.Signal(); });
    EXPECT_EQ(WaitReadable(event.fd, 5000), WaitResult::Signalled);
    signaller.join();
}

TEST(PollWaitTest, InvalidDescriptorFails)
{
    EXPECT_EQ(WaitReadable(-1, 10), WaitResult::Failed);
}

} // namespace
