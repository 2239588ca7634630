/*
 * Exercises AsyncMd5, a job that digests a file one buffer per Step call. The tests cover digests
 * against reference vectors, the read size of each step, open and read failures with their single
 * log entry, cancellation before and during reading, a digest supplied up front, time-based
 * throttling of progress events through an injected clock, and a run on a thread pool with
 * progress and completion delivered to a service thread. Most tests call Step directly on the test
 * thread with no dispatcher. ProgressLog collects the progress events the job raises, and RunToEnd
 * drives a job to its end.
 */
#include "libs/checksum/AsyncMd5.h"

#include "libs/checksum/ProgressMonitorEvent.h"
#include "libs/common/eventloop/AsyncCall.h"
#include "libs/common/eventloop/Notifier.h"
#include "libs/common/thread/JobFinishedEvent.h"
#include "libs/common/thread/Thread.h"
#include "libs/common/thread/ThreadManager.h"
#include "platform/Ticks.h"
#include "platform/WaitHandle.h"
#include "support/CaptureSink.h"
#include "support/TempDir.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

using common::eventloop::Event;
using common::eventloop::Notifier;
using melcoralib::core::AsyncMd5;
using melcoralib::core::ProgressMonitorEvent;

// Bytes that vary along the file: i * 31 alone repeats every 256 bytes, so adding i >> 8 shifts
// each 256-byte run and buffers at different offsets hold different data.
std::string Pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 31 + (i >> 8)) & 0xFF);
    return data;
}

// Progress events as the listener saw them.
struct ProgressLog
{
    // Events raised before construction are not logged. The handler may run on whichever thread
    // raised the event (the stepping thread or a dispatcher), so every access takes m_lock.
    explicit ProgressLog(AsyncMd5& job)
    {
        Connect(job.ProgressNotifier(), [this](ProgressMonitorEvent& progress) {
            std::lock_guard lock(m_lock);
            done.push_back(progress.done);
            rates.push_back(progress.rate);
            // Lets the pool test check which thread delivered each event.
            threads.push_back(platform::CurrentThreadId());
        });
    }
    size_t Count()
    {
        std::lock_guard lock(m_lock);
        return done.size();
    }

    std::mutex m_lock;
    std::vector<uint64_t> done;
    std::vector<uint32_t> rates;
    std::vector<uint32_t> threads;
};

// Steps the job to its end on this thread; returns the steps taken.
int RunToEnd(AsyncMd5& job)
{
    // Starts at one because the final Step, the one that returns false, counts too: an empty file
    // takes one step, and a short file takes two (read, then finish).
    int steps = 1;
    while (job.Step())
        ++steps;
    return steps;
}

TEST(AsyncMd5Test, DigestsMatchTheReferenceVectors)
{
    const std::pair<std::string, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    testsupport::TempDir dir;
    for (const auto& [content, digest] : cases) {
        const std::string path = dir / "input.bin";
        testsupport::WriteFile(path, content);
        AsyncMd5 job(path, nullptr);
        ProgressLog progress(job);
        EXPECT_EQ(RunToEnd(job), content.empty() ? 1 : 2) << content;
        EXPECT_EQ(job.Error(), 0u);
        EXPECT_TRUE(job.IsFinal());
        EXPECT_STREQ(job.DigestText(), digest) << content;
        // An empty file reports no progress because nothing was read; any other short file reports
        // once, on its only chunk.
        EXPECT_EQ(progress.Count(), content.empty() ? 0u : 1u) << content;
    }
}

TEST(AsyncMd5Test, ReadsAtMostOneBufferPerStep)
{
    testsupport::TempDir dir;
    const std::string path = dir / "200000.bin";
    testsupport::WriteFile(path, Pattern(200000));
    AsyncMd5 job(path, nullptr);
    ProgressLog progress(job);

    // 200000 bytes in 65535-byte buffers: three full reads reach 196605, the fourth reads the last
    // 3395 bytes and still returns true, and only the fifth returns false, with Done unchanged.
    const std::pair<bool, uint64_t> steps[] = {
        {true, 65535}, {true, 131070}, {true, 196605}, {true, 200000}, {false, 200000},
    };
    for (const auto& [more, done] : steps) {
        EXPECT_EQ(job.Step(), more);
        EXPECT_EQ(job.Done(), done);
    }
    EXPECT_TRUE(job.IsFinal());
    EXPECT_STREQ(job.DigestText(), "ab8918cd4ee7a3fb5a821c78545140f5");
    // Digest holds the raw bytes; its first four must match the first eight hex digits of
    // DigestText.
    const unsigned char firstBytes[] = {0xab, 0x89, 0x18, 0xcd};
    EXPECT_EQ(std::memcmp(job.Digest(), firstBytes, sizeof firstBytes), 0);
    ASSERT_GE(progress.Count(), 1u);
    // The first event carries the count after the first buffer, not a later total.
    EXPECT_EQ(progress.done.front(), 65535u);
}

