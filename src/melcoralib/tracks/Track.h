#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace melcoralib::tracks {

// Positions are whole microdegrees, north and east positive: six decimals,
// about a decimetre on the ground, which is what GPS receivers record.
inline constexpr int32_t kMicrodegreesPerDegree = 1000000;
inline constexpr int32_t kMaxLatitude = 90 * kMicrodegreesPerDegree;
inline constexpr int32_t kMaxLongitude = 180 * kMicrodegreesPerDegree;
// Elevations are whole decimetres within a thousand kilometres of sea level.
inline constexpr int32_t kMaxElevation = 10000000;
// Times are milliseconds since 1970-01-01T00:00:00Z, years 1 to 9999.
inline constexpr int64_t kMinTime = -62135596800000;
inline constexpr int64_t kMaxTime = 253402300799999;
// A track name is 1 to 1024 bytes of UTF-8 without control characters.
inline constexpr size_t kMaxNameBytes = 1024;
// More points than a navigator records in years; bounds what a file may claim.
inline constexpr size_t kMaxPoints = 10000000;

struct TrackPoint
{
    int32_t latitude = 0;             // microdegrees
    int32_t longitude = 0;            // microdegrees
    std::optional<int32_t> elevation; // decimetres
    std::optional<int64_t> time;      // milliseconds since 1970, UTC

    bool operator==(const TrackPoint&) const = default;
};

// The points recorded without a break.
struct TrackSegment
{
    std::vector<TrackPoint> points;

    bool operator==(const TrackSegment&) const = default;
};

// A recorded track: its name and its segments, none of them empty.
struct Track
{
    std::string name;
    std::vector<TrackSegment> segments;

    size_t PointCount() const
    {
        size_t count = 0;
        for (const TrackSegment& segment : segments)
            count += segment.points.size();
        return count;
    }
    bool operator==(const Track&) const = default;
};

} // namespace melcoralib::tracks
