#pragma once

#include "libs/common/thread/IJob.h"

#include <cstdint>
#include <functional>
#include <utility>

namespace common::thread {

// A job of one step: calls `call` once and keeps its result. It cannot stop
// by itself, so cancelling it ends it through MSG_JOB_CANCEL if it has not
// started its step yet.
//
// Threads: Step on the pool thread; Result on the requester's thread after the
// JobFinishedEvent.
template <class Result> class JobSimpleCall : public IJob
{
public:
    JobSimpleCall(std::function<Result()> call, uint32_t kind) : m_call(std::move(call)), m_kind(kind) {}

    bool Step() override
    {
        if (m_call)
            m_result = m_call();
        m_called = true;
        return false;
    }
    uint32_t Kind() const override { return m_kind; }

    const Result& GetResult() const { return m_result; }
    // False when the job was cancelled before its step.
    bool WasCalled() const { return m_called; }

private:
    std::function<Result()> m_call;
    const uint32_t m_kind;
    Result m_result{};
    bool m_called = false;
};

} // namespace common::thread
