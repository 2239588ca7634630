/*
 * Keeps the global list of log channels, describes where a log statement sits, and delivers
 * formatted messages to the sinks attached to a channel. Each LogStatement parses its format once,
 * and each message is composed from a copy of that parsed format and then passed to EmitMessage.
 */
#include "libs/common/debug/Log.h"

#include "libs/common/debug/LogSink.h"
#include "platform/Ticks.h"

#include <cstring>

namespace common::debug {
namespace {

// Zero-initialised before any constructor runs, so channels defined in any
// translation unit can link themselves in during static initialisation.
LogChannel* g_firstChannel = nullptr;

} // namespace

LogChannel::LogChannel(const char* channelName) : name(channelName)
{
    // New channels go to the front, so the list runs in reverse order of construction.
    next = g_firstChannel;
    g_firstChannel = this;
}

LogChannel* FirstChannel()
{
    return g_firstChannel;
}

LogChannel* FindChannel(std::string_view channelName)
{
    for (LogChannel* c = g_firstChannel; c; c = c->next)
        if (channelName == c->name)
            return c;
    return nullptr;
}

LogSite::LogSite(const char* sourcePath, int sourceLine, const char* prettyFunction)
    : path(sourcePath), line(sourceLine), function(QualifiedFunctionName(prettyFunction))
{
    const size_t sep = path.find_last_of("/\\");
    // Example: "src/a/b.cpp" gives "b.cpp"; a path with no separator is used whole.
    baseName = sep == std::string::npos ? path : path.substr(sep + 1);
}

const char* LevelName(int level)
{
    switch (level) {
    case LogError:
        return "Error";
    case LogWarning:
        return "Warning";
    case LogInfo:
        return "Info";
    case LogDebug:
        return "Debug";
    default:
        return "-";
    }
}

char LevelLetter(int level)
{
    return LevelName(level)[0];
}

std::string QualifiedFunctionName(std::string_view pretty)
{
    // "std::string ns::C<T>::F(int) const [with T = int]" -> "ns::C<T>::F".
    if (const size_t with = pretty.find(" [with "); with != std::string_view::npos)
        pretty = pretty.substr(0, with);
    // Tracks angle-bracket depth so that parentheses inside template arguments do not end the
    // name.
    int depth = 0;
    size_t open = std::string_view::npos;
    for (size_t i = 0; i < pretty.size(); ++i) {
        const char c = pretty[i];
        if (c == '<') {
            ++depth;
        } else if (c == '>') {
            --depth;
        } else if (c == '(' && depth == 0) {
            // "operator()(...)": the first pair belongs to the name.
            if (pretty.substr(0, i).ends_with("operator") && i + 1 < pretty.size() && pretty[i + 1] == ')')
                continue;
            open = i;
            break;
        }
    }
    std::string_view head = pretty.substr(0, open);
    depth = 0;
    size_t start = 0;
    // Scans backward for the space before the name, skipping spaces inside template arguments and
    // the one in "operator new"; e.g. "std::string ns::C<T>::F" starts after the first space,
    // giving "ns::C<T>::F".
    for (size_t i = head.size(); i-- > 0;) {
        const char c = head[i];
        if (c == '>')
            ++depth;
        else if (c == '<')
            --depth;
        else if (c == ' ' && depth == 0 && !head.substr(0, i).ends_with("operator")) {
            start = i + 1;
            break;
        }
    }
    head = head.substr(start);
    // Removes a pointer or reference marker left attached to the name, as in "char *ns::F", which
    // gives "ns::F".
    while (!head.empty() && (head.front() == '*' || head.front() == '&'))
        head.remove_prefix(1);
    return std::string(head);
}

void EmitMessage(const LogSite& site, const LogChannel& channel, int level, const std::string& message)
{
    const uint32_t threadId = platform::CurrentThreadId();
    for (const LogSlot& slot : channel.slots) {
        // Occupied slots are kept packed, so the first empty slot ends the list.
        if (!slot.sink)
            break;
        // A slot takes messages at its level or any lower, more severe number.
        if (slot.level >= level)
            slot.sink->Write(site, channel.name, level, threadId, message);
    }
}

LogStatement::LogStatement(const char* path, int line, const char* function, const char* format)
    : m_site(path, line, function), m_text(format ? format : "")
{
    // A format boost cannot parse is remembered here and not rethrown, so each message becomes the
    // raw text with an error note.
    try {
        m_format.parse(m_text);
        m_parsed = true;
    } catch (const std::exception&) {
        m_parsed = false;
    }
}

std::string LogStatement::FormatFailure(const char* why) const
{
    return m_text + " [log format error: " + why + "]";
}

} // namespace common::debug
