#pragma once

#include "libs/common/debug/LogSink.h"

namespace common::debug {

// Writes "path(line) : Level Channel [tid]: message" to the debugger output,
// with the full source path so that development tools can jump to the line.
class DebugSink : public LogSink
{
public:
    DebugSink();
    void Write(const LogSite& site, const char* channelName, int level, uint32_t threadId,
               const std::string& message) override;

    static std::string FormatLine(const LogSite& site, const char* channelName, int level, uint32_t threadId,
                                  const std::string& message);
};

} // namespace common::debug
