/*
 * Collects log output for tests: the constructor attaches the sink to the channels in channelSpec
 * at the given level, Write appends each entry under m_lock, and the readers copy or filter the
 * list under the same lock, so they may run while other threads log.
 */
#include "support/CaptureSink.h"

namespace testsupport {

CaptureSink::CaptureSink(const std::string& channelSpec, int level) : LogSink("capture")
{
    common::debug::AttachSink(*this, channelSpec, level);
}

void CaptureSink::Write(const common::debug::LogSite& site, const char* channelName, int level, uint32_t,
                        const std::string& message)
{
    std::lock_guard lock(m_lock);
    m_entries.push_back({channelName, level, message, site.function});
}

std::vector<CaptureSink::Entry> CaptureSink::Entries() const
{
    std::lock_guard lock(m_lock);
    return m_entries;
}

std::vector<std::string> CaptureSink::Messages(const std::string& channel, int level) const
{
    std::lock_guard lock(m_lock);
    std::vector<std::string> messages;
    for (const Entry& e : m_entries)
        if (e.channel == channel && (level == 0 || e.level == level))
            messages.push_back(e.message);
    return messages;
}

void CaptureSink::Clear()
{
    std::lock_guard lock(m_lock);
    m_entries.clear();
}

} // namespace testsupport
