/*
 * Captures the wall-clock time as local calendar fields plus milliseconds and the UTC offset, and
 * renders it as ISO 8601 text.
 */
#include "libs/common/debug/Now.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace common::debug {

Now Now::Take()
{
    const auto now = std::chrono::system_clock::now();
    // Seconds and milliseconds come from one clock reading, so the millisecond field belongs to
    // the second that localtime_r breaks down.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    Now n;
    n.year = local.tm_year + 1900;
    n.month = local.tm_mon + 1;
    n.day = local.tm_mday;
    n.hour = local.tm_hour;
    n.minute = local.tm_min;
    n.second = local.tm_sec;
    n.millisecond = static_cast<int>(ms % 1000);
    // tm_gmtoff counts seconds east of UTC; e.g. 3600 becomes 60 minutes.
    n.utcOffset = static_cast<int>(local.tm_gmtoff / 60);
    return n;
}

std::string Now::OffsetText() const
{
    char buffer[32];
    // E.g. 330 minutes gives "+05:30" and -300 gives "-05:00".
    std::snprintf(buffer, sizeof buffer, "%+03d:%02d", utcOffset / 60, std::abs(utcOffset) % 60);
    return buffer;
}

std::string Now::Text() const
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", year, month, day, hour, minute,
                  second, millisecond);
    return std::string(buffer) + (utcOffset == 0 ? std::string("Z") : OffsetText());
}

} // namespace common::debug
