/*
 * Checks how ConfigureLogging turns keys of the LOG section of a settings store into sinks and
 * per-channel levels. Each test writes keys such as "File.Info" or "Ring.Spec" through Set and
 * builds a LogConfiguration for the base name "prog". It then inspects which sinks the
 * configuration holds, at what level each channel's slot reaches them, and what reaches disk.
 * Settings live in a temporary folder, which is also where relative log paths land. A last test
 * covers ResolveLogPath on its own.
 */
#include "libs/common/debug/ConfigureLogging.h"

#include "libs/common/debug/DebugSink.h"
#include "libs/common/debug/FileSink.h"
#include "libs/common/debug/RingSink.h"
#include "libs/common/debug/StdErrSink.h"
#include "support/MemorySettings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <map>

// Two channels of the test's own, reachable as channels::CfgTestA and channels::CfgTestB and
// walked along with the other channels from FirstChannel.
QND_DEFINE_LOG_CHANNEL(CfgTestA)
QND_DEFINE_LOG_CHANNEL(CfgTestB)

namespace {

using namespace common::debug;
using testsupport::ReadFile;
using testsupport::TempDir;

// Returns the first sink of the configuration whose dynamic type is Sink, or null when there is
// none; the tests use it both to find a sink and to prove a kind is absent.
template <class Sink> Sink* Find(const LogConfiguration& config)
{
    for (const auto& sink : config.sinks)
        if (auto* found = dynamic_cast<Sink*>(sink.get()))
            return found;
    return nullptr;
}

// Level at which the channel passes records to the given sink, read from its slots; 0 means the
// sink is not attached to that channel at all.
int SlotLevel(const LogChannel& channel, const LogSink* sink)
{
    for (const LogSlot& slot : channel.slots)
        if (slot.sink == sink)
            return slot.level;
    return 0;
}

class ConfigureLoggingTest : public ::testing::Test
{
protected:
    TempDir dir;
    testsupport::MemorySettings settings{dir.Path()};

