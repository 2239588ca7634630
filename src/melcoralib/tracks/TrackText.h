#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace melcoralib::tracks {

// The texts of track documents (GPX, KML) for positions, elevations and
// times, read and written without regard to the program's locale. Any thread.

// Decimal degrees ("50.0875", "-14.4", "+1e-3", blanks around) as whole
// microdegrees, rounded; none for anything else or beyond ±2147 degrees.
std::optional<int32_t> ParseDegrees(std::string_view text);
// Metres as whole decimetres, rounded; none for anything else or beyond the
// 32-bit range of decimetres.
std::optional<int32_t> ParseMetres(std::string_view text);
// An ISO 8601 date and time as XML Schema writes it,
// "YYYY-MM-DDThh:mm:ss[.fraction][Z|±hh:mm]" with blanks around, as
// milliseconds since 1970 UTC (fractions below a millisecond dropped); a time
// without zone counts as UTC. None for anything else.
std::optional<int64_t> ParseTime(std::string_view text);

// "-14.421300": six decimals, exact.
std::string DegreesText(int32_t microdegrees);
// "235.4": one decimal, exact.
std::string MetresText(int32_t decimetres);
// "2024-05-01T08:00:05Z", or with ".500" when the milliseconds are not 0.
std::string TimeText(int64_t milliseconds);

} // namespace melcoralib::tracks
