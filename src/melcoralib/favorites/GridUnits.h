#pragma once

#include <cmath>
#include <cstdint>

namespace melcoralib::favorites {

// Positions are whole grid units: 112500 a degree, counted from 180° west
// and from 90° south, so that every position on earth is non-negative.
constexpr double kGridUnitsPerDegree = 112500.0;
// Latitudes keep 30 bits; the two above them are not part of the value.
constexpr int32_t kLatitudeMask = 0x3FFFFFFF;

inline int32_t LongitudeToGrid(double longitude)
{
    return static_cast<int32_t>(std::floor((longitude + 180.0) * kGridUnitsPerDegree + 0.5));
}

inline int32_t LatitudeToGrid(double latitude)
{
    return static_cast<int32_t>(std::floor((latitude + 90.0) * kGridUnitsPerDegree + 0.5));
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
