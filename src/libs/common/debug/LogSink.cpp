/*
 * Tracks live sinks and attaches them to channels. Each sink links itself into LogSinkList on
 * construction; on destruction it unlinks itself and is removed from every channel. All of this is
 * done under LoggingLock. AttachSink selects channels with a ChannelSpec and calls
 * AttachSinkToChannel for each one.
 */
#include "libs/common/debug/LogSink.h"

#include <algorithm>

namespace common::debug {

std::recursive_mutex& LoggingLock()
{
    // The lock is recursive because AttachSink holds it while AttachSinkToChannel takes it again;
    // a function-local static exists as soon as the first sink is constructed.
    static std::recursive_mutex lock;
    return lock;
}

// The list of live sinks, so that the configuration and tests can find them.
class LogSinkList
{
public:
    static void Link(LogSink& sink)
    {
        sink.m_next = s_first;
        if (s_first)
            s_first->m_prev = &sink;
        s_first = &sink;
    }
    static void Unlink(LogSink& sink)
    {
        if (sink.m_prev)
            sink.m_prev->m_next = sink.m_next;
        else if (s_first == &sink)
            s_first = sink.m_next;
        if (sink.m_next)
            sink.m_next->m_prev = sink.m_prev;
        sink.m_prev = sink.m_next = nullptr;
    }

private:
    static inline LogSink* s_first = nullptr;
};

namespace {

void DetachFromChannel(LogSink& sink, LogChannel& channel)
{
    int count = 0;
    while (count < kSinkSlots && channel.slots[count].sink)
        ++count;
    for (int i = 0; i < count; ++i) {
        if (channel.slots[i].sink != &sink)
            continue;
        // Keep occupied slots packed: the last one takes the freed place.
        channel.slots[i] = channel.slots[count - 1];
        channel.slots[count - 1] = LogSlot{};
        --count;
        break;
    }
    // maxLevel is recomputed from the slots that remain, so a removed high-level sink no longer
    // keeps Wants true.
    int maxLevel = 0;
    for (int i = 0; i < count; ++i)
        maxLevel = std::max(maxLevel, channel.slots[i].level);
    channel.maxLevel = maxLevel;
}

} // namespace

LogSink::LogSink(std::string argument) : m_argument(std::move(argument))
{
    std::lock_guard lock(LoggingLock());
    LogSinkList::Link(*this);
}

LogSink::~LogSink()
{
    std::lock_guard lock(LoggingLock());
    LogSinkList::Unlink(*this);
    for (LogChannel* c = FirstChannel(); c; c = c->next)
        DetachFromChannel(*this, *c);
}

ChannelSpec::ChannelSpec(std::string_view spec)
{
    size_t start = 0;
    // Pieces are split on ',' or ';' and empty pieces are skipped; an empty spec has no names and
    // selects nothing.
    while (start <= spec.size()) {
        size_t end = spec.find_first_of(",;", start);
        if (end == std::string_view::npos)
            end = spec.size();
        if (end > start)
            m_names.emplace(spec.substr(start, end - start));
        start = end + 1;
    }
    // "ALL" clears every name and selects every channel, even when "ALLBUT" is also given.
    if (m_names.contains("ALL") || m_names.contains("all")) {
        m_names.clear();
        m_inverted = true;
    }
    // Example: "ALLBUT,Sqlite" keeps {Sqlite} inverted, which selects every channel except Sqlite.
    if (m_names.erase("ALLBUT") > 0)
        m_inverted = true;
}

bool ChannelSpec::Selects(std::string_view channelName) const
{
    return m_names.contains(channelName) != m_inverted;
}

void AttachSinkToChannel(LogSink& sink, LogChannel& channel, int level)
{
    std::lock_guard lock(LoggingLock());
    LogSlot* target = nullptr;
    for (LogSlot& slot : channel.slots) {
        // Reuses this sink's own slot if it is already there; otherwise takes the first empty one.
        // A channel with all slots held by other sinks is left unchanged.
        if (slot.sink == &sink || !slot.sink) {
            target = &slot;
            break;
        }
    }
    if (!target)
        return;
    target->sink = &sink;
    // Levels only rise, so attaching again with a lower level never narrows a slot.
    target->level = std::max(target->level, level);
    channel.maxLevel = std::max(channel.maxLevel, level);
}

void AttachSink(LogSink& sink, std::string_view channelSpec, int level)
{
    const ChannelSpec spec(channelSpec);
    std::lock_guard lock(LoggingLock());
    for (LogChannel* c = FirstChannel(); c; c = c->next)
        if (spec.Selects(c->name))
            AttachSinkToChannel(sink, *c, level);
}

} // namespace common::debug
