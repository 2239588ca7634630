#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace quendelserver {

// One answered request as an access log line records it.
struct AccessRecord
{
    std::string address;     // the client's
    std::string requestLine; // "GET /files/x HTTP/1.1"; empty when none was read
    int status = 0;
    uint64_t bytes = 0; // of the body, as far as it went out
    std::chrono::system_clock::time_point received;
    std::chrono::steady_clock::duration took{};
};

// The line in the common log format of web servers, with the seconds the
// answer took after it: 127.0.0.1 - - [06/Nov/1994:08:49:37 +0000] "GET / HTTP/1.1" 200 512 0.001
// Quotes, backslashes and control bytes of the request come out as \xHH, so
// that no client can write lines of its own into the log.
std::string AccessLine(const AccessRecord& record);

// Writes access log lines to a stream from a thread of its own, so that a
// stream that is slow or not read (a full pipe) never holds up an answer.
// When more than `queueLimit` lines wait, further ones are dropped and
// counted, and a line says how many.
//
// Threads: Write from any thread.
class AccessLogWriter
{
public:
    explicit AccessLogWriter(std::FILE* stream, size_t queueLimit = 10000);
    ~AccessLogWriter();
    AccessLogWriter(const AccessLogWriter&) = delete;
    AccessLogWriter& operator=(const AccessLogWriter&) = delete;

    void Write(std::string line);

private:
    void _Run();

    std::FILE* const m_stream;
    const size_t m_queueLimit;
    std::mutex m_lock; // guards the fields below
    std::condition_variable m_wake;
    std::deque<std::string> m_lines;
    uint64_t m_dropped = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace quendelserver
