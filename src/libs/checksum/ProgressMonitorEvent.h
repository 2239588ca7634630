#pragma once

#include "libs/common/eventloop/Event.h"

#include <cstdint>

namespace melcoralib::core {

// How far a long job has got: bytes so far and the speed measured since the
// previous report.
class ProgressMonitorEvent : public common::eventloop::Event
{
public:
    ProgressMonitorEvent(uint64_t doneBytes, uint32_t bytesPerSecond) : done(doneBytes), rate(bytesPerSecond)
    {}

    const uint64_t done;
    const uint32_t rate; // bytes per second
};

} // namespace melcoralib::core
