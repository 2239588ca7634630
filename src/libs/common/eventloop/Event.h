#pragma once

namespace common::eventloop {

class Notifier;

// Base of every event. Producers create events with `new` and hand them to
// Notifier::Post, which owns them from then on; the delivery destroys each
// event exactly once, after its last listener (or at once when it cannot be
// queued).
class Event
{
public:
    Event() = default;
    virtual ~Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // The notifier the event was posted to; set by Post.
    Notifier* target = nullptr;
};

} // namespace common::eventloop
