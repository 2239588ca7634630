#pragma once

#include "libs/common/debug/Log.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace common::debug {

// Base of every log sink. A sink links itself into the list of live sinks on
// construction and, on destruction, leaves that list and every channel slot.
class LogSink
{
public:
    explicit LogSink(std::string argument);
    virtual ~LogSink();
    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;

    // Called on the logging thread; implementations serialise their own output.
    virtual void Write(const LogSite& site, const char* channelName, int level, uint32_t threadId,
                       const std::string& message) = 0;

    const std::string& Argument() const { return m_argument; }

private:
    friend class LogSinkList;
    std::string m_argument;
    LogSink* m_prev = nullptr;
    LogSink* m_next = nullptr;
};

// The process-wide logging lock guarding the sink list and every attach/detach.
std::recursive_mutex& LoggingLock();

// A parsed channel spec: names separated by ',' or ';'. "ALL"/"all" selects
// every channel, "ALLBUT" every channel except the names listed.
class ChannelSpec
{
public:
    explicit ChannelSpec(std::string_view spec);
    bool Selects(std::string_view channelName) const;

private:
    std::set<std::string, std::less<>> m_names;
    bool m_inverted = false;
};

// Attaches the sink at `level` to every channel the spec selects.
void AttachSink(LogSink& sink, std::string_view channelSpec, int level);

// Attaches the sink to one channel; a channel whose four slots hold other
// sinks ignores it. The slot's level only ever rises.
void AttachSinkToChannel(LogSink& sink, LogChannel& channel, int level);

} // namespace common::debug
