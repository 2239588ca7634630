#pragma once

#include "melcoralib/tracks/Track.h"
#include "melcoralib/tracks/TrackResult.h"

#include <string>
#include <string_view>
#include <vector>

namespace melcoralib::tracks {

// Track files on the PC. Every failure is logged once on the Tracks channel
// and answered with its reason. Any thread; one file is not read and
// written at the same time.

enum class TrackFormat
{
    Unknown,
    Gpx,
    Kml,
    Qtk,
};

// By the extension, letter case ignored: ".gpx", ".kml", ".qtk".
TrackFormat FormatOfPath(std::string_view path);
// ".gpx", ".kml", ".qtk"; empty for Unknown.
const char* ExtensionOf(TrackFormat format);

// A .qtk file's track.
TrackResult ReadQtkFile(const std::string& path, Track& track);

// The tracks of a .qtk or .gpx file, which replace `tracks`. A GPX track
// without a name is named after the file; names that repeat within the file
// get " (2)", " (3)" ... so that every track keeps a name of its own.
TrackResult ReadTrackFile(const std::string& path, std::vector<Track>& tracks);

// Writes `track` as `format` to `path`: to "<path>~" first, which then takes
// the place of `path`, so that a failure leaves no half-written file and the
// file that was there before stays as it was.
TrackResult WriteTrackFile(const std::string& path, const Track& track, TrackFormat format);

} // namespace melcoralib::tracks
