/*
 * Turns one Track into GPX 1.1 or KML 2.2 text by appending fixed markup and formatted values to a
 * string. Positions, elevations and times go through DegreesText, MetresText and TimeText. Only
 * the name passes through Escaped. For KML, KmlSegment builds one Placemark per segment, using
 * KmlPosition for the coordinates.
 */
#include "melcoralib/tracks/TrackDocuments.h"

#include "libs/common/xml/XmlEscape.h"
#include "melcoralib/tracks/TrackText.h"

#include <algorithm>

namespace melcoralib::tracks {
namespace {

using common::xml::Escaped;

constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr const char* kCreator = "Trevandor Car Wizard";

bool AllTimed(const TrackSegment& segment)
{
    return std::all_of(segment.points.begin(), segment.points.end(),
                       [](const TrackPoint& point) { return point.time.has_value(); });
}

bool AnyElevation(const TrackSegment& segment)
{
    return std::any_of(segment.points.begin(), segment.points.end(),
                       [](const TrackPoint& point) { return point.elevation.has_value(); });
}

// "lon<separator>lat[<separator>ele]", as both KML geometries take a position.
std::string KmlPosition(const TrackPoint& point, char separator)
{
    // KML puts longitude before latitude, and a position without an elevation has only two values.
    std::string text = DegreesText(point.longitude) + separator + DegreesText(point.latitude);
    if (point.elevation)
        text += separator + MetresText(*point.elevation);
    return text;
}

void KmlSegment(std::string& out, const std::string& name, const TrackSegment& segment)
{
    // One altitude mode covers the whole segment. It is absolute as soon as any point has an
    // elevation, even though points without one then carry only two values.
    const char* altitudeMode = AnyElevation(segment) ? "absolute" : "clampToGround";
    out += "    <Placemark>\n      <name>" + name + "</name>\n";
    // gx:Track needs a when for every coord, so it is used only when all points have times.
    // Otherwise a LineString keeps the positions and drops the times.
    if (AllTimed(segment)) {
        out += "      <gx:Track>\n        <altitudeMode>";
        out += altitudeMode;
        out += "</altitudeMode>\n";
        // All when elements come before all gx:coord elements and are paired by order: the n-th
        // time belongs to the n-th coordinate.
        for (const TrackPoint& point : segment.points)
            out += "        <when>" + TimeText(*point.time) + "</when>\n";
        for (const TrackPoint& point : segment.points)
            out += "        <gx:coord>" + KmlPosition(point, ' ') + "</gx:coord>\n";
        out += "      </gx:Track>\n";
    } else {
        out += "      <LineString>\n        <altitudeMode>";
        out += altitudeMode;
        out += "</altitudeMode>\n        <coordinates>\n";
        for (const TrackPoint& point : segment.points)
            out += "          " + KmlPosition(point, ',') + "\n";
        out += "        </coordinates>\n      </LineString>\n";
    }
    out += "    </Placemark>\n";
}

} // namespace

std::string GpxDocument(const Track& track)
{
    std::string out = kXmlDeclaration;
    out += "<gpx version=\"1.1\" creator=\"";
    out += kCreator;
    out += "\" xmlns=\"http://www.topografix.com/GPX/1/1\""
           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
           " xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
           "http://www.topografix.com/GPX/1/1/gpx.xsd\">\n";
    out += "  <trk>\n    <name>" + Escaped(track.name) + "</name>\n";
    for (const TrackSegment& segment : track.segments) {
        out += "    <trkseg>\n";
        for (const TrackPoint& point : segment.points) {
            out += "      <trkpt lat=\"" + DegreesText(point.latitude) + "\" lon=\""
                   + DegreesText(point.longitude) + "\">";
            // GPX 1.1 puts ele before time inside trkpt; each is left out when the point lacks it.
            if (point.elevation)
                out += "<ele>" + MetresText(*point.elevation) + "</ele>";
            if (point.time)
                out += "<time>" + TimeText(*point.time) + "</time>";
            out += "</trkpt>\n";
        }
        out += "    </trkseg>\n";
    }
    out += "  </trk>\n</gpx>\n";
    return out;
}

std::string KmlDocument(const Track& track)
{
    // The name is escaped once and reused for the Document and for every Placemark, so every
    // segment shows the track's name.
    const std::string name = Escaped(track.name);
    std::string out = kXmlDeclaration;
    out += "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n";
    out += "  <Document>\n    <name>" + name + "</name>\n";
    for (const TrackSegment& segment : track.segments)
        KmlSegment(out, name, segment);
    out += "  </Document>\n</kml>\n";
    return out;
}

} // namespace melcoralib::tracks
