#include "melcoralib/favorites/CoordinateText.h"

#include <charconv>
#include <cstddef>

namespace melcoralib::favorites {
namespace {

constexpr std::string_view kDegreeSign = "\xC2\xB0";
constexpr std::string_view kMinuteMarks = "\xB4'";
constexpr std::string_view kSecondMarks = "\xB4'\"";
constexpr double kUnitsPerDegree = 10000000.0;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

double TextToDouble(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // from_chars takes no sign of its own here, so "+-1" is no number, as for strtod.
    if (i >= text.size() || text[i] == '-' || text[i] == '+')
        return 0.0;
    double value = 0.0;
    // Out of range counts as no number: no coordinate comes near the limits.
    if (std::from_chars(text.data() + i, text.data() + text.size(), value).ec != std::errc())
        return 0.0;
    return negative ? -value : value;
}

double ParseCoordinate(std::string_view text)
{
    const size_t degreeSign = text.find(kDegreeSign);
    if (degreeSign != std::string_view::npos) {
        const double degrees = TextToDouble(text.substr(0, degreeSign));
        const std::string_view afterDegrees = text.substr(degreeSign + kDegreeSign.size());
        const size_t minuteMark = afterDegrees.find_first_of(kMinuteMarks);
        if (minuteMark == std::string_view::npos)
            return degrees;
        const double minutes = TextToDouble(afterDegrees.substr(0, minuteMark));
        const std::string_view afterMinutes = afterDegrees.substr(minuteMark + 1);
        const size_t secondMark = afterMinutes.find_first_of(kSecondMarks);
        if (secondMark == std::string_view::npos)
            return degrees + minutes / 60.0;
        const double seconds = TextToDouble(afterMinutes.substr(0, secondMark));
        return degrees + minutes / 60.0 + seconds / 3600.0;
    }
    if (text.find('.') != std::string_view::npos)
        return TextToDouble(text);
    return TextToDouble(text) / kUnitsPerDegree;
}

} // namespace melcoralib::favorites
