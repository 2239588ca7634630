/*
 * Runs one thread's event loop over two kinds of sources: polled sources kept in m_sources in
 * ascending priority number, which are prepared, checked and dispatched, and message sources
 * looked up by thread-message id. Each pass either waits on the descriptors and the message queue
 * and fetches a message, or keeps a message still pending, then dispatches at most one thing: the
 * first prepared polled source whose Check holds, else the current message through its own source
 * or the pass-through. Descriptors of all sources live in one flat vector in per-source blocks
 * whose positions are reported back to sources after every change.
 */
#include "libs/common/eventloop/EventLoop.h"

#include "libs/common/debug/Log.h"
#include "libs/common/eventloop/MessageIds.h"
#include "platform/Ticks.h"

#include <algorithm>
#include <climits>

QND_DEFINE_LOG_CHANNEL(EventLoop)

namespace common::eventloop {

using namespace common::debug;

EventLoop::EventLoop(common::thread::Thread* owner) : m_owner(owner) {}

// A message source appears once per message id, so sources are gathered without duplicates and
// each is detached and, when auto-deleting, deleted once.
EventLoop::~EventLoop()
{
    std::vector<EventLoopSource*> sources = m_sources;
    for (const auto& [id, source] : m_messageSources) {
        if (std::find(sources.begin(), sources.end(), source) == sources.end())
            sources.push_back(source);
    }
    for (EventLoopSource* source : sources) {
        source->Detach();
        if (source->AutoDelete())
            delete source;
    }
}

void EventLoop::ClearMessage()
{
    m_hasMessage = false;
    m_messageSource = nullptr;
    m_message = platform::ThreadMessage{};
}

// Returns 0 without looping when nothing is attached, otherwise 1 once WM_QUIT has been fetched;
// clearing the flag first lets the same loop run again.
int EventLoop::Run()
{
    m_quit.store(false, std::memory_order_release);
    if (m_sources.empty() && m_messageSources.empty())
        return 0;
    while (!IsQuit())
        _Iterate();
    return 1;
}

void EventLoop::_Iterate()
{
    if (!m_hasMessage) {
        int32_t timeout = -1;
        const bool ready = _Prepare(INT_MAX, timeout);
        // A message already queued skips the wait; otherwise the wait lasts at most the smallest
        // timeout the sources asked for, or zero when one reported ready.
        if (!platform::PeekThreadMessage(nullptr, false)) {
            // A failed wait counts as a timeout: fetch and dispatch go on.
            platform::WaitForMessageOrHandles(m_descriptors.data(), m_descriptors.size(),
                                              ready ? 0 : timeout);
        }
        m_tick = platform::TickCount();
        _Fetch();
    } else {
        // A message is still pending from an earlier pass, so there is no wait; its source is
        // looked up again and only sources whose priority number is at most that source's are
        // prepared, leaving the rest unprepared so they cannot run ahead of the message.
        m_messageSource = _FindMessageSource(m_message.message);
        int32_t timeout = -1;
        _Prepare(m_messageSource ? m_messageSource->Priority() : INT_MAX, timeout);
        m_tick = platform::TickCount();
    }
    _DispatchStep();
}

// Marks each source with priority <= limit as prepared and merges their answers: ready if any says
// so, timeout the smallest non-negative wish, -1 meaning none; e.g. wishes 50, -1 and 20 give 20.
bool EventLoop::_Prepare(int limit, int32_t& timeout)
{
    timeout = -1;
    bool ready = false;
    for (size_t i = 0; i < m_sources.size(); ++i) {
        EventLoopSource* source = m_sources[i];
        source->m_prepared = source->Priority() <= limit;
        if (!source->m_prepared)
            continue;
        int32_t wanted = -1;
        if (source->Prepare(wanted))
            ready = true;
        if (wanted >= 0 && (timeout < 0 || wanted < timeout))
            timeout = wanted;
    }
    return ready;
}

// WM_QUIT only sets the quit flag and fetching goes on; the first other message becomes current,
// and an empty queue changes nothing.
void EventLoop::_Fetch()
{
    platform::ThreadMessage message;
    while (platform::PeekThreadMessage(&message, true)) {
        if (message.message == WM_QUIT) {
            m_quit.store(true, std::memory_order_release);
            continue;
        }
        m_message = message;
        m_hasMessage = true;
        m_messageSource = _FindMessageSource(message.message);
        break;
    }
}

EventLoopSource* EventLoop::_FindMessageSource(uint32_t message) const
{
    const auto it = m_messageSources.find(message);
    return it == m_messageSources.end() ? nullptr : it->second;
}

void EventLoop::_DispatchStep()
{
    if (IsQuit())
        return;
    // Polled sources are walked in ascending priority number up to the message source's priority,
    // so a source with an equal or lower number may run first, leaving the message current for the
    // next pass.
    const int limit = m_hasMessage && m_messageSource ? m_messageSource->Priority() : INT_MAX;
    for (size_t i = 0; i < m_sources.size() && m_sources[i]->Priority() <= limit; ++i) {
        EventLoopSource* source = m_sources[i];
        if (source->m_prepared && source->Check()) {
            _MoveBehindEqualPriorities(source);
            _Dispatch(source);
            return;
        }
    }
    // The idle count grows whenever no polled source ran in this step, even if a message is
    // handled next.
    ++m_idleCount;
    if (!m_hasMessage)
        return;
    EventLoopSource* source = m_messageSource;
    // A message no source claims goes to the pass-through handler, except MSG_JOB_CANCEL, which is
    // dropped.
    if (!source) {
        const platform::ThreadMessage message = m_message;
        ClearMessage();
        if (message.message != MSG_JOB_CANCEL && m_passThrough)
            m_passThrough(message);
        return;
    }
    if (source->Check()) {
        _Dispatch(source);
        return;
    }
    // Left current, a declined message would be offered again forever.
    const platform::ThreadMessage message = m_message;
    ClearMessage();
    source->Discard(message);
}

void EventLoop::_Dispatch(EventLoopSource* source)
{
    // A Dispatch that returns false ends the source: it is detached, and deleted when it
    // auto-deletes.
    if (source->Dispatch())
        return;
    source->Detach();
    if (source->AutoDelete())
        delete source;
}

// Round robin among equals: with [A 1000, B 1000, C 1000, D 2000], dispatching A gives [B, C, A,
// D], so A is checked last next time.
void EventLoop::_MoveBehindEqualPriorities(EventLoopSource* source)
{
    const auto it = std::find(m_sources.begin(), m_sources.end(), source);
    if (it == m_sources.end())
        return;
    auto last = it;
    while (last + 1 != m_sources.end() && (*(last + 1))->Priority() == source->Priority())
        ++last;
    std::rotate(it, it + 1, last + 1);
}

// The current message is handed back first, then the given list; messages whose id has no source
// are dropped.
void EventLoop::DiscardMessages(const std::vector<platform::ThreadMessage>& messages)
{
    auto discard = [this](const platform::ThreadMessage& message) {
        if (EventLoopSource* source = _FindMessageSource(message.message))
            source->Discard(message);
    };
    if (m_hasMessage) {
        const platform::ThreadMessage current = m_message;
        ClearMessage();
        discard(current);
    }
    for (const platform::ThreadMessage& message : messages)
        discard(message);
}

// Message sources are only registered by id, replacing any earlier source for that id, and add no
// descriptors. Polled sources go behind existing ones of equal priority and stay unprepared until
// the next prepare pass, so they are not checked in the step that attached them. Attaching a
// source again appends its descriptors once more, hence the warning.
void EventLoop::_AttachSource(EventLoopSource* source)
{
    if (source->IsMessageSource()) {
        for (uint32_t id : source->MessageIds())
            m_messageSources[id] = source;
        return;
    }
    if (std::find(m_sources.begin(), m_sources.end(), source) == m_sources.end()) {
        const auto position = std::upper_bound(
            m_sources.begin(), m_sources.end(), source->Priority(),
            [](int priority, const EventLoopSource* other) { return priority < other->Priority(); });
        source->m_prepared = false;
        m_sources.insert(position, source);
    }
    if (!source->Descriptors().empty()) {
        const auto block = m_blocks.find(source);
        if (block != m_blocks.end() && block->second.count > 0)
            QND_LOG(EventLoop, LogWarning, "Source descriptor %p have already added something on EventLoop",
                    static_cast<const void*>(source));
        const std::vector<WaitDescriptor> descriptors = source->Descriptors();
        _AddDescriptors(source, descriptors.data(), descriptors.size());
    }
}

void EventLoop::_DetachSource(EventLoopSource* source)
{
    // The current message is dropped when its source leaves, so it is never dispatched to a
    // detached source.
    if (m_messageSource == source && m_hasMessage)
        ClearMessage();
    if (source->IsMessageSource()) {
        for (auto it = m_messageSources.begin(); it != m_messageSources.end();)
            it = it->second == source ? m_messageSources.erase(it) : std::next(it);
        return;
    }
    const auto it = std::find(m_sources.begin(), m_sources.end(), source);
    if (it != m_sources.end())
        m_sources.erase(it);
    if (m_blocks.count(source)) {
        _RemoveBlock(source);
        _DescriptorsChanged();
    }
}

// A source's descriptors sit in one contiguous block; a new block starts at the end of
// m_descriptors, new entries go after the source's existing ones, and every other block at or
// after that point shifts. E.g. blocks A {0,2} and B {2,3}: adding one to A inserts at 2, giving A
// {0,3} and B {3,3}.
void EventLoop::_AddDescriptors(EventLoopSource* source, const WaitDescriptor* descriptors, size_t count)
{
    if (count == 0)
        return;
    auto block = m_blocks.find(source);
    if (block == m_blocks.end())
        block = m_blocks.emplace(source, Block{m_descriptors.size(), 0}).first;
    const size_t at = block->second.first + block->second.count;
    m_descriptors.insert(m_descriptors.begin() + static_cast<std::ptrdiff_t>(at), descriptors,
                         descriptors + count);
    for (auto& [other, otherBlock] : m_blocks) {
        if (other != source && otherBlock.first >= at)
            otherBlock.first += count;
    }
    block->second.count += count;
    _DescriptorsChanged();
}

// Removes every entry with this handle from the source's block, moves later blocks back by the
// number removed, drops the block once empty, and notifies sources only if something was removed.
void EventLoop::_RemoveDescriptors(EventLoopSource* source, int32_t handle)
{
    const auto block = m_blocks.find(source);
    if (block == m_blocks.end())
        return;
    const size_t first = block->second.first;
    size_t count = block->second.count;
    size_t removed = 0;
    for (size_t i = first; i < first + count;) {
        if (m_descriptors[i].handle == handle) {
            m_descriptors.erase(m_descriptors.begin() + static_cast<std::ptrdiff_t>(i));
            --count;
            ++removed;
        } else {
            ++i;
        }
    }
    if (removed == 0)
        return;
    block->second.count = count;
    for (auto& [other, otherBlock] : m_blocks) {
        if (other != source && otherBlock.first > first)
            otherBlock.first -= removed;
    }
    if (count == 0)
        m_blocks.erase(block);
    _DescriptorsChanged();
}

// The source must have a block; its entries are erased and every later block moves back by their
// count.
void EventLoop::_RemoveBlock(EventLoopSource* source)
{
    const auto block = m_blocks.find(source);
    const size_t first = block->second.first;
    const size_t count = block->second.count;
    m_descriptors.erase(m_descriptors.begin() + static_cast<std::ptrdiff_t>(first),
                        m_descriptors.begin() + static_cast<std::ptrdiff_t>(first + count));
    m_blocks.erase(block);
    for (auto& [other, otherBlock] : m_blocks) {
        if (otherBlock.first > first)
            otherBlock.first -= count;
    }
}

// Each polled source learns its block's first index and count, or (0, 0) when it has none, since
// any insert or erase can move other sources' blocks.
void EventLoop::_DescriptorsChanged()
{
    for (size_t i = 0; i < m_sources.size(); ++i) {
        const auto block = m_blocks.find(m_sources[i]);
        if (block == m_blocks.end())
            m_sources[i]->DescriptorsChanged(0, 0);
        else
            m_sources[i]->DescriptorsChanged(block->second.first, block->second.count);
    }
}

} // namespace common::eventloop
