/*
 * Turns MSG_EVENT messages back into owned Event objects and hands each to its target notifier,
 * deleting those it does not deliver.
 */
#include "libs/common/eventloop/EventDispatcherLoopSource.h"

#include "libs/common/eventloop/EventLoop.h"
#include "libs/common/eventloop/MessageIds.h"
#include "libs/common/eventloop/Notifier.h"

#include <memory>

namespace common::eventloop {

EventDispatcherLoopSource::EventDispatcherLoopSource()
    : EventLoopSource("EventDispatcher", kPriority, {MSG_EVENT})
{}

bool EventDispatcherLoopSource::Prepare(int32_t& timeout)
{
    timeout = -1;
    return false;
}

bool EventDispatcherLoopSource::Check()
{
    return Loop() && Loop()->HasMessage() && Loop()->CurrentMessage().message == MSG_EVENT;
}

bool EventDispatcherLoopSource::Dispatch()
{
    // Ownership is taken before ClearMessage resets the stored message; an event without a target
    // is destroyed when the pointer leaves scope.
    std::unique_ptr<Event> event(reinterpret_cast<Event*>(Loop()->CurrentMessage().first));
    Loop()->ClearMessage();
    if (event && event->target)
        event->target->Emit(std::move(event));
    return true;
}

void EventDispatcherLoopSource::Discard(const platform::ThreadMessage& message)
{
    // Called for MSG_EVENT messages this source will not dispatch, so the event held in the first
    // parameter is freed here.
    delete reinterpret_cast<Event*>(message.first);
}

} // namespace common::eventloop