    // Every key is stored in the "LOG" section of the test's settings; the part before the dot
    // picks the sink and the part after it the level or option.
    void Set(const std::string& key, const std::string& value) { settings.SetString("LOG", key, value); }
};

// With no keys the configuration still holds one DebugSink, but every channel reaches it at level
// 0, so even an error on CfgTestA is reported as disabled.
TEST_F(ConfigureLoggingTest, EmptySectionMakesAnUnattachedDebuggerSinkOnly)
{
    const LogConfiguration config = ConfigureLogging(settings, "prog");
    ASSERT_EQ(config.sinks.size(), 1u);
    EXPECT_NE(Find<DebugSink>(config), nullptr);
    EXPECT_TRUE(config.error.empty());
    for (const LogChannel* c = FirstChannel(); c; c = c->next)
        EXPECT_EQ(SlotLevel(*c, config.sinks[0].get()), 0) << c->name;
    EXPECT_FALSE(QND_LOG_ENABLED(CfgTestA, LogError));
}

TEST_F(ConfigureLoggingTest, LevelsCombineAcrossKeys)
{
    Set("File.Info", "ALL");
    // Two keys for the same sink merge per channel: ALL gives every channel Info and the Debug key
    // raises CfgTestB alone, so "a debug" is dropped while "b debug" is written.
    Set("File.Debug", "CfgTestB");
    Set("File.Path", "combined.log");
    const LogConfiguration config = ConfigureLogging(settings, "prog");
    const FileSink* file = Find<FileSink>(config);
    ASSERT_NE(file, nullptr);
    // A relative File.Path is placed in the settings folder.
    EXPECT_EQ(file->Argument(), dir / "combined.log");
    EXPECT_EQ(SlotLevel(channels::CfgTestA, file), LogInfo);
    EXPECT_EQ(SlotLevel(channels::CfgTestB, file), LogDebug);
    EXPECT_EQ(Find<StdErrSink>(config), nullptr);
    EXPECT_EQ(Find<RingSink>(config), nullptr);

    QND_LOG(CfgTestA, LogInfo, "a info");
    QND_LOG(CfgTestA, LogDebug, "a debug");
    QND_LOG(CfgTestB, LogDebug, "b debug");
    const std::string text = ReadFile(dir / "combined.log");
    EXPECT_NE(text.find("CfgTestA: a info"), std::string::npos) << text;
    EXPECT_EQ(text.find("a debug"), std::string::npos) << text;
    EXPECT_NE(text.find("CfgTestB: b debug"), std::string::npos) << text;
}

TEST_F(ConfigureLoggingTest, AllButLeavesTheNamedChannelsOut)
{
    // ALLBUT leaves out the listed channels; "Other" names no defined channel and is accepted.
    Set("StdErr.Warning", "ALLBUT,CfgTestB,Other");
    const LogConfiguration config = ConfigureLogging(settings, "prog");
    const StdErrSink* sink = Find<StdErrSink>(config);
    ASSERT_NE(sink, nullptr);
    // With no StdErr.Colors key the sink uses "RYwc".
    EXPECT_EQ(sink->Argument(), "RYwc");
    EXPECT_EQ(SlotLevel(channels::CfgTestA, sink), LogWarning);
    EXPECT_EQ(SlotLevel(channels::CfgTestB, sink), 0);
    EXPECT_EQ(Find<FileSink>(config), nullptr);
}

TEST_F(ConfigureLoggingTest, DefaultFileNamesComeFromTheBaseName)
{
    Set("File.Error", "CfgTestA");
    Set("Ring.Error", "CfgTestA");
    Set("StdErr.Error", "CfgTestA");
    Set("StdErr.Colors", "GGGG");
    const LogConfiguration config = ConfigureLogging(settings, "prog");
    ASSERT_NE(Find<FileSink>(config), nullptr);
    ASSERT_NE(Find<RingSink>(config), nullptr);
    // Without a Path key the file and ring sinks take the base name with .log and .err in the
    // settings folder; the ring uses the default spec, which gives four rings.
    EXPECT_EQ(Find<FileSink>(config)->Argument(), dir / "prog.log");
    EXPECT_EQ(Find<RingSink>(config)->Argument(), dir / "prog.err");
    EXPECT_EQ(Find<StdErrSink>(config)->Argument(), "GGGG");
    EXPECT_EQ(Find<RingSink>(config)->Rings().size(), 4u);
}

TEST_F(ConfigureLoggingTest, EmptyPathsMakeNoFileSinks)
{
    Set("File.Error", "ALL");
    // An explicitly empty Path switches the sink off instead of falling back to the default name.
    Set("File.Path", "");
    Set("Ring.Error", "ALL");
    Set("Ring.Path", "");
    const LogConfiguration config = ConfigureLogging(settings, "prog");
    EXPECT_EQ(Find<FileSink>(config), nullptr);
    EXPECT_EQ(Find<RingSink>(config), nullptr);
}

TEST_F(ConfigureLoggingTest, InvalidRingSpecIsReportedAndTheRestConfigured)
{
    Set("File.Error", "ALL");
    Set("Ring.Error", "ALL");
    // "eight" is not a size, so the ring sink is dropped and the error names both the key and the
    // bad item, while the file sink is still built.
    Set("Ring.Spec", "Dialogs=eight,64");
    const LogConfiguration config = ConfigureLogging(settings, "prog");
    EXPECT_EQ(Find<RingSink>(config), nullptr);
    EXPECT_NE(Find<FileSink>(config), nullptr);
    EXPECT_NE(config.error.find("Ring.Spec"), std::string::npos) << config.error;
    EXPECT_NE(config.error.find("Dialogs=eight"), std::string::npos) << config.error;
}

TEST_F(ConfigureLoggingTest, SinksLeaveTheChannelsWithTheConfiguration)
{
    Set("File.Error", "CfgTestA");
    {
        // The sinks stay attached only while the configuration lives; leaving the scope detaches
        // them and brings CfgTestA's maxLevel back to 0.
        const LogConfiguration config = ConfigureLogging(settings, "prog");
        EXPECT_TRUE(QND_LOG_ENABLED(CfgTestA, LogError));
    }
    EXPECT_FALSE(QND_LOG_ENABLED(CfgTestA, LogError));
    EXPECT_EQ(channels::CfgTestA.maxLevel, 0);
}

TEST(ResolveLogPathTest, RelativePathsGoIntoTheLogDirectory)
{
    // Relative paths are joined to the directory without doubling a trailing slash; paths that
    // start with a slash, a backslash or a drive letter are kept as given.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/var/w", "x.log", "/var/w/x.log"},         {"/var/w/", "x.log", "/var/w/x.log"},
        {"/var/w", "sub/x.log", "/var/w/sub/x.log"}, {"/var/w", "/abs/x.log", "/abs/x.log"},
        {"/var/w", "\\abs\\x.log", "\\abs\\x.log"},  {"/var/w", "C:\\logs\\x.log", "C:\\logs\\x.log"},
        {"/var/w", "c:/x.log", "c:/x.log"},
    };
    for (const auto& [directory, path, expected] : cases)
        EXPECT_EQ(ResolveLogPath(directory, path), expected) << path;
}

} // namespace
