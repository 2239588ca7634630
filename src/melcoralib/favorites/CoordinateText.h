#pragma once

#include <string_view>

namespace melcoralib::favorites {

// The number at the start of a text as the C library's text-to-double
// conversion reads it in the "C" locale: leading blanks and a sign allowed,
// a full stop as the decimal separator, parsing ends at the first character
// that does not belong to the number; 0 when there is none. The program's
// locale (which may use a decimal comma) plays no part. Any thread.
double TextToDouble(std::string_view text);

// Degrees of a coordinate column of a delimited file: degrees, minutes and
// seconds when the text holds a degree sign (minutes end at the byte 0xB4
// or "'", seconds at 0xB4, "'" or '"'), else decimal degrees when it holds
// a full stop, else whole units of 1/10,000,000 degree.
double ParseCoordinate(std::string_view text);

} // namespace melcoralib::favorites
