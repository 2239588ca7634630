#pragma once

#include "libs/common/xml/XmlParserBase.h"
#include "melcoralib/tracks/Track.h"
#include "melcoralib/tracks/TrackResult.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace melcoralib::tracks {

// Reads the tracks of a GPX 1.0 or 1.1 document: every trk with its name and
// its trkseg segments of trkpt points (lat, lon, ele, time). Waypoints,
// routes, metadata and extensions are no tracks and are passed over; empty
// segments and tracks without points are left out. A point without a valid
// position, elevation or time, a document that is not GPX, or one that
// breaks off refuses the whole document. Names are cleaned (CleanTrackName)
// and may be empty. One reader reads one document, on one thread.
class GpxTrackReader : public common::xml::XmlParserBase
{
public:
    // The whole document at once.
    TrackResult ReadText(std::string_view text);
    // The tracks read, in document order; valid after a successful read.
    std::vector<Track>& Tracks() { return m_tracks; }

    void OnStartElement(const char* name, const char** attributes) override;
    void OnEndElement(const char* name) override;

private:
    // Whether the open elements, by their names without namespace prefix,
    // are exactly `path`, the root first.
    bool _At(std::initializer_list<std::string_view> path) const;
    // Stops the parse; the first fault is the one reported.
    void _Fail(TrackError error, const std::string& what);
    TrackResult _Finish(bool parsed);

    std::vector<Track> m_tracks;
    std::optional<Track> m_track;
    std::optional<TrackSegment> m_segment;
    std::optional<TrackPoint> m_point;
    size_t m_pointCount = 0;
    TrackResult m_fault;
};

} // namespace melcoralib::tracks
