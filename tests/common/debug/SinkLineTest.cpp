/*
 * Tests the line formats and file handling of DebugSink, StdErrSink and FileSink, and the Now time
 * value they stamp lines with. The static format functions get a fixed Now from At and a fixed
 * LogSite, so expected lines are exact; the Write paths are checked through a temporary stream or
 * file. FileSink writes a start line on its first write to the file and a day line before the
 * first record of each new day.
 */
#include "libs/common/debug/DebugSink.h"
#include "libs/common/debug/FileSink.h"
#include "libs/common/debug/Now.h"
#include "libs/common/debug/StdErrSink.h"
#include "platform/BuildInfo.h"
#include "support/TempDir.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace {

using namespace common::debug;
using testsupport::ReadFile;
using testsupport::TempDir;

const LogSite& Site()
{
    static const LogSite site("..\\..\\src\\libs\\common\\thread\\ThreadManager.cpp", 42,
                              "bool common::thread::ThreadManager::AddThread(int)");
    return site;
}

// Only day, hour and UTC offset vary; the offset is in minutes ahead of UTC, so 60 means +01:00.
Now At(int day, int hour, int utcOffset)
{
    Now now;
    now.year = 2026, now.month = 3, now.day = day, now.hour = hour;
    now.minute = 5, now.second = 9, now.millisecond = 7, now.utcOffset = utcOffset;
    return now;
}

TEST(NowTest, IsoTextWithOffsetOrZ)
{
    // An offset of 0 is written as Z; 345 minutes is 5 hours 45, so +05:45.
    const std::pair<int, const char*> cases[] = {
        {0, "2026-03-04T21:05:09.007Z"},
        {60, "2026-03-04T21:05:09.007+01:00"},
        {-300, "2026-03-04T21:05:09.007-05:00"},
        {345, "2026-03-04T21:05:09.007+05:45"},
    };
    for (const auto& [offset, text] : cases)
        EXPECT_EQ(At(4, 21, offset).Text(), text) << offset;
}

TEST(NowTest, TakeGivesThePresentLocalTime)
{
    const Now now = Now::Take();
    // Only plausible ranges are checked, since the real time differs on each run.
    EXPECT_GE(now.year, 2024);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12);
    EXPECT_TRUE(now.day >= 1 && now.day <= 31);
    EXPECT_TRUE(now.millisecond >= 0 && now.millisecond <= 999);
}

TEST(DebugSinkTest, LineCarriesTheFullSourcePath)
{
    // The debugger line keeps the path as given, puts the line number in parentheses, spells the
    // level, shows thread id 0x1a2b as bare hex and ends with CRLF; level 9 has no name and prints
    // "-".
    EXPECT_EQ(DebugSink::FormatLine(Site(), "ThreadManager", LogWarning, 0x1a2b, "Thread 5 started"),
              "..\\..\\src\\libs\\common\\thread\\ThreadManager.cpp(42) : Warning ThreadManager [1a2b]: "
              "Thread 5 started\r\n");
    EXPECT_EQ(DebugSink::FormatLine(Site(), "X", 9, 0xff, "m"),
              "..\\..\\src\\libs\\common\\thread\\ThreadManager.cpp(42) : - X [ff]: m\r\n");
}

TEST(StdErrSinkTest, ColouredLinesOnAPlainStream)
{
    struct Case
    {
        const char* colors;
        int level;
        const char* line;
    };
    // Each letter of the colour string belongs to one level, Error first: in "RYwc" errors are
    // bold red, warnings bold yellow, Info takes 'w', which has no escape, and Debug cyan. A
    // coloured line ends with a reset, while 'w', levels outside 1 to 4 and an empty string give
    // plain lines.
    const Case cases[] = {
        {"RYwc", LogError, "\033[31;1mThreadManager.cpp:42:E Tm [1a]: hello\033[0m\n"},
        {"RYwc", LogWarning, "\033[33;1mThreadManager.cpp:42:W Tm [1a]: hello\033[0m\n"},
        {"RYwc", LogInfo, "ThreadManager.cpp:42:I Tm [1a]: hello\n"},
        {"RYwc", LogDebug, "\033[36mThreadManager.cpp:42:D Tm [1a]: hello\033[0m\n"},
        {"RYwc", 0, "ThreadManager.cpp:42:- Tm [1a]: hello\n"},
        {"RYwc", 5, "ThreadManager.cpp:42:- Tm [1a]: hello\n"},
        {"Bg", LogError, "\033[34;1mThreadManager.cpp:42:E Tm [1a]: hello\033[0m\n"},
        {"Bg", LogWarning, "\033[32mThreadManager.cpp:42:W Tm [1a]: hello\033[0m\n"},
        {"Bg", LogInfo, "ThreadManager.cpp:42:I Tm [1a]: hello\n"},
        // An unknown letter switches no colour on but still resets.
        {"x", LogError, "ThreadManager.cpp:42:E Tm [1a]: hello\033[0m\n"},
        {"", LogError, "ThreadManager.cpp:42:E Tm [1a]: hello\n"},
    };
    for (const Case& c : cases) {
        // The sink writes to a temporary file, which is rewound and read back after the sink is
        // destroyed.
        std::FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        {
            StdErrSink sink(c.colors, stream);
            sink.Write(Site(), "Tm", c.level, 0x1a, "hello");
        }
        std::rewind(stream);
        char buffer[256] = {};
        const size_t n = std::fread(buffer, 1, sizeof buffer - 1, stream);
        std::fclose(stream);
        EXPECT_EQ(std::string(buffer, n), c.line) << c.colors << " level " << c.level;
    }
}

