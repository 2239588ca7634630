/*
 * Shared helpers for the track tests: paths into the test data, short builders for points and a
 * varied track, and the unicsv lines gpsbabel shows for a track. Coordinates are millionths of a
 * degree, elevations tenths of a metre and times milliseconds since 1970, the units the TrackText
 * functions write as text.
 */
#pragma once

#include "melcoralib/tracks/Track.h"
#include "melcoralib/tracks/TrackText.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tracktest {

using melcoralib::tracks::Track;
using melcoralib::tracks::TrackPoint;
using melcoralib::tracks::TrackSegment;

inline std::string DataFile(const std::string& name)
{
    // Builds the path from the QND_TEST_DATA_DIR macro.
    return std::string(QND_TEST_DATA_DIR) + "/melcoralib/tracks/data/" + name;
}

inline TrackPoint Point(int32_t latitude, int32_t longitude, std::optional<int32_t> elevation = std::nullopt,
                        std::optional<int64_t> time = std::nullopt)
{
    // Elevation and time default to absent, so Point(1, 2) is a bare position.
    return {latitude, longitude, elevation, time};
}

// Two segments, a name beyond ASCII, points with and without elevation and
// time, on both sides of the equator and of Greenwich.
inline Track MixedTrack()
{
    // The second segment sits on both poles and on the date line at ±90 and ±180 degrees, with
    // 88480 tenths or 8848.0 m, and the name holds characters that XML must escape.
    return Track{"Jízda přes Šumavu <&> \"2024\"",
                 {TrackSegment{{Point(49562671, 15939412, 5724, 1714550400000),
                                Point(49563010, -15940125, -25, 1714550405500),
                                Point(-500000, 1, std::nullopt, 1714550410000)}},
                  TrackSegment{{Point(90000000, -180000000, 88480), Point(-90000000, 180000000),
                                Point(0, 0, 0, 946684800000)}}}};
}

inline std::span<const uint8_t> AsBytes(const std::string& text)
{
    // The span only views the string's bytes, so it must not be used after the text changes or
    // goes away.
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A point as gpsbabel's unicsv output shows it (see testsupport::GpsbabelTrackPoints).
inline std::string UnicsvLine(const TrackPoint& point)
{
    using namespace melcoralib::tracks;
    // The fields are latitude, longitude, elevation, date and time, and a missing value leaves its
    // field empty between commas.
    std::string line = DegreesText(point.latitude) + "," + DegreesText(point.longitude) + ",";
    if (point.elevation)
        line += MetresText(*point.elevation);
    line += ",";
    if (point.time) {
        const std::string iso = TimeText(*point.time); // 2024-05-01T08:00:05.500Z
        std::string date = iso.substr(0, 10);
        for (char& c : date)
            if (c == '-')
                c = '/';
        // From "2024-05-01T08:00:05.500Z" this gives "2024/05/01" and "08:00:05.500", since the
        // substring starts after the T and drops the final Z.
        line += date + "," + iso.substr(11, iso.size() - 12);
    } else {
        // An absent time still adds a comma, so every line has the same count of fields.
        line += ",";
    }
    return line;
}

// KML keeps times only in segments where every point has one (gx:Track).
inline std::vector<std::string> UnicsvLines(const Track& track, bool kml = false)
{
    std::vector<std::string> lines;
    for (const TrackSegment& segment : track.segments) {
        // An empty segment counts as timed, which changes nothing because it adds no lines.
        const bool timed = std::all_of(segment.points.begin(), segment.points.end(),
                                       [](const TrackPoint& point) { return point.time.has_value(); });
        for (TrackPoint point : segment.points) {
            // The point is taken by copy, so clearing its time leaves the track unchanged.
            if (kml && !timed)
                point.time.reset();
            lines.push_back(UnicsvLine(point));
        }
    }
    return lines;
}

} // namespace tracktest
