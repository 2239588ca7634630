/*
 * Tests the logging core: the QND_LOG macros, channel slots and the text helpers used to build
 * lines. A record goes only to sinks attached to its channel at or above its level. Channels keep
 * their sinks in a fixed set of slots with a cached maxLevel that the macros check first.
 * CountingSink and the support CaptureSink are attached to channels defined here, and destroying a
 * sink detaches it, which is how the tests put the channels back.
 */
#include "libs/common/debug/Log.h"

#include "libs/common/debug/LogValues.h"
#include "support/CaptureSink.h"

#include <gtest/gtest.h>

QND_DEFINE_LOG_CHANNEL(LogTestChannel)
QND_DEFINE_LOG_CHANNEL(LogTestOther)

namespace {

using namespace common::debug;
using testsupport::CaptureSink;

// Counts Write calls and ignores their content; it registers with LogSink under the name "count".
class CountingSink : public LogSink
{
public:
    CountingSink() : LogSink("count") {}
    void Write(const LogSite&, const char*, int, uint32_t, const std::string&) override { ++writes; }
    int writes = 0;
};

TEST(LogTest, DisabledChannelFormatsNothing)
{
    int evaluated = 0;
    // The lambda counts its calls, so a zero afterwards shows the macro skipped its arguments
    // because no sink listens on the channel.
    auto argument = [&] { return ++evaluated; };
    QND_LOG(LogTestChannel, LogError, "value %d", argument());
    EXPECT_EQ(evaluated, 0);
    EXPECT_EQ(channels::LogTestChannel.maxLevel, 0);
}

TEST(LogTest, MessageIsComposedFromPrintfFormat)
{
    CaptureSink sink("LogTestChannel", LogInfo);
    // %s accepts a std::string; the Debug record falls below the Info level the capture sink was
    // attached at and is not kept.
    QND_LOG(LogTestChannel, LogInfo, "Failed to open \"%s\" mode=%d, errno=%d", std::string("a.txt"), 1, 2);
    QND_LOG(LogTestChannel, LogDebug, "below the level");
    // Width, precision and case follow printf: 0x1a as %04X gives 001A, and %.3s keeps abc.
    QND_LOG(LogTestChannel, LogWarning, "%04X|%.3s|%u|%i", 0x1a, "abcdef", 7u, -3);
    const auto messages = sink.Messages("LogTestChannel");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Failed to open \"a.txt\" mode=1, errno=2");
    EXPECT_EQ(messages[1], "001A|abc|7|-3");
}

TEST(LogTest, WrongArgumentCountIsReportedInTheLineNotThrown)
{
    CaptureSink sink("LogTestChannel", LogInfo);
    // One argument for two %d: the line still appears and keeps the format text, with no
    // exception.
    QND_LOG(LogTestChannel, LogInfo, "two %d %d", 1);
    const auto messages = sink.Messages("LogTestChannel");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("two %d %d"), std::string::npos);
}

TEST(LogTest, FunctionNameIsQualifiedWithoutSignature)
{
    // Return type, parameters, const and a "[with ...]" suffix are stripped, while template
    // arguments in the class name and operator() survive.
    const std::pair<const char*, const char*> cases[] = {
        {"bool common::thread::ThreadManager::AddThread(common::thread::Thread*)",
         "common::thread::ThreadManager::AddThread"},
        {"void f()", "f"},
        {"std::map<int, int> ns::C<int, 2>::Get(int) const", "ns::C<int, 2>::Get"},
        {"virtual void ns::X::operator()(int)", "ns::X::operator()"},
        {"T ns::Max(T, T) [with T = int]", "ns::Max"},
        {"const char* ns::Name()", "ns::Name"},
    };
    for (const auto& [pretty, expected] : cases)
        EXPECT_EQ(QualifiedFunctionName(pretty), expected) << pretty;
}

TEST(LogTest, LevelNamesAndLetters)
{
    // Levels 1 to 4 have names and letters; 0 and 5 fall outside and give "-".
    const std::tuple<int, const char*, char> cases[] = {
        {1, "Error", 'E'}, {2, "Warning", 'W'}, {3, "Info", 'I'},
        {4, "Debug", 'D'}, {0, "-", '-'},       {5, "-", '-'},
    };
    for (const auto& [level, name, letter] : cases) {
        EXPECT_STREQ(LevelName(level), name);
        EXPECT_EQ(LevelLetter(level), letter);
    }
}

