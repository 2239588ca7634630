#pragma once

#include "platform/ThreadQueue.h"
#include "platform/WaitHandle.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace common::eventloop {

class EventLoop;

using platform::WaitDescriptor;

// A unit of work of an EventLoop. A list source (no message identifiers) is
// prepared and checked on every iteration in priority order (smaller runs
// first); a message source is offered the loop's current message when its
// identifier is one of the source's own.
//
// Threads: everything runs on the loop's thread, attaching included.
// Prepare and Check must not attach or detach list sources; Dispatch may,
// and may stop timers, but a source never destroys itself (it returns false
// from Dispatch and the loop detaches it).
class EventLoopSource
{
public:
    EventLoopSource(const char* name, int priority, std::initializer_list<uint32_t> messageIds = {});
    // Detaches from the loop.
    virtual ~EventLoopSource();
    EventLoopSource(const EventLoopSource&) = delete;
    EventLoopSource& operator=(const EventLoopSource&) = delete;

    // Sets `timeout` (milliseconds; it arrives as -1, no limit) when the
    // source wants to be woken that soon; true when it is ready now.
    virtual bool Prepare(int32_t& timeout) = 0;
    virtual bool Check() = 0;
    // False asks the loop to detach the source (and destroy it when autoDelete).
    virtual bool Dispatch() = 0;

    virtual void Attach(EventLoop* loop);
    virtual void Detach();
    virtual void AddDescriptor(const WaitDescriptor& descriptor);
    // Whether a descriptor with this handle was removed.
    virtual bool RemoveDescriptor(int32_t handle);
    // The source's descriptors now sit at [first, first + count) of the
    // loop's array, where the wait marks them signalled.
    virtual void DescriptorsChanged(size_t first, size_t count);
    // A message of this source that will never be dispatched (the loop has
    // ended, or the source declined it): release what it carries.
    virtual void Discard(const platform::ThreadMessage& message);

    const char* Name() const { return m_name; }
    int Priority() const { return m_priority; }
    EventLoop* Loop() const { return m_loop; }
    bool AutoDelete() const { return m_autoDelete; }
    void SetAutoDelete(bool autoDelete) { m_autoDelete = autoDelete; }
    bool IsMessageSource() const { return !m_messageIds.empty(); }
    const std::vector<uint32_t>& MessageIds() const { return m_messageIds; }
    const std::vector<WaitDescriptor>& Descriptors() const { return m_descriptors; }

private:
    friend class EventLoop;

    const char* const m_name;
    const int m_priority;
    const std::vector<uint32_t> m_messageIds;
    EventLoop* m_loop = nullptr;
    std::vector<WaitDescriptor> m_descriptors;
    bool m_autoDelete = true;
    bool m_prepared = false; // prepared in the loop's current iteration
};

} // namespace common::eventloop