TEST(AsyncMd5Test, FailuresSetTheSystemErrorAndAreLoggedOnce)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "folder/inside.txt", "x");
    struct Case
    {
        std::string path;
        uint32_t error; // 0: any non-zero code
        const char* message;
    };
    const Case cases[] = {
        {dir / "missing.bin", 2, "Error opening file %s, code %i"},
        {dir / "no/such/folder/file.bin", 3, "Error opening file %s, code %i"},
        // Opens like a file, but no byte of it can be read from offset 0.
        {"/proc/self/mem", 0, "Error reading file %s, code %i"},
    };
    for (const Case& c : cases) {
        testsupport::CaptureSink sink("AsyncMd5,File");
        AsyncMd5 job(c.path, nullptr);
        EXPECT_FALSE(job.Step()) << c.path;
        if (c.error)
            EXPECT_EQ(job.Error(), c.error) << c.path;
        else
            EXPECT_NE(job.Error(), 0u) << c.path;
        const auto entries = sink.Entries();
        // Exactly one entry: the failure is logged once, by the one Step that failed.
        ASSERT_EQ(entries.size(), 1u) << c.path;
        EXPECT_EQ(entries[0].channel, "AsyncMd5");
        EXPECT_EQ(entries[0].level, common::debug::LogError);
        EXPECT_EQ(entries[0].function, "melcoralib::core::AsyncMd5::Step");
        // The expected line fills %s with the path and %i with the error the job reported, so the
        // logged message must carry that exact code.
        std::string expected = c.message;
        expected.replace(expected.find("%s"), 2, c.path);
        expected.replace(expected.find("%i"), 2, std::to_string(job.Error()));
        EXPECT_EQ(entries[0].message, expected);
    }
}

TEST(AsyncMd5Test, CancelledJobStopsAtItsNextStepWithoutDigest)
{
    testsupport::TempDir dir;
    testsupport::CaptureSink sink("AsyncMd5");
    // Before the first step: the missing file is never even opened.
    AsyncMd5 early(dir / "missing.bin", nullptr);
    EXPECT_EQ(early.Kind(), 1024u);
    EXPECT_FALSE(early.IsCancelled());
    EXPECT_TRUE(early.Cancel());
    EXPECT_TRUE(early.IsCancelled());
    // A cancelled job's Step returns false without opening the file, so the missing file yields no
    // error code and no log entry.
    EXPECT_FALSE(early.Step());
    EXPECT_EQ(early.Error(), 0u);
    EXPECT_FALSE(early.IsFinal());
    EXPECT_TRUE(sink.Entries().empty());

    const std::string path = dir / "data.bin";
    testsupport::WriteFile(path, Pattern(200000));
    AsyncMd5 midway(path, nullptr);
    EXPECT_TRUE(midway.Step());
    // Cancelled after one buffer: the next Step reads nothing more, Done stays at 65535, and no
    // digest is finalised.
    midway.Cancel();
    EXPECT_FALSE(midway.Step());
    EXPECT_EQ(midway.Done(), 65535u);
    EXPECT_EQ(midway.Error(), 0u);
    EXPECT_FALSE(midway.IsFinal());
}

