#pragma once

#include <cstdint>

namespace common::eventloop {

// An object that can serve as a notifier's dispatcher: a thread that takes
// messages from any thread and handles them on its own loop.
class NotifiedBase
{
public:
    NotifiedBase() = default;
    virtual ~NotifiedBase() = default;
    NotifiedBase(const NotifiedBase&) = delete;
    NotifiedBase& operator=(const NotifiedBase&) = delete;

    // Any thread. Queues a thread message; false when it cannot be queued.
    virtual bool PostMsg(uint32_t message, uintptr_t first, uintptr_t second) = 0;
};

} // namespace common::eventloop
