#pragma once

// The logging statement. Each module owns one named channel; a statement on a
// channel nobody listens to costs two integer comparisons and nothing else.
//
//   QND_DEFINE_LOG_CHANNEL(PackageDb);          // once, in the module's .cpp
//   QND_LOG(PackageDb, LogError, "Failed to open %s", path);
//   QND_LOG_VALUES(Sqlite, LogInfo, errorCode, db, message, sql);

#include <boost/format.hpp>
#include <cstdint>
#include <string>
#include <string_view>

namespace common::debug {

enum LogLevel : int
{
    LogError = 1,
    LogWarning = 2,
    LogInfo = 3,
    LogDebug = 4,
};

inline constexpr int kSinkSlots = 4;

class LogSink;

struct LogSlot
{
    LogSink* sink = nullptr;
    int level = 0;
};

// One per module, defined at namespace scope; links itself into the global
// list during static initialisation and lives until the process ends.
struct LogChannel
{
    explicit LogChannel(const char* channelName);
    LogChannel(const LogChannel&) = delete;
    LogChannel& operator=(const LogChannel&) = delete;

    bool Wants(int level) const { return maxLevel >= level && slots[0].sink != nullptr; }

    const char* const name;
    int maxLevel = 0;
    LogSlot slots[kSinkSlots];
    LogChannel* next = nullptr;
};

// Head of the list of every channel of the program.
LogChannel* FirstChannel();
LogChannel* FindChannel(std::string_view name);

// Where a statement sits; filled on the statement's first execution.
struct LogSite
{
    LogSite(const char* sourcePath, int sourceLine, const char* prettyFunction);

    std::string path;
    std::string baseName;
    int line;
    std::string function;
};

// "Error", "Warning", "Info", "Debug", or "-" for any other level.
const char* LevelName(int level);
char LevelLetter(int level);

// "ns::Class::Method" from a compiler's decorated function signature.
std::string QualifiedFunctionName(std::string_view prettyFunction);

// Hands a finished message to every slot of the channel that wants its level.
void EmitMessage(const LogSite& site, const LogChannel& channel, int level, const std::string& message);

// A statement's call site and its format, parsed once and copied per message.
class LogStatement
{
public:
    LogStatement(const char* path, int line, const char* function, const char* format);

    template <class... Args> void Emit(const LogChannel& channel, int level, const Args&... args) const
    {
        EmitMessage(m_site, channel, level, Compose(args...));
    }

    const LogSite& Site() const { return m_site; }

private:
    template <class... Args> std::string Compose(const Args&... args) const
    {
        if (!m_parsed)
            return FormatFailure("unparsable format");
        try {
            boost::format f(m_format);
            if constexpr (sizeof...(Args) > 0)
                (f % ... % args);
            return f.str();
        } catch (const std::exception& e) {
            return FormatFailure(e.what());
        }
    }
    std::string FormatFailure(const char* why) const;

    LogSite m_site;
    std::string m_text;
    boost::format m_format;
    bool m_parsed = false;
};

} // namespace common::debug

#define QND_DECLARE_LOG_CHANNEL(Name)                                                                        \
    namespace common::debug::channels {                                                                      \
    extern ::common::debug::LogChannel Name;                                                                 \
    }

#define QND_DEFINE_LOG_CHANNEL(Name)                                                                         \
    namespace common::debug::channels {                                                                      \
    ::common::debug::LogChannel Name(#Name);                                                                 \
    }

#define QND_LOG(Channel, Level, Format, ...)                                                                 \
    do {                                                                                                     \
        const ::common::debug::LogChannel& qndChannel_ = ::common::debug::channels::Channel;                 \
        if (qndChannel_.Wants(Level)) {                                                                      \
            static const ::common::debug::LogStatement qndStatement_(__FILE__, __LINE__,                     \
                                                                     __PRETTY_FUNCTION__, Format);           \
            qndStatement_.Emit(qndChannel_, (Level)__VA_OPT__(, ) __VA_ARGS__);                              \
        }                                                                                                    \
    } while (0)

// The same on a channel given as a LogChannel reference, for code shared by
// classes that log on channels of their own.
#define QND_LOG_TO(ChannelRef, Level, Format, ...)                                                           \
    do {                                                                                                     \
        const ::common::debug::LogChannel& qndChannel_ = (ChannelRef);                                       \
        if (qndChannel_.Wants(Level)) {                                                                      \
            static const ::common::debug::LogStatement qndStatement_(__FILE__, __LINE__,                     \
                                                                     __PRETTY_FUNCTION__, Format);           \
            qndStatement_.Emit(qndChannel_, (Level)__VA_OPT__(, ) __VA_ARGS__);                              \
        }                                                                                                    \
    } while (0)

#define QND_LOG_ENABLED(Channel, Level) (::common::debug::channels::Channel.Wants(Level))
