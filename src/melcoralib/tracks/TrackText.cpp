/*
 * Converts the texts of track documents to and from fixed-point values: degrees as microdegrees,
 * metres as decimetres, and times as milliseconds since 1970 UTC. Numbers are parsed through
 * Trimmed, ParseNumber and Scaled. Timestamps are parsed through Digits and Expect, which advance
 * a shared position. Output is formatted with FixedPoint or the chrono calendar types, so no
 * locale setting affects either direction.
 */
#include "melcoralib/tracks/TrackText.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace melcoralib::tracks {
namespace {

bool IsBlank(char c)
{
    // Only these four ASCII blanks are trimmed; any other space around a number makes it invalid.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The whole text as a finite decimal number; from_chars takes no '+' itself.
std::optional<double> ParseNumber(std::string_view text)
{
    text = Trimmed(text);
    // A '+' before '-' is kept, so "+-1" fails. A lone "+" also stays and then fails in
    // from_chars.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Requiring the parse to use every character rejects "1.5m". The finiteness test rejects "inf"
    // and "nan", which from_chars accepts.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int32_t> Scaled(std::string_view text, double factor)
{
    const std::optional<double> value = ParseNumber(text);
    if (!value)
        return std::nullopt;
    // std::round sends halves away from zero: "1.25" metres is 12.5 and becomes 13 decimetres, and
    // "-1.25" becomes -13.
    const double scaled = std::round(*value * factor);
    // Comparing as a double before the cast keeps an out-of-range value, such as 3000 degrees
    // giving 3e9, from an undefined conversion.
    if (scaled < std::numeric_limits<int32_t>::min() || scaled > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(scaled);
}

// Exactly `count` digits at `pos`, advancing it.
std::optional<int> Digits(std::string_view text, size_t& pos, size_t count)
{
    // Too little text left is a failure, never a shorter read.
    if (pos + count > text.size())
        return std::nullopt;
    int value = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return value;
}

bool Expect(std::string_view text, size_t& pos, char wanted)
{
    if (pos >= text.size() || text[pos] != wanted)
        return false;
    ++pos;
    return true;
}

// A signed decimal text of `value` / 10^decimals, exact.
std::string FixedPoint(int64_t value, int64_t scale, int decimals)
{
    const bool negative = value < 0;
    // Negating in unsigned arithmetic is defined for every int64_t, the smallest included.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char text[48];
    // The remainder is zero-padded to `decimals` digits and the sign is printed on its own. So -5
    // decimetres gives "-0.5" although the integer part is 0, and -14421300 microdegrees gives
    // "-14.421300".
    std::snprintf(text, sizeof text, "%s%llu.%0*llu", negative ? "-" : "",
                  static_cast<unsigned long long>(magnitude / static_cast<uint64_t>(scale)), decimals,
                  static_cast<unsigned long long>(magnitude % static_cast<uint64_t>(scale)));
    return text;
}

} // namespace

std::optional<int32_t> ParseDegrees(std::string_view text)
{
    return Scaled(text, 1e6);
}

std::optional<int32_t> ParseMetres(std::string_view text)
{
    return Scaled(text, 10.0);
}

std::optional<int64_t> ParseTime(std::string_view text)
{
    using namespace std::chrono;
    text = Trimmed(text);
    size_t pos = 0;
    const auto year = Digits(text, pos, 4);
    if (!year || !Expect(text, pos, '-'))
        return std::nullopt;
    const auto month = Digits(text, pos, 2);
    if (!month || !Expect(text, pos, '-'))
        return std::nullopt;
    const auto day = Digits(text, pos, 2);
    // The date and the time may be separated by 'T' or 't'.
    if (!day || pos >= text.size() || (text[pos] != 'T' && text[pos] != 't'))
        return std::nullopt;
    ++pos;
    const auto hour = Digits(text, pos, 2);
    if (!hour || !Expect(text, pos, ':'))
        return std::nullopt;
    const auto minute = Digits(text, pos, 2);
    if (!minute || !Expect(text, pos, ':'))
        return std::nullopt;
    const auto second = Digits(text, pos, 2);
    if (!second)
        return std::nullopt;
    int64_t millis = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        const size_t start = pos;
        // Each fraction digit is worth a tenth of the one before it. After three digits the scale
        // is 0, so ".5" adds 500 and ".123456" adds 123.
        int64_t scale = 100;
        for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
            millis += (text[pos] - '0') * scale;
            scale /= 10;
        }
        if (pos == start)
            return std::nullopt;
    }
    int64_t offsetMinutes = 0;
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos++] == '-' ? -1 : 1;
        const auto zoneHours = Digits(text, pos, 2);
        if (!zoneHours)
            return std::nullopt;
        // The colon in the offset is optional, so "+0530" and "+05:30" both give 330 minutes.
        Expect(text, pos, ':');
        const auto zoneMinutes = Digits(text, pos, 2);
        if (!zoneMinutes || *zoneHours > 23 || *zoneMinutes > 59)
            return std::nullopt;
        offsetMinutes = sign * (*zoneHours * 60 + *zoneMinutes);
    }
    if (pos != text.size())
        return std::nullopt;
    // A leap second (60) is taken as the second after 59, as the clocks of receivers count it.
    const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                              std::chrono::day(static_cast<unsigned>(*day))};
    // date.ok() rejects impossible dates such as February 30 or month 13. The four-digit field
    // already keeps the year at 9999 or below.
    if (*year < 1 || !date.ok() || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    const int64_t days = sys_days(date).time_since_epoch().count();
    // The offset is subtracted to reach UTC. "1970-01-02T00:00:00+01:00" is day 1, so 86400 - 3600
    // = 82800 seconds, which is 82800000 milliseconds.
    const int64_t seconds = days * 86400 + *hour * 3600 + *minute * 60 + *second - offsetMinutes * 60;
    return seconds * 1000 + millis;
}

std::string DegreesText(int32_t microdegrees)
{
    return FixedPoint(microdegrees, 1000000, 6);
}

std::string MetresText(int32_t decimetres)
{
    return FixedPoint(decimetres, 10, 1);
}

std::string TimeText(int64_t milliseconds)
{
    using namespace std::chrono;
    const sys_time<std::chrono::milliseconds> time{std::chrono::milliseconds(milliseconds)};
    // Flooring rather than truncating puts a time before 1970 on the previous day with a clock
    // between 0 and 24 hours. So -1 millisecond is 1969-12-31T23:59:59.999Z.
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    char text[40];
    const int length =
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                      static_cast<int>(clock.seconds().count()));
    std::string out(text, static_cast<size_t>(length));
    // Milliseconds are written only when not zero, and then always as three digits.
    if (const auto millis = clock.subseconds().count(); millis != 0) {
        std::snprintf(text, sizeof text, ".%03d", static_cast<int>(millis));
        out += text;
    }
    return out + "Z";
}

} // namespace melcoralib::tracks
