/*
 * Encodes one Track into the .qtk byte layout and decodes it back. Writer appends raw bytes and
 * little-endian numbers to a growing vector. Reader walks a span forward and refuses any read that
 * would pass its end, so a decode step fails instead of reading past the buffer. EncodeQtk
 * validates the track, writes it and appends the CRC-32 of everything before. DecodeQtk checks the
 * magic, length, version and checksum before parsing the body into a local Track, which replaces
 * the caller's only at the end.
 */
#include "melcoralib/tracks/QtkFormat.h"

#include "melcoralib/tracks/TrackRules.h"

#include <algorithm>
#include <zlib.h>

namespace melcoralib::tracks {
namespace {

// Magic, version, flags, name length.
constexpr size_t kHeaderSize = 10;
constexpr size_t kCrcSize = 4;
constexpr size_t kCountSize = 4;
// Flags, latitude, longitude: the least a point takes.
constexpr size_t kMinPointSize = 9;

// crc32 with a null buffer yields zlib's starting value, and feeding the pieces in order gives the
// same CRC as one call over the whole span. Each piece of at most 1 GiB fits the uInt length that
// zlib takes.
uint32_t Crc32(std::span<const uint8_t> bytes)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most 4 GiB at a time.
    constexpr size_t kPiece = 1u << 30;
    for (size_t done = 0; done < bytes.size(); done += kPiece) {
        const size_t piece = std::min(kPiece, bytes.size() - done);
        crc = crc32(crc, bytes.data() + done, static_cast<uInt>(piece));
    }
    return static_cast<uint32_t>(crc);
}

class Writer
{
public:
    void Bytes(const void* data, size_t size)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_out.insert(m_out.end(), bytes, bytes + size);
    }
    // Writes the least significant byte first, working through the unsigned type so that shifting
    // a negative value is defined: int32_t -2 is written as FE FF FF FF.
    template <class T> void Number(T value)
    {
        auto bits = static_cast<std::make_unsigned_t<T>>(value);
        for (size_t i = 0; i < sizeof(T); ++i) {
            m_out.push_back(static_cast<uint8_t>(bits & 0xFF));
            bits = static_cast<decltype(bits)>(bits >> 8);
        }
    }
    std::vector<uint8_t>& Out() { return m_out; }

private:
    std::vector<uint8_t> m_out;
};

// Reads forward through the bytes before the checksum; every read checks
// that the bytes are there.
class Reader
{
public:
    explicit Reader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    // Builds the value from the last byte down, so the first byte ends up lowest: bytes 34 12 read
    // as uint16_t give 0x1234. When too few bytes are left, nothing is read and the position stays
    // where it was.
    template <class T> bool Number(T& value)
    {
        if (Left() < sizeof(T))
            return false;
        std::make_unsigned_t<T> bits = 0;
        for (size_t i = sizeof(T); i-- > 0;)
            bits = static_cast<decltype(bits)>((bits << 8) | m_bytes[m_pos + i]);
        value = static_cast<T>(bits);
        m_pos += sizeof(T);
        return true;
    }
    bool Text(size_t size, std::string& text)
    {
        if (Left() < size)
            return false;
        text.assign(reinterpret_cast<const char*>(m_bytes.data() + m_pos), size);
        m_pos += size;
        return true;
    }
    size_t Left() const { return m_bytes.size() - m_pos; }
    size_t Position() const { return m_pos; }

private:
    std::span<const uint8_t> m_bytes;
    size_t m_pos = 0;
};

// The offset is the position of the body Reader, which starts at the file's first byte. A failed
// read does not advance it, so the offset points at the missing or bad data.
TrackResult Broken(const Reader& reader, const char* what)
{
    return TrackResult::Fail(TrackError::Malformed,
                             std::string(what) + " at byte " + std::to_string(reader.Position()));
}

} // namespace

std::vector<uint8_t> EncodeQtk(const Track& track, TrackResult* result)
{
    const TrackResult valid = ValidateTrack(track);
    if (result)
        *result = valid;
    if (!valid)
        return {};
    Writer out;
    out.Bytes(kQtkMagic, sizeof kQtkMagic);
    out.Number<uint16_t>(kQtkVersion);
    // Header flags are always zero here; DecodeQtk refuses any other value.
    out.Number<uint16_t>(0);
    out.Number(static_cast<uint16_t>(track.name.size()));
    out.Bytes(track.name.data(), track.name.size());
    out.Number(static_cast<uint32_t>(track.segments.size()));
    for (const TrackSegment& segment : track.segments) {
        out.Number(static_cast<uint32_t>(segment.points.size()));
        for (const TrackPoint& point : segment.points) {
            // Optional values are written only when present, and this flags byte tells the decoder
            // which of elevation (4 bytes) and time (8 bytes) follow the 9-byte minimum.
            const uint8_t flags = (point.elevation ? kQtkHasElevation : 0) | (point.time ? kQtkHasTime : 0);
            out.Number(flags);
            out.Number(point.latitude);
            out.Number(point.longitude);
            if (point.elevation)
                out.Number(*point.elevation);
            if (point.time)
                out.Number(*point.time);
        }
    }
    // The CRC covers every byte written so far, header included, and is the last field of the
    // file.
    const uint32_t crc = Crc32(out.Out());
    out.Number(crc);
    return std::move(out.Out());
}

