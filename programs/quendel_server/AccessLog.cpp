/*
 * Formats access log lines and hands them to a background thread that writes them to a stream.
 * Write queues a line under the mutex, or counts it as dropped when the queue is full. The thread
 * swaps out the whole queue, writes that batch without holding the lock, reports the drop count
 * and flushes. The destructor sets the stopping flag and joins, and the thread writes whatever is
 * still queued before it returns.
 */
#include "quendel_server/AccessLog.h"

#include "quendel_server/HttpDate.h"

namespace quendelserver {

namespace {

// Turns each byte below 0x20 or at or above 0x7f, and each quote or backslash, into four
// characters \xHH: a tab becomes \x09. The reserve fits the common case where nothing needs
// escaping.
std::string Escaped(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            escaped += hex;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

std::string AccessLine(const AccessRecord& record)
{
    // The duration becomes fractional seconds: 250 ms prints as 0.250.
    const double seconds = std::chrono::duration<double>(record.took).count();
    char tail[96];
    // The tail begins with the quote that closes the request line.
    std::snprintf(tail, sizeof tail, "\" %d %llu %.3f", record.status,
                  static_cast<unsigned long long>(record.bytes), seconds);
    // A request line that was never read is logged as a bare "-".
    return record.address + " - - [" + FormatLogTime(std::chrono::system_clock::to_time_t(record.received))
           + "] \"" + (record.requestLine.empty() ? "-" : Escaped(record.requestLine)) + tail;
}

// m_thread is declared last, so the thread starts only after every other field has been
// initialized.
AccessLogWriter::AccessLogWriter(std::FILE* stream, size_t queueLimit)
    : m_stream(stream), m_queueLimit(queueLimit), m_thread([this] { _Run(); })
{}

AccessLogWriter::~AccessLogWriter()
{
    {
        // The flag is set under the lock, so the waiting thread cannot miss it between checking
        // its predicate and sleeping. The join then waits until the queue has been written out.
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void AccessLogWriter::Write(std::string line)
{
    bool first = false;
    {
        std::lock_guard guard(m_lock);
        // A full queue drops the line and counts it, so the caller is never blocked.
        if (m_lines.size() >= m_queueLimit) {
            ++m_dropped;
            return;
        }
        first = m_lines.empty();
        m_lines.push_back(std::move(line));
    }
    // The writer takes every waiting line at once: only the first needs to wake it.
    if (first)
        m_wake.notify_one();
}

void AccessLogWriter::_Run()
{
    std::unique_lock guard(m_lock);
    for (;;) {
        // The predicate also guards against spurious wakeups.
        m_wake.wait(guard, [this] { return m_stopping || !m_lines.empty(); });
        // The thread returns only when stopping and the queue is empty, so lines queued before
        // destruction are still written.
        if (m_lines.empty() && m_stopping)
            return;
        // Swapping takes the whole batch, so Write can keep queueing while this thread does slow
        // I/O with the lock released.
        std::deque<std::string> lines;
        lines.swap(m_lines);
        // The drop count is taken with the batch and reset, so each drop is reported once.
        const uint64_t dropped = m_dropped;
        m_dropped = 0;
        guard.unlock();
        for (const std::string& line : lines) {
            std::fputs(line.c_str(), m_stream);
            std::fputc('\n', m_stream);
        }
        if (dropped > 0)
            std::fprintf(m_stream, "(%llu access log lines dropped: the log was not written fast enough)\n",
                         static_cast<unsigned long long>(dropped));
        std::fflush(m_stream);
        // The lock is taken again before the next wait.
        guard.lock();
    }
}

} // namespace quendelserver
