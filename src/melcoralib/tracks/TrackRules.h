#pragma once

#include "melcoralib/tracks/Track.h"
#include "melcoralib/tracks/TrackResult.h"

#include <string>
#include <string_view>

namespace melcoralib::tracks {

// What makes a track storable, in one place for every reader and writer.
// Any thread.

// 1 to kMaxNameBytes bytes of valid UTF-8 without control characters.
bool IsValidTrackName(std::string_view name);

// A name as documents carry it made valid: invalid UTF-8 replaced, runs of
// white space and control characters made one space, trimmed, and cut to
// kMaxNameBytes on a character boundary. May be empty.
std::string CleanTrackName(std::string_view name);

// Valid UTF-8 `text` cut to at most `maxBytes` on a character boundary.
std::string CutUtf8(std::string_view text, size_t maxBytes);

// Success when the name is valid, every segment holds points, there are no
// more than kMaxPoints, and every coordinate, elevation and time lies within
// its range; otherwise the first fault, with the point's number.
TrackResult ValidateTrack(const Track& track);

// Whether one point's values lie within their ranges.
bool IsValidPoint(const TrackPoint& point);

} // namespace melcoralib::tracks
