/*
 * Implements the flight-recorder sink: one vector of 32-bit words holds a global sequence counter
 * and several byte rings, each a circular queue of length-prefixed records. Write formats each
 * message, routes it by channel name to a named ring or the default ring, and evicts the oldest
 * records there until the new one fits; a level at or below LogError then triggers Dump. Dump
 * merges all rings oldest first by sequence number and appends them to the dump file, emptying the
 * rings. Every store, dump and counter access happens under m_lock.
 */
#include "libs/common/debug/RingSink.h"

#include "libs/common/debug/Now.h"
#include "platform/BuildInfo.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cstring>

namespace common::debug {
namespace {

constexpr uint32_t kHeaderBytes = 32;
constexpr uint32_t kNameBytes = 20;
constexpr uint32_t kMetaBytes = 252;
constexpr uint32_t kBlockUnit = 512;
constexpr uint32_t kNamedRingBytes = 2048;
constexpr uint32_t kDefaultRingBytes = 4096;

// Header words of a ring.
enum
{
    kCapacity = 0,
    kReadPos = 1,
    kWritePos = 2,
    kName = 3,
};

// Sizes are counted in 512-byte units; 65536 units (32 MiB) is plenty.
constexpr uint32_t kMaxUnits = 65536;

// Accepts one to nine decimal digits, so the value cannot overflow 32 bits before the range check;
// e.g. "64" gives 64 and "70000" fails because it exceeds kMaxUnits.
bool ParseDecimal(std::string_view text, uint32_t& value)
{
    if (text.empty() || text.size() > 9)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value <= kMaxUnits;
}

// Rounds up to a multiple of 4, e.g. 13 becomes 16 and 16 stays 16.
uint32_t Align4(uint32_t n)
{
    return (n + 3u) & ~3u;
}

char* Data(uint32_t* ring)
{
    return reinterpret_cast<char*>(ring) + kHeaderBytes;
}

// Copies into / out of the data area, wrapping at its end.
void CopyIn(uint32_t* ring, uint32_t pos, const void* src, uint32_t n)
{
    const uint32_t capacity = ring[kCapacity];
    // pos must be below capacity and n at most capacity: the first copy runs to the end of the
    // data area and the second continues from its start, e.g. capacity 100, pos 96 and n 10 copy 4
    // then 6 bytes.
    const uint32_t first = std::min(n, capacity - pos);
    std::memcpy(Data(ring) + pos, src, first);
    std::memcpy(Data(ring), static_cast<const char*>(src) + first, n - first);
}

void CopyOut(uint32_t* ring, uint32_t pos, void* dst, uint32_t n)
{
    const uint32_t capacity = ring[kCapacity];
    const uint32_t first = std::min(n, capacity - pos);
    std::memcpy(dst, Data(ring) + pos, first);
    std::memcpy(static_cast<char*>(dst) + first, Data(ring), n - first);
}

uint32_t ReadWord(uint32_t* ring, uint32_t pos)
{
    uint32_t word;
    CopyOut(ring, pos, &word, 4);
    return word;
}

// One byte always stays unused so that read == write means empty rather than full; e.g. capacity
// 220 with read 0 and write 0 gives 219 free, and with read 0 and write 216 gives 3.
uint32_t FreeSpace(const uint32_t* ring)
{
    const uint32_t capacity = ring[kCapacity];
    return (ring[kReadPos] + capacity - ring[kWritePos] - 1) % capacity;
}

bool IsEmpty(const uint32_t* ring)
{
    return ring[kReadPos] == ring[kWritePos];
}

// Advances the read position past one record, 8 header bytes plus the payload rounded up to 4;
// callers only use it on a non-empty ring.
void DropOldest(uint32_t* ring)
{
    const uint32_t length = ReadWord(ring, ring[kReadPos]);
    ring[kReadPos] = (ring[kReadPos] + 8 + Align4(length)) % ring[kCapacity];
}

// A ring name (zero-filled, not terminated at full length) against a channel
// name, compared over at most the name field's 20 bytes.
bool NameMatches(const char* name, std::string_view channelName)
{
    // Ring name "Input" against channel "Input" meets '\0' at k = 5 on both sides and matches;
    // against "Inputs" it differs at k = 5. Channel names longer than 20 bytes are matched on
    // their first 20 only.
    for (uint32_t k = 0; k < kNameBytes; ++k) {
        const char c = k < channelName.size() ? channelName[k] : '\0';
        if (name[k] != c)
            return false;
        if (c == '\0')
            return true;
    }
    return true;
}

} // namespace

// Parses the spec into a layout that starts with the meta ring and ends with the default ring:
// "name=n" gives a ring of n 512-byte units, a bare name gets 2048 bytes, and a bare number sets
// the default ring to n units, the last such number winning. E.g. "Dialogs=8,Input=16,64" yields
// meta 252, Dialogs 4096, Input 8192 and default 32768 bytes.
std::unique_ptr<RingSink> RingSink::Create(std::string dumpPath, std::string_view spec, std::string* error)
{
    std::vector<Layout> layout{{"meta", kMetaBytes}};
    uint32_t defaultSize = kDefaultRingBytes;
    size_t start = 0;
    // Using <= lets the item after the final separator be read; empty items from doubled or
    // trailing separators are skipped.
    while (start <= spec.size()) {
        size_t end = spec.find_first_of(",;", start);
        if (end == std::string_view::npos)
            end = spec.size();
        const std::string_view item = spec.substr(start, end - start);
        start = end + 1;
        if (item.empty())
            continue;
        const size_t eq = item.find('=');
        uint32_t n = 0;
        if (eq != std::string_view::npos) {
            if (!ParseDecimal(item.substr(eq + 1), n)) {
                if (error)
                    *error = "bad ring size in \"" + std::string(item) + "\"";
                return nullptr;
            }
            // A size of 0 passes parsing here and is rejected by the size check below.
            layout.push_back({std::string(item.substr(0, eq)), n * kBlockUnit});
        } else if (item[0] >= '0' && item[0] <= '9') {
            if (!ParseDecimal(item, n)) {
                if (error)
                    *error = "bad ring size \"" + std::string(item) + "\"";
                return nullptr;
            }
            defaultSize = n * kBlockUnit;
        } else {
            layout.push_back({std::string(item), kNamedRingBytes});
        }
    }
    layout.push_back({std::string(), defaultSize});
    // Every ring must reach 48 bytes; meta's 252 bytes and any n of at least 1 times 512 always
    // do, so this rejects only zero sizes.
    for (const Layout& ring : layout) {
        // A ring needs room for its header and at least one small record.
        if (ring.size < kHeaderBytes + 16) {
            if (error)
                *error = "ring \"" + ring.name + "\" is too small";
            return nullptr;
        }
    }
    return std::unique_ptr<RingSink>(new RingSink(std::move(dumpPath), std::move(layout)));
}

// The block is zero-filled, so every ring starts empty with read and write at 0 and its name
// zero-padded. Offsets count words from the block start, beginning at 1 after the counter; each
// capacity is the aligned size minus the 32-byte header, e.g. 4096 bytes give a 4064-byte data
// area, so capacities and record starts stay multiples of 4 and the length and sequence words
// never wrap mid-word.
RingSink::RingSink(std::string dumpPath, std::vector<Layout> layout) : LogSink(std::move(dumpPath))
{
    // The sequence counter takes the first of the 256 bytes that the layout
    // reserves with the meta ring; the meta ring's own 252 bytes follow.
    uint32_t bytes = 4;
    for (const Layout& ring : layout)
        bytes += Align4(ring.size);
    m_block.assign(bytes / 4, 0);
    size_t offset = 1;
    for (const Layout& ring : layout) {
        m_ringOffsets.push_back(offset);
        uint32_t* header = &m_block[offset];
        header[kCapacity] = Align4(ring.size) - kHeaderBytes;
        // Names longer than 20 bytes are cut to 20 and then have no terminator.
        std::memcpy(&header[kName], ring.name.data(), std::min<size_t>(ring.name.size(), kNameBytes));
        offset += Align4(ring.size) / 4;
    }
}

RingSink::~RingSink()
{
    std::lock_guard lock(m_lock);
    if (m_dump)
        std::fclose(m_dump);
}

// The const_cast lets const members such as Rings and RingFor share the lookup; in the shown code
// they only read through the pointer.
uint32_t* RingSink::Ring(size_t index) const
{
    return const_cast<uint32_t*>(&m_block[m_ringOffsets[index]]);
}

std::vector<RingSink::RingInfo> RingSink::Rings() const
{
    std::vector<RingInfo> rings;
    for (size_t i = 0; i < m_ringOffsets.size(); ++i) {
        const uint32_t* header = Ring(i);
        const char* name = reinterpret_cast<const char*>(&header[kName]);
        // strnlen stops at 20 because a full-length name has no terminator; the reported size adds
        // the header back, e.g. capacity 4064 reports 4096.
        rings.push_back({std::string(name, strnlen(name, kNameBytes)), header[kCapacity] + kHeaderBytes});
    }
    return rings;
}

size_t RingSink::RingFor(std::string_view channelName) const
{
    // The default ring (empty name, last) catches every channel without a ring of its own.
    for (size_t i = 0; i < m_ringOffsets.size(); ++i) {
        const char* name = reinterpret_cast<const char*>(&Ring(i)[kName]);
        // Rings are scanned in block order, so a channel named "meta" lands in the meta ring, and
        // the first ring with an empty name ends the search.
        if (name[0] == '\0' || NameMatches(name, channelName))
            return i;
    }
    return m_ringOffsets.size() - 1;
}

// Caller holds m_lock. With capacity 220, maxPayload is (220 - 1 - 8) & ~3 = 208, so a record
// needs at most 216 bytes, within the 219 free bytes of an empty ring, and the eviction loop
// always ends.
void RingSink::StoreInRing(uint32_t* ring, std::string_view payload)
{
    const uint32_t capacity = ring[kCapacity];
    // A record that could never fit is cut to what the empty ring holds.
    const uint32_t maxPayload = (capacity - 1 - 8) & ~3u;
    const uint32_t length = static_cast<uint32_t>(std::min<size_t>(payload.size(), maxPayload));
    const uint32_t needed = 8 + Align4(length);
    while (FreeSpace(ring) < needed)
        DropOldest(ring);
    // The counter is shared by all rings and wraps at 2^32; Dump orders records across rings by
    // it.
    const uint32_t sequence = m_block[0]++;
    uint32_t pos = ring[kWritePos];
    CopyIn(ring, pos, &length, 4);
    pos = (pos + 4) % capacity;
    CopyIn(ring, pos, &sequence, 4);
    pos = (pos + 4) % capacity;
    CopyIn(ring, pos, payload.data(), length);
    // Advancing by the aligned length keeps every record on a 4-byte boundary; the fill bytes
    // after the payload keep whatever they held.
    ring[kWritePos] = (pos + Align4(length)) % capacity;
}

void RingSink::Store(std::string_view channelName, std::string_view payload)
{
    std::lock_guard lock(m_lock);
    StoreInRing(Ring(RingFor(channelName)), payload);
}

uint32_t RingSink::NextSequence() const
{
    std::lock_guard lock(m_lock);
    return m_block[0];
}

void RingSink::SetNextSequence(uint32_t value)
{
    std::lock_guard lock(m_lock);
    m_block[0] = value;
}

// The first message, and the first after the local day changes, puts a date line into the meta
// ring (ring 0); the atomic exchange lets only one of several racing threads see the change.
// Formatting runs outside the lock and only the stores are locked.
void RingSink::Write(const LogSite& site, const char* channelName, int level, uint32_t threadId,
                     const std::string& message)
{
    const Now now = Now::Take();
    if (m_day.exchange(now.day) != now.day) {
        char line[64];
        const int n = std::snprintf(line, sizeof line, "*** It is now %04d-%02d-%02d %s", now.year, now.month,
                                    now.day, now.OffsetText().c_str());
        if (n > 0) {
            std::lock_guard lock(m_lock);
            StoreInRing(Ring(0), std::string_view(line, std::min<size_t>(n, sizeof line - 1)));
        }
    }
    char text[2048];
    // The precisions bound the base name and channel to 30 bytes and the message to 1900, so a
    // line normally fits the 2048-byte buffer; snprintf returns the untruncated length, hence the
    // min with 2047.
    const int n = std::snprintf(text, sizeof text, "[%02d:%02d:%02d.%03d] %c [%x] %.30s:%d:%.30s %.1900s",
                                now.hour, now.minute, now.second, now.millisecond, LevelLetter(level),
                                threadId, site.baseName.c_str(), site.line, channelName, message.c_str());
    if (n > 0)
        Store(channelName, std::string_view(text, std::min<size_t>(n, sizeof text - 1)));
    // The whole recorder is written out, including the message just stored.
    if (level <= LogError)
        Dump();
}

// The file is opened lazily on the first dump in append mode ("e" asks the C library for
// close-on-exec) and stays open until destruction; each opening writes a BEGIN marker with the
// build version. If opening fails, the rings are left as they are and a later dump tries again.
void RingSink::Dump()
{
    std::lock_guard lock(m_lock);
    if (!m_dump) {
        m_dump = std::fopen(platform::ToSystemPath(Argument()).c_str(), "ae");
        if (!m_dump)
            return;
        std::fprintf(m_dump, "--- BEGIN ---\nVersion: %s\n", platform::kBuildVersion);
    }
    const uint32_t counter = m_block[0];
    std::string payload;
    for (;;) {
        // Each pass compares only the front record of each ring, since a ring already holds its
        // records in sequence order, and writes the oldest of those as one line.
        uint32_t* oldest = nullptr;
        uint32_t oldestAge = 0;
        for (size_t i = 0; i < m_ringOffsets.size(); ++i) {
            uint32_t* ring = Ring(i);
            if (IsEmpty(ring))
                continue;
            // Unsigned distance from the counter orders records even after it wraps.
            const uint32_t age = ReadWord(ring, (ring[kReadPos] + 4) % ring[kCapacity]) - counter;
            if (!oldest || age < oldestAge) {
                oldest = ring;
                oldestAge = age;
            }
        }
        if (!oldest)
            break;
        const uint32_t length = ReadWord(oldest, oldest[kReadPos]);
        payload.resize(length);
        CopyOut(oldest, (oldest[kReadPos] + 8) % oldest[kCapacity], payload.data(), length);
        DropOldest(oldest);
        payload += '\n';
        std::fwrite(payload.data(), 1, payload.size(), m_dump);
    }
    std::fflush(m_dump);
}

} // namespace common::debug
