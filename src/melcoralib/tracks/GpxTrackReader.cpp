/*
 * Reads GPX tracks through the base parser's element callbacks. A trk, its trkseg and each trkpt
 * are built in optional members as their elements open, and are moved into their parents as they
 * close. m_fault keeps the first failure; it stops the parser, and later events are ignored.
 * _Finish chooses the result from that failure, the parser's error, or whether any track was kept.
 */
#include "melcoralib/tracks/GpxTrackReader.h"

#include "melcoralib/tracks/TrackRules.h"
#include "melcoralib/tracks/TrackText.h"

#include <algorithm>

namespace melcoralib::tracks {
namespace {

std::string_view LocalName(std::string_view name)
{
    // Drops any prefix, so <gpx:trkpt> matches trkpt.
    const size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

} // namespace

bool GpxTrackReader::_At(std::initializer_list<std::string_view> path) const
{
    const auto& open = ElementPath();
    // The depth must match exactly, so a trkpt nested elsewhere is not read as a point.
    return open.size() == path.size()
           && std::equal(
               path.begin(), path.end(), open.begin(),
               [](std::string_view wanted, const std::string& name) { return LocalName(name) == wanted; });
}

void GpxTrackReader::_Fail(TrackError error, const std::string& what)
{
    // Only the first failure is kept, because m_fault is true until one is recorded. The parser is
    // stopped either way, with no resuming.
    if (m_fault)
        m_fault =
            TrackResult::Fail(error, what + " in line " + std::to_string(XML_GetCurrentLineNumber(Parser())));
    XML_StopParser(Parser(), XML_FALSE);
}

void GpxTrackReader::OnStartElement(const char* name, const char** attributes)
{
    // The base call comes first, so ElementPath already holds this element and a depth of one
    // means the root.
    XmlParserBase::OnStartElement(name, attributes);
    if (!m_fault)
        return;
    if (ElementPath().size() == 1) {
        if (LocalName(name) != "gpx")
            _Fail(TrackError::NotGpx, "the document is <" + std::string(name) + ">");
    } else if (_At({"gpx", "trk"})) {
        m_track = Track{};
    } else if (_At({"gpx", "trk", "trkseg"})) {
        m_segment = TrackSegment{};
    } else if (_At({"gpx", "trk", "trkseg", "trkpt"})) {
        const char* lat = GetAttribute(attributes, "lat");
        const char* lon = GetAttribute(attributes, "lon");
        const std::optional<int32_t> latitude = lat ? ParseDegrees(lat) : std::nullopt;
        const std::optional<int32_t> longitude = lon ? ParseDegrees(lon) : std::nullopt;
        // Both attributes must be present and must parse. Elevation and time stay empty until
        // their child elements close.
        if (!latitude || !longitude) {
            _Fail(TrackError::BadPoint, "a trkpt without a valid lat and lon");
            return;
        }
        m_point = TrackPoint{*latitude, *longitude, std::nullopt, std::nullopt};
    }
}

// The elements' nesting keeps the state in step: a trkseg is open only
// within its trk, a trkpt only within its trkseg.
void GpxTrackReader::OnEndElement(const char* name)
{
    // Runs before the base call, while the path still holds the closing element. After a failure
    // nothing is done here, but the base still closes the element.
    if (!m_fault) {
    } else if (_At({"gpx", "trk", "name"})) {
        m_track->name = CleanTrackName(Text());
    } else if (_At({"gpx", "trk", "trkseg", "trkpt", "ele"}) && m_point) {
        m_point->elevation = ParseMetres(Text());
        if (!m_point->elevation)
            _Fail(TrackError::BadPoint, "an ele that is no number");
    } else if (_At({"gpx", "trk", "trkseg", "trkpt", "time"}) && m_point) {
        m_point->time = ParseTime(Text());
        if (!m_point->time)
            _Fail(TrackError::BadPoint, "a time that is no date and time");
    } else if (_At({"gpx", "trk", "trkseg", "trkpt"}) && m_point) {
        if (!IsValidPoint(*m_point))
            _Fail(TrackError::BadPoint, "a trkpt out of range");
        else if (++m_pointCount > kMaxPoints)
            _Fail(TrackError::TooLarge, "more than " + std::to_string(kMaxPoints) + " points");
        else
            m_segment->points.push_back(*m_point);
        m_point.reset();
    } else if (_At({"gpx", "trk", "trkseg"})) {
        // Segments without points are dropped, and below, tracks without segments, so a document
        // of only empty tracks ends with NoTracks.
        if (!m_segment->points.empty())
            m_track->segments.push_back(std::move(*m_segment));
        m_segment.reset();
    } else if (_At({"gpx", "trk"})) {
        if (!m_track->segments.empty())
            m_tracks.push_back(std::move(*m_track));
        m_track.reset();
    }
    XmlParserBase::OnEndElement(name);
}

TrackResult GpxTrackReader::_Finish(bool parsed)
{
    // A recorded failure comes before the parser's error, which after XML_StopParser would only
    // report the abort.
    if (!m_fault)
        return m_fault;
    if (!parsed)
        return TrackResult::Fail(TrackError::NotXml,
                                 std::string(XML_ErrorString(XML_GetErrorCode(Parser()))) + " in line "
                                     + std::to_string(XML_GetCurrentLineNumber(Parser())));
    if (m_tracks.empty())
        return TrackResult::Fail(TrackError::NoTracks);
    return {};
}

TrackResult GpxTrackReader::ReadText(std::string_view text)
{
    return _Finish(Parse(text.data(), text.size(), true));
}

} // namespace melcoralib::tracks
