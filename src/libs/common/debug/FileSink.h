#pragma once

#include "libs/common/debug/LogSink.h"
#include "libs/common/debug/Now.h"

#include <cstdio>
#include <mutex>

namespace common::debug {

// Appends lines to a text file, opened on the first write. A file that cannot
// be opened drops the line; the next write tries again.
class FileSink : public LogSink
{
public:
    explicit FileSink(std::string path);
    ~FileSink() override;
    void Write(const LogSite& site, const char* channelName, int level, uint32_t threadId,
               const std::string& message) override;

    // The parts of Write, with the time given, for the exact line forms.
    static std::string StartLine(const Now& now);
    static std::string DayChangeLine(const Now& now);
    static std::string EntryLine(const Now& now, const LogSite& site, const char* channelName, int level,
                                 uint32_t threadId, const std::string& message);

    // Appends a finished line written at `now`: opens the file (with the start
    // line) when needed and puts the day-change line before the first line of a new day.
    void WriteLine(const Now& now, const std::string& line);

private:
    std::mutex m_lock;
    std::FILE* m_file = nullptr;
    int m_day = 0;
};

} // namespace common::debug
