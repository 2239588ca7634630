/*
 * Base behaviour shared by every loop source. Attaching binds the source to one loop and registers
 * it there. Detaching clears the link before telling the loop. Descriptor changes reach the loop's
 * array only for attached list sources, since message sources take no part in the wait.
 */
#include "libs/common/eventloop/EventLoopSource.h"

#include "libs/common/eventloop/EventLoop.h"

#include <algorithm>

namespace common::eventloop {

EventLoopSource::EventLoopSource(const char* name, int priority, std::initializer_list<uint32_t> messageIds)
    : m_name(name), m_priority(priority), m_messageIds(messageIds)
{}

EventLoopSource::~EventLoopSource()
{
    // The qualified call runs the base Detach, because by now the derived part of the object is
    // already gone.
    EventLoopSource::Detach();
}

void EventLoopSource::Attach(EventLoop* loop)
{
    // Moving to another loop leaves the old one first; attaching again to the same loop skips the
    // detach and registers anew.
    if (m_loop && m_loop != loop)
        Detach();
    m_loop = loop;
    if (loop)
        loop->_AttachSource(this);
}

void EventLoopSource::Detach()
{
    if (!m_loop)
        return;
    EventLoop* loop = m_loop;
    // Cleared before _DetachSource, so a Detach reached again during the loop's removal returns at
    // the check above.
    m_loop = nullptr;
    loop->_DetachSource(this);
}

void EventLoopSource::AddDescriptor(const WaitDescriptor& descriptor)
{
    m_descriptors.push_back(descriptor);
    if (m_loop && !IsMessageSource())
        m_loop->_AddDescriptors(this, &m_descriptors.back(), 1);
}

bool EventLoopSource::RemoveDescriptor(int32_t handle)
{
    // Every descriptor with this handle goes, not only the first; on false both arrays stay
    // untouched.
    const auto end = std::remove_if(m_descriptors.begin(), m_descriptors.end(),
                                    [handle](const WaitDescriptor& d) { return d.handle == handle; });
    if (end == m_descriptors.end())
        return false;
    m_descriptors.erase(end, m_descriptors.end());
    if (m_loop && !IsMessageSource())
        m_loop->_RemoveDescriptors(this, handle);
    return true;
}

void EventLoopSource::DescriptorsChanged(size_t, size_t) {}

void EventLoopSource::Discard(const platform::ThreadMessage&) {}

} // namespace common::eventloop
