#pragma once

#include "libs/common/eventloop/EventLoopSource.h"

namespace common::eventloop {

// Delivers MSG_EVENT: the event in the first parameter is emitted to its
// target notifier on the loop's thread. Events left undelivered when the loop
// ends are destroyed. Loop thread only.
class EventDispatcherLoopSource : public EventLoopSource
{
public:
    static constexpr int kPriority = 1000;

    EventDispatcherLoopSource();

    bool Prepare(int32_t& timeout) override;
    bool Check() override;
    bool Dispatch() override;
    void Discard(const platform::ThreadMessage& message) override;
};

} // namespace common::eventloop
