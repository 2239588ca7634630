#pragma once

#include <cstdint>
#include <string>

namespace enginetest {

// A copy of a published ProgressEvent.
struct Progress
{
    uint32_t kind;
    uint64_t done;
    uint64_t itemDone;
    uint64_t total;
    uint64_t itemTotal;
    std::string text;
    uint64_t bytesDone = 0;
    uint64_t bytesTotal = 0;
    uint64_t fileDone = 0;
    uint64_t fileTotal = 0;
};

} // namespace enginetest