TrackResult DecodeQtk(std::span<const uint8_t> bytes, Track& track)
{
    if (bytes.size() < sizeof kQtkMagic
        || !std::equal(std::begin(kQtkMagic), std::end(kQtkMagic), bytes.begin()))
        return TrackResult::Fail(TrackError::NotQtk);
    if (bytes.size() < kHeaderSize + kCrcSize)
        return TrackResult::Fail(TrackError::Malformed, "cut short in the header");
    // The version comes before the checksum: a later version may checksum differently.
    const uint16_t version = static_cast<uint16_t>(bytes[4] | (bytes[5] << 8));
    if (version != kQtkVersion)
        return TrackResult::Fail(TrackError::UnsupportedVersion, "version " + std::to_string(version));
    // The last 4 bytes are the stored CRC, which gets its own Reader; the body is everything
    // before them, the same span the encoder checksummed.
    const std::span<const uint8_t> body = bytes.first(bytes.size() - kCrcSize);
    Reader crcReader(bytes.subspan(body.size()));
    uint32_t stored = 0;
    crcReader.Number(stored);
    // A mismatch is reported as Damaged before any field of the body is trusted.
    if (Crc32(body) != stored)
        return TrackResult::Fail(TrackError::Damaged);

    Reader in(body);
    uint32_t magic = 0;
    uint16_t ignoredVersion = 0;
    uint16_t flags = 0;
    uint16_t nameSize = 0;
    // These reads cannot fail, because the size check above leaves at least kHeaderSize bytes in
    // the body. The magic and version were already checked and are read only to move past them.
    in.Number(magic);
    in.Number(ignoredVersion);
    in.Number(flags);
    in.Number(nameSize);
    if (flags != 0)
        return Broken(in, "unknown header flags");
    Track read;
    if (!in.Text(nameSize, read.name))
        return Broken(in, "name cut short");
    if (!IsValidTrackName(read.name))
        return TrackResult::Fail(TrackError::BadName);
    uint32_t segments = 0;
    if (!in.Number(segments))
        return Broken(in, "segment count missing");
    // Every segment takes at least its count and one point.
    if (segments == 0 || segments > in.Left() / (kCountSize + kMinPointSize))
        return Broken(in, "impossible segment count");
    // With 30 bytes left, at most 30 / 13 = 2 segments pass, so this resize never asks for more
    // segments than the remaining bytes could fill.
    read.segments.resize(segments);
    size_t total = 0;
    for (TrackSegment& segment : read.segments) {
        uint32_t points = 0;
        if (!in.Number(points))
            return Broken(in, "point count missing");
        // The same bound applies per segment: with 100 bytes left, at most 11 points pass.
        if (points == 0 || points > in.Left() / kMinPointSize)
            return Broken(in, "impossible point count");
        total += points;
        // The running total over all segments is checked as well, so many small segments cannot
        // together exceed kMaxPoints.
        if (total > kMaxPoints)
            return TrackResult::Fail(TrackError::TooLarge);
        segment.points.resize(points);
        for (TrackPoint& point : segment.points) {
            uint8_t pointFlags = 0;
            if (!in.Number(pointFlags))
                return Broken(in, "point cut short");
            if ((pointFlags & ~(kQtkHasElevation | kQtkHasTime)) != 0)
                return Broken(in, "unknown point flags");
            if (!in.Number(point.latitude) || !in.Number(point.longitude))
                return Broken(in, "point cut short");
            if (pointFlags & kQtkHasElevation) {
                int32_t elevation = 0;
                if (!in.Number(elevation))
                    return Broken(in, "point cut short");
                point.elevation = elevation;
            }
            if (pointFlags & kQtkHasTime) {
                int64_t time = 0;
                if (!in.Number(time))
                    return Broken(in, "point cut short");
                point.time = time;
            }
            // Each point is checked as soon as it is complete, and the first failing point ends
            // the decode with its offset.
            if (!IsValidPoint(point))
                return Broken(in, "point out of range");
        }
    }
    // Bytes left between the last point and the checksum refuse the file.
    if (in.Left() != 0)
        return Broken(in, "bytes after the last segment");
    // `track` is written only here, after every check has passed; each earlier return leaves it as
    // it was.
    track = std::move(read);
    return {};
}

} // namespace melcoralib::tracks