TEST(StdErrSinkTest, EscapeTable)
{
    // Upper-case letters give the bold form of a colour and lower-case the normal one; 'W' is bold
    // alone, while 'w' and unknown letters give an empty string.
    const std::pair<char, const char*> cases[] = {
        {'B', "\033[34;1m"}, {'C', "\033[36;1m"}, {'G', "\033[32;1m"}, {'M', "\033[35;1m"},
        {'R', "\033[31;1m"}, {'W', "\033[1m"},    {'Y', "\033[33;1m"}, {'b', "\033[34m"},
        {'c', "\033[36m"},   {'g', "\033[32m"},   {'m', "\033[35m"},   {'r', "\033[31m"},
        {'y', "\033[33m"},   {'w', ""},           {'q', ""},
    };
    for (const auto& [letter, escape] : cases)
        EXPECT_STREQ(StdErrSink::Escape(letter), escape) << letter;
}

TEST(FileSinkTest, LineForms)
{
    // The start line carries the full time with offset and the build version.
    EXPECT_EQ(FileSink::StartLine(At(4, 21, 60)),
              std::string("*** Starting at 2026-03-04T21:05:09.007+01:00, version=") + platform::kBuildVersion
                  + "\n");
    // The day line shows only the date and the offset: -330 minutes as -05:30, and 0 as +00:00
    // rather than Z.
    EXPECT_EQ(FileSink::DayChangeLine(At(5, 0, -330)), "*** It is now 2026-03-05 -05:30\n");
    EXPECT_EQ(FileSink::DayChangeLine(At(5, 0, 0)), "*** It is now 2026-03-05 +00:00\n");
    // The file line has the time without date, level letter, thread id in hex, base file name and
    // line, the channel, and the qualified function after "in".
    EXPECT_EQ(FileSink::EntryLine(At(4, 21, 60), Site(), "ThreadManager", LogError, 0xbeef, "Out of threads"),
              "[21:05:09.007] E [beef] ThreadManager.cpp:42:ThreadManager: Out of threads in "
              "common::thread::ThreadManager::AddThread\n");
}

TEST(FileSinkTest, StartLineOnOpenAndDayChangeBeforeTheFirstLineOfANewDay)
{
    TempDir dir;
    const std::string path = dir / "w.log";
    {
        // The start line comes before "one", and the day line only before "three", the first
        // record of day 5, not again before "four" on the same day.
        FileSink sink(path);
        sink.WriteLine(At(4, 22, 60), "one\n");
        sink.WriteLine(At(4, 23, 60), "two\n");
        sink.WriteLine(At(5, 0, 60), "three\n");
        sink.WriteLine(At(5, 1, 60), "four\n");
    }
    EXPECT_EQ(ReadFile(path), FileSink::StartLine(At(4, 22, 60))
                                  + "one\ntwo\n*** It is now 2026-03-05 +01:00\n" + "three\nfour\n");
}

TEST(FileSinkTest, AppendsToAnExistingFile)
{
    TempDir dir;
    const std::string path = dir / "w.log";
    // The existing text is kept and the start line follows it.
    testsupport::WriteFile(path, "earlier\n");
    {
        FileSink sink(path);
        sink.Write(Site(), "Tm", LogInfo, 1, "now");
    }
    const std::string text = ReadFile(path);
    EXPECT_EQ(text.rfind("earlier\n*** Starting at ", 0), 0u) << text;
    EXPECT_NE(text.find("] I [1] ThreadManager.cpp:42:Tm: now in common::thread::ThreadManager::AddThread\n"),
              std::string::npos)
        << text;
}

TEST(FileSinkTest, UnopenableFileDropsTheLineAndIsTriedAgain)
{
    TempDir dir;
    // later/ does not exist, so the first write fails and its line is lost; the sink opens the
    // file again on the next write once the folder is there, and the file then begins with the
    // start line.
    const std::string path = dir / "later/w.log";
    FileSink sink(path);
    sink.Write(Site(), "Tm", LogError, 1, "lost");
    testsupport::WriteFile(dir / "later/placeholder", "");
    sink.Write(Site(), "Tm", LogError, 1, "kept");
    const std::string text = ReadFile(path);
    EXPECT_EQ(text.rfind("*** Starting at ", 0), 0u) << text;
    EXPECT_EQ(text.find("lost"), std::string::npos);
    EXPECT_NE(text.find("Tm: kept in "), std::string::npos);
}

} // namespace
