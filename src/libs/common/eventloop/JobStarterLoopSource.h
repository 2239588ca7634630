#pragma once

#include "libs/common/eventloop/EventLoopSource.h"

namespace common::eventloop {

// Takes MSG_JOB_START (a JobRequest and 129): stamps the start tick, attaches
// a JobLoopSource for the job and frees the request. A request that is never
// started (the loop ended first) is freed together with its job, because no
// finished event will ever tell the requester to do so. Loop thread only.
class JobStarterLoopSource : public EventLoopSource
{
public:
    static constexpr int kPriority = 4000;
    static constexpr uintptr_t kStartCode = 129;

    JobStarterLoopSource();

    bool Prepare(int32_t& timeout) override;
    bool Check() override;
    bool Dispatch() override;
    void Discard(const platform::ThreadMessage& message) override;
};

} // namespace common::eventloop
