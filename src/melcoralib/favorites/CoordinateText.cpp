/*
 * Parses coordinate text without the C library's locale-dependent conversions. ReadNumber trims
 * blanks, removes one optional sign itself and hands the rest to std::from_chars. ReadCoordinate
 * splits the text at kDegreeSign and at the minute and second marks, reads each part through
 * ReadPart and ReadNumber, and combines the parts into degrees.
 */
#include "melcoralib/favorites/CoordinateText.h"

#include <charconv>
#include <cmath>
#include <cstddef>

namespace melcoralib::favorites {
namespace {

constexpr std::string_view kDegreeSign = "\xC2\xB0";
constexpr std::string_view kMinuteMarks = "\xB4'";
constexpr std::string_view kSecondMarks = "\xB4'\"";
// Texts in whole units are divided by this: "123456789" gives 12.3456789 degrees.
constexpr double kUnitsPerDegree = 10000000.0;

bool IsBlank(char c)
{
    // These are the same six characters that isspace accepts in the "C" locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The text of a part before its mark; the acute accent may also be written
// in UTF-8, whose lead byte then ends the part.
std::optional<double> ReadPart(std::string_view text, char mark)
{
    // This applies only to the 0xB4 mark: a 0xC2 byte just before it is dropped, so "30" followed
    // by the two-byte form still reads as 30.
    if (mark == '\xB4' && !text.empty() && text.back() == '\xC2')
        text.remove_suffix(1);
    return ReadNumber(text);
}

// What may follow the last part: further marks (15'' as well as 15") and blanks.
bool OnlyMarksAndBlanks(std::string_view text)
{
    for (const char c : text)
        if (!IsBlank(c) && kSecondMarks.find(c) == std::string_view::npos && c != '\xC2')
            return false;
    return true;
}

} // namespace

std::optional<double> ReadNumber(std::string_view text)
{
    text = Trimmed(text);
    bool negative = false;
    // std::from_chars takes no leading '+', so one sign of either kind is removed here and applied
    // after parsing.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A second sign, as in "+-5" or "--5", is refused.
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "12abc" fails. from_chars also reads "inf" and "nan",
    // which the finiteness test turns away.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<double> ReadCoordinate(std::string_view text)
{
    const size_t degreeSign = text.find(kDegreeSign);
    if (degreeSign == std::string_view::npos) {
        const std::optional<double> value = ReadNumber(text);
        // A full stop anywhere marks decimal degrees, which are returned as read; otherwise the
        // value counts in kUnitsPerDegree units.
        if (!value || text.find('.') != std::string_view::npos)
            return value;
        return *value / kUnitsPerDegree;
    }
    const std::optional<double> degrees = ReadNumber(text.substr(0, degreeSign));
    if (!degrees)
        return std::nullopt;
    // The sign is taken with signbit so that a degrees text of "-0" still counts as negative: -0
    // with 30 minutes gives -0 + (-1 × 30/60) = -0.5.
    const double sign = std::signbit(*degrees) ? -1.0 : 1.0;
    const std::string_view afterDegrees = text.substr(degreeSign + kDegreeSign.size());
    const size_t minuteMark = afterDegrees.find_first_of(kMinuteMarks);
    // With degrees alone, only blanks may follow kDegreeSign.
    if (minuteMark == std::string_view::npos)
        return Trimmed(afterDegrees).empty() ? degrees : std::nullopt;
    const std::optional<double> minutes =
        ReadPart(afterDegrees.substr(0, minuteMark), afterDegrees[minuteMark]);
    if (!minutes)
        return std::nullopt;
    const std::string_view afterMinutes = afterDegrees.substr(minuteMark + 1);
    const size_t secondMark = afterMinutes.find_first_of(kSecondMarks);
    if (secondMark == std::string_view::npos) {
        if (!Trimmed(afterMinutes).empty())
            return std::nullopt;
        // The sign of the degrees is applied to the minutes: 49 degrees and 30 minutes give 49.5,
        // and -49 with 30 gives -49.5.
        return *degrees + sign * *minutes / 60.0;
    }
    const std::optional<double> seconds =
        ReadPart(afterMinutes.substr(0, secondMark), afterMinutes[secondMark]);
    if (!seconds || !OnlyMarksAndBlanks(afterMinutes.substr(secondMark + 1)))
        return std::nullopt;
    // For example, 49, 30 and 36 give 49 + 0.5 + 0.01 = 49.51.
    return *degrees + sign * (*minutes / 60.0 + *seconds / 3600.0);
}

} // namespace melcoralib::favorites
