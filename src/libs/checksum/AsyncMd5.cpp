/*
 * Computes a file's MD5 digest as a pool job, advanced one Step at a time. The first Step opens
 * the file and resets the context, and each Step reads one buffer into the digest. A zero-byte
 * read calls _Finish, which closes the file and stores the digest. Progress is posted only when
 * m_done passes m_nextReport, a threshold recomputed from the measured speed. A set cancel flag
 * ends the job at the next Step with the file closed.
 */
#include "libs/checksum/AsyncMd5.h"

#include "libs/checksum/ProgressMonitorEvent.h"
#include "libs/common/debug/Log.h"
#include "libs/common/thread/Thread.h"
#include "platform/LastError.h"
#include "platform/Ticks.h"

#include <algorithm>
#include <cstdio>
#include <memory>

QND_DEFINE_LOG_CHANNEL(AsyncMd5)

namespace melcoralib::core {

using namespace common::debug;

AsyncMd5::AsyncMd5(std::string path, common::thread::Thread* dispatcher)
    : m_progress(dispatcher), m_clock(&platform::TickCount), m_file(std::move(path))
{
    // This job reports its own failures on its own channel.
    m_file.SetLogErrors(false);
}

AsyncMd5::AsyncMd5(std::string path, common::thread::Thread* dispatcher, const Md5::Digest& digest,
                   uint64_t size)
    : AsyncMd5(std::move(path), dispatcher)
{
    m_known = true;
    // m_done takes the known size, so Done() and the single progress event report the whole file.
    m_done = size;
    std::copy(digest.begin(), digest.end(), m_digest);
}

AsyncMd5::~AsyncMd5()
{
    m_file.Close();
}

bool AsyncMd5::Cancel()
{
    m_cancelled.store(true, std::memory_order_release);
    return true;
}

bool AsyncMd5::Step()
{
    if (IsCancelled()) {
        m_file.Close();
        return false;
    }
    if (m_known) {
        // An empty file with a known digest posts no progress event.
        if (m_done > 0)
            m_progress.Post(std::make_unique<ProgressMonitorEvent>(m_done, m_rate));
        m_final = true;
        return false;
    }
    if (!m_file.IsOpen()) {
        if (!m_file.Open(common::file::File::kRead)) {
            m_error = m_file.LastError();
            QND_LOG(AsyncMd5, LogError, "Error opening file %s, code %i", m_file.Path(), m_error);
            return false;
        }
        if (!m_md5.Reset()) {
            m_error = platform::kErrorNotEnoughMemory;
            QND_LOG(AsyncMd5, LogError, "Error opening file %s, code %i", m_file.Path(), m_error);
            m_file.Close();
            return false;
        }
    }
    size_t got = 0;
    if (m_file.Read(m_buffer, kBufferSize, &got)) {
        if (got > 0) {
            m_done += got;
            // m_nextReport starts at 1, so the first chunk read triggers the first update.
            if (m_done >= m_nextReport)
                _ProgressUpdate();
            m_md5.Update(m_buffer, got);
            return true;
        }
    } else {
        m_error = m_file.LastError();
        QND_LOG(AsyncMd5, LogError, "Error reading file %s, code %i", m_file.Path(), m_error);
    }
    _Finish();
    return false;
}

void AsyncMd5::_Finish()
{
    m_file.Close();
    Md5::Digest digest;
    if (m_md5.Final(digest)) {
        std::copy(digest.begin(), digest.end(), m_digest);
        m_final = true;
    }
}

void AsyncMd5::_ProgressUpdate()
{
    const uint32_t now = m_clock();
    const int32_t elapsed = platform::TickDiff(now, m_lastTick);
    const uint64_t delta = m_done - m_lastDone;
    if (elapsed > 0) {
        // Example: 655350 bytes in 250 ms give a rate of 2621400 bytes per second and a next
        // report 500 * 655350 / 250 = 1310700 bytes further, about kInterval at that speed. When
        // no time has passed, nothing is posted and the threshold is set twice the last delta
        // ahead.
        m_nextReport = m_done + uint64_t{m_interval} * delta / static_cast<uint64_t>(elapsed);
        m_rate = static_cast<uint32_t>(delta * 1000u / static_cast<uint64_t>(elapsed));
        m_progress.Post(std::make_unique<ProgressMonitorEvent>(m_done, m_rate));
    } else {
        m_nextReport = m_done + 2 * delta;
    }
    m_lastDone = m_done;
    m_lastTick = now;
}

const char* AsyncMd5::DigestText()
{
    if (m_digestText[0] == '\0') {
        // Built once and cached. Each snprintf writes two digits and a terminator, which the next
        // pair overwrites.
        for (size_t i = 0; i < kDigestSize; ++i)
            std::snprintf(m_digestText + 2 * i, 3, "%02x", m_digest[i]);
    }
    return m_digestText;
}

} // namespace melcoralib::core
