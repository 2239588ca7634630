#include "melcoralib/tracks/GpxTrackReader.h"

#include "melcoralib/tracks/TrackRules.h"
#include "melcoralib/tracks/TrackText.h"

namespace melcoralib::tracks {
namespace {

std::string_view LocalName(std::string_view name)
{
    const size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

} // namespace

std::string_view GpxTrackReader::_Element(size_t levelsUp) const
{
    const auto& path = ElementPath();
    return levelsUp < path.size() ? LocalName(path[path.size() - 1 - levelsUp]) : std::string_view();
}

void GpxTrackReader::_Fail(TrackError error, const std::string& what)
{
    if (m_fault)
        m_fault =
            TrackResult::Fail(error, what + " in line " + std::to_string(XML_GetCurrentLineNumber(Parser())));
    XML_StopParser(Parser(), XML_FALSE);
}

void GpxTrackReader::OnStartElement(const char* name, const char** attributes)
{
    XmlParserBase::OnStartElement(name, attributes);
    if (!m_fault)
        return;
    const std::string_view element = _Element(0);
    const std::string_view parent = _Element(1);
    if (ElementPath().size() == 1) {
        if (element != "gpx")
            _Fail(TrackError::NotGpx, "the document is <" + std::string(name) + ">");
    } else if (element == "trk" && parent == "gpx" && ElementPath().size() == 2) {
        m_track = Track{};
    } else if (element == "trkseg" && parent == "trk" && m_track) {
        m_segment = TrackSegment{};
    } else if (element == "trkpt" && parent == "trkseg" && m_segment) {
        const char* lat = GetAttribute(attributes, "lat");
        const char* lon = GetAttribute(attributes, "lon");
        const std::optional<int32_t> latitude = lat ? ParseDegrees(lat) : std::nullopt;
        const std::optional<int32_t> longitude = lon ? ParseDegrees(lon) : std::nullopt;
        if (!latitude || !longitude) {
            _Fail(TrackError::BadPoint, "a trkpt without a valid lat and lon");
            return;
        }
        m_point = TrackPoint{*latitude, *longitude, std::nullopt, std::nullopt};
    }
}

void GpxTrackReader::OnEndElement(const char* name)
{
    if (m_fault) {
        const std::string_view element = _Element(0);
        const std::string_view parent = _Element(1);
        if (element == "name" && parent == "trk" && m_track) {
            m_track->name = CleanTrackName(Text());
        } else if (element == "ele" && parent == "trkpt" && m_point) {
            m_point->elevation = ParseMetres(Text());
            if (!m_point->elevation)
                _Fail(TrackError::BadPoint, "an ele that is no number");
        } else if (element == "time" && parent == "trkpt" && m_point) {
            m_point->time = ParseTime(Text());
            if (!m_point->time)
                _Fail(TrackError::BadPoint, "a time that is no date and time");
        } else if (element == "trkpt" && m_point) {
            if (!IsValidPoint(*m_point))
                _Fail(TrackError::BadPoint, "a trkpt out of range");
            else if (++m_pointCount > kMaxPoints)
                _Fail(TrackError::TooLarge, "more than " + std::to_string(kMaxPoints) + " points");
            else
                m_segment->points.push_back(*m_point);
            m_point.reset();
        } else if (element == "trkseg" && m_segment) {
            if (!m_segment->points.empty())
                m_track->segments.push_back(std::move(*m_segment));
            m_segment.reset();
        } else if (element == "trk" && m_track) {
            if (!m_track->segments.empty())
                m_tracks.push_back(std::move(*m_track));
            m_track.reset();
        }
    }
    XmlParserBase::OnEndElement(name);
}

TrackResult GpxTrackReader::_Finish(bool parsed)
{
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
