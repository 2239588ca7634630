#pragma once

#include <optional>
#include <string_view>

namespace melcoralib::favorites {

// The number a text holds, read as the C library's text-to-double
// conversion reads it in the "C" locale (a sign, a full stop as the decimal
// separator, an exponent), whatever the program's locale: the text is the
// number and nothing else, blanks around it aside. None for any other text,
// and for a number that is not finite. Any thread.
std::optional<double> ReadNumber(std::string_view text);

// Degrees of a coordinate column of a delimited file: degrees, minutes and
// seconds when the text holds a degree sign (minutes end at the byte 0xB4
// or "'", seconds at 0xB4, "'" or '"', or at two of them), else decimal
// degrees when it holds a full stop, else whole units of 1/10,000,000
// degree. The sign of the degrees is the sign of the whole value; each part
// must be a number and nothing but blanks may follow the last mark, so
// hemisphere letters make no number. None when the text is none of these.
std::optional<double> ReadCoordinate(std::string_view text);

} // namespace melcoralib::favorites