TEST(LogTest, ChannelSpecs)
{
    struct Case
    {
        const char* spec;
        const char* channel;
        bool selected;
    };
    // ALL matches in any case, items split at commas or semicolons, empty items are skipped, and
    // ALLBUT first selects all but the listed names; the last two cases expect ALLBUT after a
    // name, or ALL anywhere, to select an unlisted channel.
    const Case cases[] = {
        {"", "Sqlite", false},
        {"ALL", "Sqlite", true},
        {"all", "Sqlite", true},
        {"Sqlite,PackageDb", "PackageDb", true},
        {"Sqlite;PackageDb", "File", false},
        {"ALLBUT,Sqlite,PackageDb", "Sqlite", false},
        {"ALLBUT,Sqlite,PackageDb", "PackageDb", false},
        {"ALLBUT,Sqlite,PackageDb", "File", true},
        {"Sqlite,ALLBUT", "File", true},
        {",,;Sqlite,", "Sqlite", true},
        {"Sqlite,ALL", "File", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChannelSpec(c.spec).Selects(c.channel), c.selected) << c.spec << " / " << c.channel;
}

TEST(LogTest, FifthSinkIsIgnoredAndDetachKeepsSlotsPacked)
{
    // A channel holds four slots; the fifth attach is ignored, so maxLevel stays at Warning though
    // e asked for Debug, and e gets no writes.
    CountingSink a, b, c, d;
    LogChannel& ch = channels::LogTestOther;
    for (CountingSink* s : {&a, &b, &c, &d})
        AttachSinkToChannel(*s, ch, LogWarning);
    {
        CountingSink e;
        AttachSinkToChannel(e, ch, LogDebug);
        EXPECT_EQ(ch.maxLevel, LogWarning);
        QND_LOG(LogTestOther, LogWarning, "x");
        EXPECT_EQ(e.writes, 0);
    }
    // Each of the four attached sinks received the single warning.
    EXPECT_EQ(a.writes + b.writes + c.writes + d.writes, 4);
    {
        auto* first = new CountingSink();
        AttachSinkToChannel(*first, channels::LogTestChannel, LogDebug);
        CountingSink second;
        AttachSinkToChannel(second, channels::LogTestChannel, LogInfo);
        // Deleting the first sink detaches it and moves second into slot 0, leaving slot 1 empty;
        // maxLevel is recomputed from the remaining Info.
        delete first;
        EXPECT_EQ(channels::LogTestChannel.slots[0].sink, &second);
        EXPECT_EQ(channels::LogTestChannel.slots[1].sink, nullptr);
        EXPECT_EQ(channels::LogTestChannel.maxLevel, LogInfo);
        QND_LOG(LogTestChannel, LogInfo, "still heard");
        EXPECT_EQ(second.writes, 1);
    }
    // second has gone out of scope, so no sink remains on the channel.
    EXPECT_EQ(channels::LogTestChannel.maxLevel, 0);
}

TEST(LogTest, SlotLevelOnlyRises)
{
    CountingSink sink;
    AttachSinkToChannel(sink, channels::LogTestOther, LogDebug);
    // Attaching a sink that already has a slot adds none; the lower Error level leaves its Debug
    // level in place.
    AttachSinkToChannel(sink, channels::LogTestOther, LogError);
    EXPECT_EQ(channels::LogTestOther.slots[0].level, LogDebug);
    EXPECT_EQ(channels::LogTestOther.slots[1].sink, nullptr);
}

TEST(LogTest, LogValuesQuotesAndEscapes)
{
    CaptureSink sink("LogTestChannel", LogInfo);
    const int errorCode = 19;
    const char* message = "constraint \"x\"\tfailed\n\x01";
    const char* nothing = nullptr;
    std::string sql = "insert into t(a, b) values(1, 2)";
    // Each value is labelled with its argument text: strings are quoted and escaped, a null char
    // pointer shows as (null), and an expression such as std::max(1, 2) keeps its text with the
    // result 2.
    QND_LOG_VALUES(LogTestChannel, LogInfo, errorCode, message, nothing, sql, std::max(1, 2));
    const auto messages = sink.Messages("LogTestChannel");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              "errorCode = 19, message = \"constraint \\\"x\\\"\\tfailed\\n\\001\", nothing = (null), "
              "sql = \"insert into t(a, b) values(1, 2)\", std::max(1, 2) = 2");
}

TEST(LogTest, QuotedTextEscapesEveryControlCharacter)
{
    // Named control characters get their C escape, other control bytes such as 0, 0x1b and 0x7f
    // become three-digit octal, quotes and backslash are escaped, and UTF-8 bytes pass unchanged.
    const std::pair<std::string, const char*> cases[] = {
        {"\a\b\t\n\v\f\r", "\"\\a\\b\\t\\n\\v\\f\\r\""},
        {"'\"\\", "\"\\'\\\"\\\\\""},
        {std::string("\0\x1b\x7f", 3), "\"\\000\\033\\177\""},
        {"P\xC5\x99\xC3\xADli\xC5\xA1 ?", "\"P\xC5\x99\xC3\xADli\xC5\xA1 ?\""},
        {"", "\"\""},
    };
    for (const auto& [text, quoted] : cases)
        EXPECT_EQ(QuoteValue(std::string_view(text)), quoted);
    EXPECT_EQ(QuoteValue(static_cast<const char*>(nullptr)), "(null)");
    // A bool prints as 1.
    EXPECT_EQ(FormatValues("flag, count", true, -3), "flag = 1, count = -3");
}

TEST(LogTest, ArgumentListSplitsOnlyAtTopLevelCommas)
{
    // Commas inside parentheses, brackets, braces and quotes do not split, and spaces around items
    // are trimmed.
    const auto items = SplitArgumentList("a,  f(b, c), \"x,y\", m[1,2], {3, 4}, 'q'");
    const std::vector<std::string> expected = {"a", "f(b, c)", "\"x,y\"", "m[1,2]", "{3, 4}", "'q'"};
    EXPECT_EQ(items, expected);
}

} // namespace
