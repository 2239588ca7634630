#pragma once

#include "libs/common/eventloop/EventLoopSource.h"
#include "platform/ThreadQueue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace common::thread {
class Thread;
}

namespace common::eventloop {

// The loop of one thread: prepare the list sources, sleep in one wait over
// the thread's message queue and the sources' descriptors, fetch at most one
// message, dispatch exactly one unit of work; again until WM_QUIT is fetched.
//
// Threads: created on any thread, then used only by the thread that runs it
// (Run, attaching and detaching, descriptors, the current message). IsQuit
// may be read from any thread. The running thread needs a message queue.
class EventLoop
{
public:
    // Receives messages that no source handles (on Windows: translated and
    // dispatched to the thread's windows). By default they are dropped.
    using PassThrough = std::function<void(const platform::ThreadMessage&)>;

    explicit EventLoop(common::thread::Thread* owner = nullptr);
    // Detaches every source and destroys those with autoDelete.
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // 0 at once when no source is attached; otherwise iterates until WM_QUIT
    // is fetched and returns 1.
    int Run();
    bool IsQuit() const { return m_quit.load(std::memory_order_acquire); }

    // The message being served and the means for sources to consume it.
    bool HasMessage() const { return m_hasMessage; }
    const platform::ThreadMessage& CurrentMessage() const { return m_message; }
    void ClearMessage();

    // Tick of the last prepare, taken after the wait.
    uint32_t Tick() const { return m_tick; }
    // Iterations in which no list source was ready.
    uint64_t IdleCount() const { return m_idleCount; }
    common::thread::Thread* Owner() const { return m_owner; }
    size_t ListSourceCount() const { return m_sources.size(); }
    const WaitDescriptor& DescriptorAt(size_t index) const { return m_descriptors[index]; }

    void SetPassThrough(PassThrough passThrough) { m_passThrough = std::move(passThrough); }

    // Hands the current message and `messages` (what was left in the
    // thread's queue when the loop ended) to their sources' Discard.
    void DiscardMessages(const std::vector<platform::ThreadMessage>& messages);

private:
    friend class EventLoopSource;

    struct Block
    {
        size_t first;
        size_t count;
    };

    void _AttachSource(EventLoopSource* source);
    void _DetachSource(EventLoopSource* source);
    void _AddDescriptors(EventLoopSource* source, const WaitDescriptor* descriptors, size_t count);
    void _RemoveDescriptors(EventLoopSource* source, int32_t handle);
    void _RemoveBlock(EventLoopSource* source);
    void _DescriptorsChanged();

    void _Iterate();
    bool _Prepare(int limit, int32_t& timeout);
    void _Fetch();
    EventLoopSource* _FindMessageSource(uint32_t message) const;
    void _DispatchStep();
    void _Dispatch(EventLoopSource* source);
    void _MoveBehindEqualPriorities(EventLoopSource* source);

    common::thread::Thread* const m_owner;
    std::vector<EventLoopSource*> m_sources;               // list sources by ascending priority
    std::map<uint32_t, EventLoopSource*> m_messageSources; // by message identifier
    std::vector<WaitDescriptor> m_descriptors;             // of all list sources, one block each
    std::map<const EventLoopSource*, Block> m_blocks;
    platform::ThreadMessage m_message;
    bool m_hasMessage = false;
    EventLoopSource* m_messageSource = nullptr; // bound to the current message
    std::atomic<bool> m_quit{false};
    uint32_t m_tick = 0;
    uint64_t m_idleCount = 0;
    PassThrough m_passThrough;
};

} // namespace common::eventloop
