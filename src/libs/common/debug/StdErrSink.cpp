/*
 * Formats log records as single coloured lines and writes them to a stream. A level picks a letter
 * from the colour text held as the sink argument, the letter picks an escape sequence, and each
 * line is built completely before a short locked write and flush, so concurrent threads do not
 * interleave within a line.
 */
#include "libs/common/debug/StdErrSink.h"

#include "platform/DebugOutput.h"

#include <boost/format.hpp>

namespace common::debug {

// Terminal detection applies only to stderr; any other stream is treated as plain.
StdErrSink::StdErrSink(std::string colors, std::FILE* stream)
    : LogSink(std::move(colors)), m_stream(stream),
      m_console(stream == stderr && platform::StdErrIsTerminal())
{}

const char* StdErrSink::Escape(char letter)
{
    switch (letter) {
    case 'B':
        return "\033[34;1m";
    case 'C':
        return "\033[36;1m";
    case 'G':
        return "\033[32;1m";
    case 'M':
        return "\033[35;1m";
    case 'R':
        return "\033[31;1m";
    case 'W':
        return "\033[1m";
    case 'Y':
        return "\033[33;1m";
    case 'b':
        return "\033[34m";
    case 'c':
        return "\033[36m";
    case 'g':
        return "\033[32m";
    case 'm':
        return "\033[35m";
    case 'r':
        return "\033[31m";
    case 'y':
        return "\033[33m";
    default:
        return "";
    }
}

// Level 1 maps to the first letter; e.g. with "RYwc", level 2 gives 'Y' while levels 0 and 5 give
// 'w'.
char StdErrSink::ColorLetter(int level) const
{
    const std::string& colors = Argument();
    if (level < 1 || static_cast<size_t>(level) > colors.size())
        return 'w';
    return colors[static_cast<size_t>(level) - 1];
}

std::string StdErrSink::FormatLine(const LogSite& site, const char* channelName, int level, uint32_t threadId,
                                   const std::string& message) const
{
    const char letter = ColorLetter(level);
    const char* escape = Escape(letter);
    // A terminal always gets its attributes restored; a plain stream gets the
    // reset for every letter but the default "w" (also used outside the colour text).
    const char* reset = (m_console || letter != 'w') ? "\033[0m" : "";
    // Unknown letters get no escape, but on a plain stream they still get the reset, since only
    // 'w' skips it.
    return (boost::format("%s%s:%d:%c %s [%x]: %s%s\n") % escape % site.baseName % site.line
            % LevelLetter(level) % channelName % threadId % message % reset)
        .str();
}

void StdErrSink::Write(const LogSite& site, const char* channelName, int level, uint32_t threadId,
                       const std::string& message)
{
    // Formatting happens before the lock is taken, keeping the locked part to the write and flush.
    const std::string line = FormatLine(site, channelName, level, threadId, message);
    std::lock_guard lock(m_lock);
    std::fwrite(line.data(), 1, line.size(), m_stream);
    std::fflush(m_stream);
}

} // namespace common::debug
