/*
 * Sends each message to the platform's debugger output.
 */
#include "libs/common/debug/DebugSink.h"

#include "platform/DebugOutput.h"

#include <boost/format.hpp>

namespace common::debug {

// This sink takes an empty argument.
DebugSink::DebugSink() : LogSink(std::string()) {}

std::string DebugSink::FormatLine(const LogSite& site, const char* channelName, int level, uint32_t threadId,
                                  const std::string& message)
{
    // The thread id is printed in hexadecimal, and the line ends with "\r\n".
    return (boost::format("%s(%d) : %s %s [%x]: %s\r\n") % site.path % site.line % LevelName(level)
            % channelName % threadId % message)
        .str();
}

void DebugSink::Write(const LogSite& site, const char* channelName, int level, uint32_t threadId,
                      const std::string& message)
{
    platform::OutputDebugString(FormatLine(site, channelName, level, threadId, message));
}

} // namespace common::debug
