#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace melcoralib::favorites {

// Positions are whole grid units: 112500 a degree, counted from 180° west
// and from 90° south, so that every position on earth is non-negative.
constexpr double kGridUnitsPerDegree = 112500.0;
// Latitudes keep 30 bits; the two above them are not part of the value.
constexpr int32_t kLatitudeMask = 0x3FFFFFFF;

// Whole grid units of `degrees` from the origin. Imported texts can hold any
// number ("inf" too): beyond the 32-bit range the units stop at its ends, and
// what is no number at all counts as the origin, as a missing coordinate does.
inline int32_t DegreesToGrid(double degrees)
{
    const double units = std::floor(degrees * kGridUnitsPerDegree + 0.5);
    if (std::isnan(units))
        return 0;
    return static_cast<int32_t>(std::clamp(units, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                           static_cast<double>(std::numeric_limits<int32_t>::max())));
}

inline int32_t LongitudeToGrid(double longitude)
{
    return DegreesToGrid(longitude + 180.0);
}

inline int32_t LatitudeToGrid(double latitude)
{
    return DegreesToGrid(latitude + 90.0);
}

inline double GridToLongitude(int32_t x)
{
    return x / kGridUnitsPerDegree - 180.0;
}

inline double GridToLatitude(int32_t y)
{
    return (y & kLatitudeMask) / kGridUnitsPerDegree - 90.0;
}

} // namespace melcoralib::favorites
