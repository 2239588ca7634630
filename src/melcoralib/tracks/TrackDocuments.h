#pragma once

#include "melcoralib/tracks/Track.h"

#include <string>

namespace melcoralib::tracks {

// A track written as the documents map programs read. Any thread.

// GPX 1.1: one trk with the track's name, one trkseg per segment, each point
// a trkpt with lat and lon and, when known, ele (metres) and time (UTC).
std::string GpxDocument(const Track& track);

// KML 2.2: a Document named after the track with one Placemark per segment:
// a gx:Track (when, then gx:coord) when every point of the segment has a
// time, else a LineString. Elevations are absolute metres where the segment
// has them.
std::string KmlDocument(const Track& track);

} // namespace melcoralib::tracks
