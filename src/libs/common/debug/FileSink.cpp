/*
 * Appends log lines to the file named by the sink's argument. WriteLine opens the file lazily,
 * writes a start line once per open, and inserts a day-change line when the day of the month
 * differs from the last one written; every line is flushed. All file access happens under m_lock.
 */
#include "libs/common/debug/FileSink.h"

#include "platform/BuildInfo.h"
#include "platform/Paths.h"

#include <boost/format.hpp>

namespace common::debug {

FileSink::FileSink(std::string path) : LogSink(std::move(path)) {}

FileSink::~FileSink()
{
    std::lock_guard lock(m_lock);
    if (m_file)
        std::fclose(m_file);
}

std::string FileSink::StartLine(const Now& now)
{
    return (boost::format("*** Starting at %s, version=%s\n") % now.Text() % platform::kBuildVersion).str();
}

std::string FileSink::DayChangeLine(const Now& now)
{
    return (boost::format("*** It is now %04d-%02d-%02d %s\n") % now.year % now.month % now.day
            % now.OffsetText())
        .str();
}

std::string FileSink::EntryLine(const Now& now, const LogSite& site, const char* channelName, int level,
                                uint32_t threadId, const std::string& message)
{
    return (boost::format("[%02d:%02d:%02d.%03d] %c [%x] %s:%d:%s: %s in %s\n") % now.hour % now.minute
            % now.second % now.millisecond % LevelLetter(level) % threadId % site.baseName % site.line
            % channelName % message % site.function)
        .str();
}

void FileSink::Write(const LogSite& site, const char* channelName, int level, uint32_t threadId,
                     const std::string& message)
{
    // The time is taken once and used both for the line's stamp and for the day check.
    const Now now = Now::Take();
    WriteLine(now, EntryLine(now, site, channelName, level, threadId, message));
}

void FileSink::WriteLine(const Now& now, const std::string& line)
{
    std::lock_guard lock(m_lock);
    if (!m_file) {
        // The file is opened in append mode, so existing content is kept.
        m_file = std::fopen(platform::ToSystemPath(Argument()).c_str(), "ae");
        if (!m_file)
            return;
        const std::string start = StartLine(now);
        std::fwrite(start.data(), 1, start.size(), m_file);
        // Setting the day on open keeps a day-change line from following the start line
        // immediately.
        m_day = now.day;
    }
    if (now.day != m_day) {
        const std::string change = DayChangeLine(now);
        std::fwrite(change.data(), 1, change.size(), m_file);
        m_day = now.day;
    }
    std::fwrite(line.data(), 1, line.size(), m_file);
    std::fflush(m_file);
}

} // namespace common::debug
