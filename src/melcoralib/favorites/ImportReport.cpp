/*
 * Validates one imported point and converts its degrees to grid units.
 */
#include "melcoralib/favorites/ImportReport.h"

#include "melcoralib/favorites/FavRecord.h"
#include "melcoralib/favorites/GridUnits.h"

#include <cctype>

namespace melcoralib::favorites {
namespace {

constexpr double kMaxLatitude = 90.0;
constexpr double kMaxLongitude = 180.0;

bool IsBlankName(const std::string& name)
{
    for (const char c : name)
        if (!std::isspace(static_cast<unsigned char>(c)))
            return false;
    return true;
}

} // namespace

std::optional<SkipReason> PlaceRecord(bool missing, std::optional<double> longitude,
                                      std::optional<double> latitude, FavRecord& record)
{
    // Checks run in this order and only the first that applies is reported: a point out of range
    // with a blank name gives OutOfRange.
    if (missing)
        return SkipReason::NoPosition;
    if (!longitude || !latitude)
        return SkipReason::NotANumber;
    // The bounds are inclusive: longitude 180 becomes 40500000 units.
    if (*longitude < -kMaxLongitude || *longitude > kMaxLongitude || *latitude < -kMaxLatitude
        || *latitude > kMaxLatitude)
        return SkipReason::OutOfRange;
    // An empty name counts as blank. The position is written only after every check passes.
    if (IsBlankName(record.name))
        return SkipReason::NoName;
    record.x = LongitudeToGrid(*longitude);
    record.y = LatitudeToGrid(*latitude);
    return std::nullopt;
}

} // namespace melcoralib::favorites
