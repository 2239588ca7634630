#pragma once

#include "libs/common/debug/LogSink.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace common::debug {

// Plain lines for a command-line tool: errors and warnings with the program
// name and the level in front, everything else as it is. Write is called on
// any thread that logs; the lock keeps lines whole.
class ConsoleSink : public LogSink
{
public:
    ConsoleSink(std::string program, std::FILE* stream);
    void Write(const LogSite& site, const char* channelName, int level, uint32_t threadId,
               const std::string& message) override;

private:
    std::mutex m_lock;
    std::FILE* m_stream;
};

} // namespace common::debug
