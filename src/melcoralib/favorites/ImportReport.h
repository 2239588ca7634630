#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace melcoralib::favorites {

struct FavRecord;

// Why an imported record was not stored.
enum class SkipReason
{
    NoPosition, // a coordinate is missing
    NotANumber, // a coordinate is no number
    OutOfRange, // beyond ±90° latitude or ±180° longitude
    NoName,
    ShortLine, // fewer than eight fields
    NotStored, // the category refused it
};

// What one import did: the records stored, those skipped and the first
// reasons, each with its line (delimited text, the header being line 1) or
// waypoint number (GPX, counted from 1). Filled on the importing thread,
// read once the import is over.
struct ImportReport
{
    static constexpr size_t kReasonsKept = 5;

    struct Skipped
    {
        int number;
        SkipReason reason;

        bool operator==(const Skipped&) const = default;
    };

    bool waypoints = false; // numbers count waypoints, else lines
    int imported = 0;
    int skipped = 0;
    std::vector<Skipped> first; // at most kReasonsKept
    // A delimited file that looks comma-separated: lines refused as short
    // that would have had eight fields at commas.
    bool commaSeparated = false;

    void Skip(int number, SkipReason reason)
    {
        ++skipped;
        if (first.size() < kReasonsKept)
            first.push_back({number, reason});
    }
};

// Checks an imported point and places `record` there: `missing` when a
// coordinate text was absent or empty, else the degrees the two texts hold
// (none for a text that is no number). The name is checked too, since a
// point without one cannot be shown. The reason when it cannot be stored.
std::optional<SkipReason> PlaceRecord(bool missing, std::optional<double> longitude,
                                      std::optional<double> latitude, FavRecord& record);

} // namespace melcoralib::favorites
