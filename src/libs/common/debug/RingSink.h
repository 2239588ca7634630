#pragma once

#include "libs/common/debug/LogSink.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace common::debug {

// The flight recorder: recent messages kept in per-channel rings inside one
// preallocated block, written to the dump file only when an error is logged.
//
// Block layout (32-bit native integers): the sequence counter, then the rings
// in order ("meta", one per spec entry, the default ring last). Each ring is a
// 32-byte header {capacity, readPos, writePos, name[20]} followed by its data
// area; a record is {length, sequence, payload, fill to 4}, wrapping freely.
class RingSink : public LogSink
{
public:
    static constexpr const char* kDefaultSpec = "Dialogs=8,Input=16,64";

    // Null, with the reason in `error`, when the spec holds a size that is
    // not a decimal integer.
    static std::unique_ptr<RingSink> Create(std::string dumpPath, std::string_view spec, std::string* error);
    ~RingSink() override;

    void Write(const LogSite& site, const char* channelName, int level, uint32_t threadId,
               const std::string& message) override;

    // Writes every buffered record, oldest first across rings, and empties the rings.
    void Dump();

    struct RingInfo
    {
        std::string name;
        uint32_t size; // header included
    };
    // The rings in block order, for inspection.
    std::vector<RingInfo> Rings() const;

    // Stores a payload in the ring chosen for the channel (tests drive the
    // sequence counter through here).
    void Store(std::string_view channelName, std::string_view payload);
    uint32_t NextSequence() const;
    void SetNextSequence(uint32_t value);

private:
    struct Layout
    {
        std::string name;
        uint32_t size;
    };
    RingSink(std::string dumpPath, std::vector<Layout> layout);

    uint32_t* Ring(size_t index) const;
    void StoreInRing(uint32_t* ring, std::string_view payload);
    size_t RingFor(std::string_view channelName) const;

    mutable std::mutex m_lock;
    std::vector<uint32_t> m_block;
    std::vector<size_t> m_ringOffsets; // in 32-bit words
    std::FILE* m_dump = nullptr;
    std::atomic<int> m_day{0};
};

} // namespace common::debug
