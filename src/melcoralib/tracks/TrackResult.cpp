/*
 * Turns a failed TrackResult into text. TrackErrorText gives the fixed phrase for each kind of
 * fault, and Describe places that phrase after the quoted subject, followed by the detail when
 * there is one.
 */
#include "melcoralib/tracks/TrackResult.h"

namespace melcoralib::tracks {

const char* TrackErrorText(TrackError error)
{
    switch (error) {
    case TrackError::None:
        return "";
    case TrackError::CannotOpen:
        return "cannot be read";
    case TrackError::CannotWrite:
        return "cannot be written";
    case TrackError::UnknownFormat:
        return "is no track file (.gpx, .kml or .qtk)";
    case TrackError::NotQtk:
        return "is no .qtk track file";
    case TrackError::UnsupportedVersion:
        return "is a .qtk track file of a version this program does not know";
    case TrackError::Damaged:
        return "is damaged (wrong checksum)";
    case TrackError::Malformed:
        return "is a damaged .qtk track file";
    case TrackError::NotXml:
        return "is no well-formed XML document";
    case TrackError::NotGpx:
        return "is no GPX document";
    case TrackError::BadPoint:
        return "holds an invalid track point";
    case TrackError::BadName:
        return "holds an invalid track name";
    case TrackError::NoTracks:
        return "holds no track";
    case TrackError::TooLarge:
        return "holds more track points than a track may have";
    }
    // Reached only for a value outside the listed enumerators.
    return "";
}

std::string TrackResult::Describe(const std::string& subject) const
{
    if (Ok())
        return {};
    // For example, Malformed with the detail "name cut short at byte 10" and the subject "a.qtk"
    // gives "'a.qtk' is a damaged .qtk track file: name cut short at byte 10".
    std::string text = "'" + subject + "' " + TrackErrorText(error);
    if (!detail.empty())
        text += ": " + detail;
    return text;
}

} // namespace melcoralib::tracks
