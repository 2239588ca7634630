/*
 * Decides whether a track may be stored, and repairs names that arrive from documents.
 * IsValidTrackName and IsValidPoint each check one value. ValidateTrack walks a whole Track
 * through them and stops at the first fault. CleanTrackName builds a name under the same rules and
 * uses CutUtf8 to keep the byte limit. Names are checked as UTF-16 after conversion, so the
 * character tests see code units rather than bytes.
 */
#include "melcoralib/tracks/TrackRules.h"

#include "platform/Utf.h"

namespace melcoralib::tracks {
namespace {

bool IsControl(char16_t c)
{
    // Covers the C0 controls, DEL and the C1 range. Surrogate halves lie outside these ranges, so
    // characters beyond the BMP pass.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool IsSpace(char16_t c)
{
    return c == u' ' || IsControl(c) || c == 0x00A0 || c == 0x2028 || c == 0x2029;
}

bool IsContinuationByte(char c)
{
    // A byte of the form 10xxxxxx continues a multi-byte UTF-8 sequence and never starts a
    // character.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

bool IsValidTrackName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxNameBytes)
        return false;
    // Invalid sequences come back as U+FFFD, so a valid text converts back to itself.
    const std::u16string wide = platform::Utf8ToUtf16(name);
    if (platform::Utf16ToUtf8(wide) != name)
        return false;
    for (const char16_t c : wide)
        if (IsControl(c))
            return false;
    return true;
}

std::string CleanTrackName(std::string_view name)
{
    std::u16string cleaned;
    bool pendingSpace = false;
    for (const char16_t c : platform::Utf8ToUtf16(name)) {
        if (IsSpace(c)) {
            // The flag is set only once text exists, so leading blanks are dropped. A run of
            // blanks becomes one space written before the next visible character, so "  a \t b "
            // gives "a b" with no trailing space.
            pendingSpace = !cleaned.empty();
            continue;
        }
        if (pendingSpace)
            cleaned += u' ';
        pendingSpace = false;
        cleaned += c;
    }
    // The cut is made in bytes after joining, so it can end right after a space, which the loop
    // below removes.
    std::string text = CutUtf8(platform::Utf16ToUtf8(cleaned), kMaxNameBytes);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::string CutUtf8(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string(text);
    size_t end = maxBytes;
    // Walks back until the byte at `end` starts a character. For "aé" (61 C3 A9) with maxBytes 2,
    // text[2] is a continuation byte, so end becomes 1 and "a" is returned.
    while (end > 0 && IsContinuationByte(text[end]))
        --end;
    return std::string(text.substr(0, end));
}

bool IsValidPoint(const TrackPoint& point)
{
    // Every bound is inclusive, and an absent elevation or time passes.
    return point.latitude >= -kMaxLatitude && point.latitude <= kMaxLatitude
           && point.longitude >= -kMaxLongitude && point.longitude <= kMaxLongitude
           && (!point.elevation || (*point.elevation >= -kMaxElevation && *point.elevation <= kMaxElevation))
           && (!point.time || (*point.time >= kMinTime && *point.time <= kMaxTime));
}

TrackResult ValidateTrack(const Track& track)
{
    if (!IsValidTrackName(track.name))
        return TrackResult::Fail(TrackError::BadName);
    if (track.segments.empty())
        return TrackResult::Fail(TrackError::NoTracks, "no points");
    // Counts points across all segments from 1, so the number in a BadPoint message is the point's
    // position in the whole track.
    size_t number = 0;
    for (const TrackSegment& segment : track.segments) {
        if (segment.points.empty())
            return TrackResult::Fail(TrackError::Malformed, "an empty segment");
        for (const TrackPoint& point : segment.points) {
            // The limit is tested before the point's own values, so the point after kMaxPoints
            // gives TooLarge whatever it holds.
            if (++number > kMaxPoints)
                return TrackResult::Fail(TrackError::TooLarge);
            if (!IsValidPoint(point))
                return TrackResult::Fail(TrackError::BadPoint, "point " + std::to_string(number));
        }
    }
    return {};
}

} // namespace melcoralib::tracks
