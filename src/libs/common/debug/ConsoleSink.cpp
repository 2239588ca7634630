/*
 * Writes each message as one line to a stdio stream, prefixing errors and warnings with the
 * program name.
 */
#include "libs/common/debug/ConsoleSink.h"

namespace common::debug {

ConsoleSink::ConsoleSink(std::string program, std::FILE* stream)
    : LogSink(std::move(program)), m_stream(stream)
{}

void ConsoleSink::Write(const LogSite&, const char*, int level, uint32_t, const std::string& message)
{
    std::string line;
    if (level == LogError)
        line = Argument() + ": error: ";
    else if (level == LogWarning)
        line = Argument() + ": warning: ";
    // Info and Debug messages get no prefix.
    line += message + "\n";
    std::lock_guard lock(m_lock);
    std::fwrite(line.data(), 1, line.size(), m_stream);
    // Flushing after every line puts messages out at once and keeps them in order with the tool's
    // other output.
    std::fflush(m_stream);
}

} // namespace common::debug