TEST(AsyncMd5Test, AKnownDigestEndsTheJobAtOnceWithoutReading)
{
    testsupport::TempDir dir;
    testsupport::CaptureSink sink("AsyncMd5");
    // The supplied digest holds 0xa0 to 0xaf, which DigestText must render as the consecutive hex
    // pairs checked below.
    melcoralib::core::Md5::Digest digest{};
    for (size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<unsigned char>(0xa0 + i);
    // The file is not there to read: the digest alone answers.
    const std::pair<uint64_t, size_t> cases[] = {{200000, 1}, {0, 0}};
    for (const auto& [size, events] : cases) {
        AsyncMd5 job(dir / "not-read.bin", nullptr, digest, size);
        ProgressLog progress(job);
        EXPECT_FALSE(job.Step()) << size;
        EXPECT_EQ(job.Error(), 0u) << size;
        EXPECT_TRUE(job.IsFinal()) << size;
        EXPECT_STREQ(job.DigestText(), "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf") << size;
        EXPECT_EQ(job.Done(), size);
        ASSERT_EQ(progress.Count(), events) << size;
        if (events > 0) {
            EXPECT_EQ(progress.done.front(), size);
        }
    }
    // A known digest does not outrank cancellation: cancelled before its first Step, the job ends
    // without becoming final.
    AsyncMd5 cancelled(dir / "not-read.bin", nullptr, digest, 10);
    cancelled.Cancel();
    EXPECT_FALSE(cancelled.Step());
    EXPECT_FALSE(cancelled.IsFinal());
    EXPECT_TRUE(sink.Entries().empty());
}

// FakeClock is handed over as a plain function pointer, so the time it returns and the count of
// its calls live in globals that the test sets and reads.
uint32_t g_now = 0;
int g_clockCalls = 0;

uint32_t FakeClock()
{
    ++g_clockCalls;
    return g_now;
}

TEST(AsyncMd5Test, ProgressIsThrottledToAboutTwoEventsASecond)
{
    testsupport::TempDir dir;
    const std::string path = dir / "data.bin";
    constexpr int kChunks = 40;
    // Forty full buffers, so every Step in the loop reads exactly kBufferSize bytes.
    testsupport::WriteFile(path, Pattern(kChunks * AsyncMd5::kBufferSize));

    // Reading at 100 ms a chunk: after the first two reports the threshold
    // settles on five chunks, i.e. 500 ms apart, and the rate is exact.
    {
        AsyncMd5 job(path, nullptr);
        job.SetClock(&FakeClock);
        ProgressLog progress(job);
        g_now = 1000000;
        std::vector<uint32_t> eventTimes;
        while (true) {
            // Each Step takes 100 ms of fake time, and an event raised during it is recorded at
            // that time.
            g_now += 100;
            const size_t before = progress.Count();
            if (!job.Step())
                break;
            if (progress.Count() > before)
                eventTimes.push_back(g_now);
        }
        ASSERT_GE(eventTimes.size(), 4u);
        EXPECT_EQ(progress.done[0], AsyncMd5::kBufferSize) << "the first chunk always reports";
        for (size_t i = 2; i < eventTimes.size(); ++i)
            EXPECT_EQ(eventTimes[i] - eventTimes[i - 1], 500u) << i;
        for (size_t i = 1; i < progress.rates.size(); ++i)
            EXPECT_EQ(progress.rates[i], 655350u) << i;
        EXPECT_STREQ(job.DigestText(), "aec546d69890e98849b78105cb83fb05");
    }
    // A clock that stands still: no further events, and the clock is asked
    // only at doubling distances, not on every chunk.
    {
        AsyncMd5 job(path, nullptr);
        job.SetClock(&FakeClock);
        ProgressLog progress(job);
        // g_now never moves, so after the first chunk's event no interval ever elapses.
        g_now = 5000;
        g_clockCalls = 0;
        RunToEnd(job);
        EXPECT_EQ(progress.Count(), 1u);
        EXPECT_EQ(g_clockCalls, 6) << "chunks 1, 2, 4, 8, 16 and 32 of 40";
    }
}

TEST(AsyncMd5Test, RunsAsAPoolJobWithProgressOnTheDispatcherThread)
{
    testsupport::TempDir dir;
    const std::string path = dir / "data.bin";
    testsupport::WriteFile(path, Pattern(40 * AsyncMd5::kBufferSize));

    // The service thread acts as dispatcher: the job's progress events and its finish notice are
    // delivered there.
    common::thread::Thread service;
    ASSERT_TRUE(service.CreateThread());
    common::thread::ThreadManager manager;
    // Allocated here and deleted only in the finish handler below.
    auto* job = new AsyncMd5(path, &service);
    ProgressLog* progress = nullptr;
    common::thread::JobNotifier jobDone(&service);
    platform::WaitHandle done(true);
    std::atomic<bool> doneOnService{false};
    std::string digest;
    // The log and the finish handler are set up on the service thread itself, before RunJob, so no
    // event can arrive before its listener is connected.
    ASSERT_TRUE(common::eventloop::PostAsyncCall(service, [&] {
        progress = new ProgressLog(*job);
        Connect(jobDone, [&](common::thread::JobFinishedEvent& finished) {
            doneOnService = platform::CurrentThreadId() == service.ThreadId();
            auto* md5 = static_cast<AsyncMd5*>(finished.job);
            // The digest is copied out before the job is deleted.
            digest = md5->Error() == 0 ? md5->DigestText() : "error";
            delete md5;
            done.Set();
        });
        EXPECT_TRUE(manager.RunJob(job, &jobDone));
    }));
    ASSERT_TRUE(done.Wait(10000));
    EXPECT_TRUE(doneOnService);
    EXPECT_EQ(digest, "aec546d69890e98849b78105cb83fb05");
    // The service thread is stopped first, so no handler can still be writing to the log while it
    // is read and then deleted.
    EXPECT_TRUE(service.HardStop());
    ASSERT_NE(progress, nullptr);
    EXPECT_GE(progress->Count(), 1u);
    for (uint32_t thread : progress->threads)
        EXPECT_EQ(thread, service.ThreadId());
    delete progress;
}

} // namespace
