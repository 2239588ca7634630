#pragma once

#include "libs/common/debug/LogSink.h"

#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// A log sink that keeps what it receives, attached to the named channels for
// as long as it lives.
class CaptureSink : public common::debug::LogSink
{
public:
    struct Entry
    {
        std::string channel;
        int level;
        std::string message;
        std::string function;
    };

    explicit CaptureSink(const std::string& channelSpec = "ALL", int level = common::debug::LogDebug);
    void Write(const common::debug::LogSite& site, const char* channelName, int level, uint32_t threadId,
               const std::string& message) override;

    std::vector<Entry> Entries() const;
    // Messages of one channel at one level (0 = any level).
    std::vector<std::string> Messages(const std::string& channel, int level = 0) const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::vector<Entry> m_entries;
};

} // namespace testsupport
