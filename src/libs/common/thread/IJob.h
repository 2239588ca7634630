#pragma once

#include <cstdint>

namespace common::thread {

// Work done in small steps on a pool thread, so that the thread can deliver
// events and cancellation between steps.
//
// Threads: Step, and the destructor of a job the pool destroys, run on the
// pool thread; Cancel, IsCancelled and Kind may be called from the thread
// that runs the ThreadManager's operations while Step runs, so jobs keep
// their cancellation state in atomics.
class IJob
{
public:
    // Does the next piece of work; false when the job is complete.
    virtual bool Step() = 0;
    virtual ~IJob() = default;
    // Asks the job to stop by itself; true when it will (at its next Step).
    virtual bool Cancel() { return false; }
    virtual bool IsCancelled() const { return false; }
    // Bit mask that classifies the job, for cancelling by kind.
    virtual uint32_t Kind() const { return 0; }
};

} // namespace common::thread
