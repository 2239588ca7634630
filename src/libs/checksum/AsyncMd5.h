#pragma once

#include "libs/checksum/Md5.h"
#include "libs/common/eventloop/Notifier.h"
#include "libs/common/file/File.h"
#include "libs/common/thread/IJob.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace common::thread {
class Thread;
}

namespace melcoralib::core {

class ProgressMonitorEvent;

// The MD5 digest of one file as a pool job: one read per Step, so that the
// job can be cancelled between chunks, and ProgressMonitorEvents about twice
// a second, throttled by a byte threshold that adapts to the measured speed
// instead of asking the clock on every chunk.
//
// Threads: construction, connecting to ProgressNotifier and the results
// (Error, Digest, DigestText) on the owner's thread, the results only after
// the JobFinishedEvent; Step on the pool thread; Cancel from any thread.
// Progress events reach their listeners on the dispatcher given at
// construction (or on the pool thread when it is null).
//
// A file whose digest was computed while it was written needs no reading:
// made with that digest, the job ends at its first Step with it, after one
// progress event for the whole file.
class AsyncMd5 : public common::thread::IJob
{
public:
    static constexpr uint32_t kKind = 1024;
    static constexpr size_t kBufferSize = 0xFFFF;
    static constexpr uint32_t kInterval = 500; // aimed-for milliseconds between progress events
    static constexpr size_t kDigestSize = Md5::kDigestSize;

    using Clock = uint32_t (*)();

    AsyncMd5(std::string path, common::thread::Thread* dispatcher);
    // The digest of the file's `size` bytes is known already.
    AsyncMd5(std::string path, common::thread::Thread* dispatcher, const Md5::Digest& digest, uint64_t size);
    ~AsyncMd5() override;
    AsyncMd5(const AsyncMd5&) = delete;
    AsyncMd5& operator=(const AsyncMd5&) = delete;

    bool Step() override;
    // The job stops by itself at its next Step.
    bool Cancel() override;
    bool IsCancelled() const override { return m_cancelled.load(std::memory_order_acquire); }
    uint32_t Kind() const override { return kKind; }

    common::eventloop::NotifierOf<ProgressMonitorEvent>& ProgressNotifier() { return m_progress; }

    // System error of a failed open or read (Windows numbering); 0 when none.
    uint32_t Error() const { return m_error; }
    // Valid when the job finished without error and without being cancelled.
    const unsigned char* Digest() const { return m_digest; }
    // The digest as 32 lower-case hexadecimal digits.
    const char* DigestText();
    bool IsFinal() const { return m_final; }
    uint64_t Done() const { return m_done; }
    const std::string& Path() const { return m_file.Path(); }

    // Replaces the millisecond tick source of the progress throttle.
    void SetClock(Clock clock) { m_clock = clock; }

private:
    void _ProgressUpdate();
    void _Finish();

    // progress monitor
    uint64_t m_done = 0;
    uint64_t m_nextReport = 1;
    uint64_t m_lastDone = 0;
    uint32_t m_lastTick = 0;
    uint32_t m_interval = kInterval;
    uint32_t m_rate = 0;
    common::eventloop::NotifierOf<ProgressMonitorEvent> m_progress;
    Clock m_clock;

    // MD5 context
    Md5 m_md5;
    bool m_known = false; // m_digest is given, for m_done bytes
    unsigned char m_digest[kDigestSize] = {};
    char m_digestText[2 * kDigestSize + 1] = {};
    bool m_final = false;

    common::file::File m_file;
    unsigned char m_buffer[kBufferSize];
    std::atomic<bool> m_cancelled{false};
    uint32_t m_error = 0;
};

} // namespace melcoralib::core
