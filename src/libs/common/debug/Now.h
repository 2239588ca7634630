#pragma once

#include <string>

namespace common::debug {

// A local timestamp with its offset from UTC in minutes (east positive).
struct Now
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    int utcOffset = 0;

    static Now Take();

    // "2026-12-12T21:50:03.123+01:00", or with "Z" when the offset is 0.
    std::string Text() const;

    // "+01:00" as "%+03d:%02d" of offset / 60 and |offset| % 60.
    std::string OffsetText() const;
};

} // namespace common::debug
