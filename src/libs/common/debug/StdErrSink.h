#pragma once

#include "libs/common/debug/LogSink.h"

#include <cstdio>
#include <mutex>

namespace common::debug {

// Coloured lines on standard error: one colour letter per level, first for
// Error ("RYwc" by default).
class StdErrSink : public LogSink
{
public:
    explicit StdErrSink(std::string colors, std::FILE* stream = stderr);
    void Write(const LogSite& site, const char* channelName, int level, uint32_t threadId,
               const std::string& message) override;

    // The escape sequence of a colour letter; empty for "w" and unknown letters.
    static const char* Escape(char letter);

    // The colour letter for a level: its position in the colour text, "w" outside it.
    char ColorLetter(int level) const;

    std::string FormatLine(const LogSite& site, const char* channelName, int level, uint32_t threadId,
                           const std::string& message) const;

private:
    std::mutex m_lock;
    std::FILE* m_stream;
    bool m_console;
};

} // namespace common::debug
