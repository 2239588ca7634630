/*
 * Formats and parses the timestamps of HTTP headers and access log lines, always in UTC. Both
 * formatters convert with gmtime_r and print fixed English day and month names through snprintf,
 * and both return an empty string when the time cannot be converted. ParseHttpDate tries each
 * accepted form with a Scanner that consumes the text from the front. It then hands the collected
 * fields to ToTime, which rejects out-of-range fields and dates that do not exist by converting
 * there and back.
 */
#include "quendel_server/HttpDate.h"

#include <array>
#include <cstdio>

namespace quendelserver {

namespace {

// Written out by hand: the C library's day and month names follow the locale.
constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Same order as kDays, so the matched index is a tm_wday value; only the parser uses these.
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
// The index is the tm_mon value (0 for January), so Name writes tm_mon directly and the formatters
// index by tm_mon.
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Empty when gmtime_r cannot convert the time, so no caller reads an unfilled tm.
std::optional<std::tm> Utc(std::time_t time)
{
    std::tm utc{};
    if (!gmtime_r(&time, &utc))
        return std::nullopt;
    return utc;
}

// Reads the text left to right; every reader consumes what it matched.
class Scanner
{
public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    // On a mismatch nothing is consumed, so the caller can try another literal at the same place.
    bool Literal(std::string_view literal)
    {
        if (!m_text.starts_with(literal))
            return false;
        m_text.remove_prefix(literal.size());
        return true;
    }
    // Exactly `digits` decimal digits; with `leadingSpace` the first may be a space.
    bool Number(size_t digits, int& value, bool leadingSpace = false)
    {
        // A shorter or non-digit run fails: with 2 digits "6 " fails. With leadingSpace, " 6"
        // skips the space and gives 6. On failure the text is not consumed, but `value` may hold a
        // partial number.
        if (m_text.size() < digits)
            return false;
        value = 0;
        for (size_t i = 0; i < digits; ++i) {
            const char c = m_text[i];
            if (c == ' ' && leadingSpace && i == 0)
                continue;
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        m_text.remove_prefix(digits);
        return true;
    }
    // The first name in array order that prefixes the text wins, which is why the long and short
    // day names are tried by separate scanners.
    template <size_t N> bool Name(const std::array<std::string_view, N>& names, int& index)
    {
        for (size_t i = 0; i < N; ++i)
            if (Literal(names[i])) {
                index = static_cast<int>(i);
                return true;
            }
        return false;
    }
    // Only the shape hh:mm:ss is checked here; the ranges are checked by ToTime.
    bool Time(std::tm& fields)
    {
        return Number(2, fields.tm_hour) && Literal(":") && Number(2, fields.tm_min) && Literal(":")
               && Number(2, fields.tm_sec);
    }
    bool AtEnd() const { return m_text.empty(); }

private:
    std::string_view m_text;
};

std::optional<std::time_t> ToTime(std::tm fields, int year)
{
    // No field can be negative because Number reads only digits. tm_sec may be 60 to admit a leap
    // second, and the month is already bounded by Name.
    if (fields.tm_mday < 1 || fields.tm_mday > 31 || fields.tm_hour > 23 || fields.tm_min > 59
        || fields.tm_sec > 60)
        return std::nullopt;
    fields.tm_year = year - 1900;
    const int day = fields.tm_mday;
    // timegm moves 31 February on to March (in `fields` too); such a date is not one.
    const std::time_t time = timegm(&fields);
    const std::optional<std::tm> back = Utc(time);
    // Example: 31 Feb 2021 comes back as 3 March, and 3 differs from 31, so the date is refused.
    if (!back || back->tm_mday != day)
        return std::nullopt;
    return time;
}

} // namespace

std::string FormatHttpDate(std::time_t time)
{
    const std::optional<std::tm> utc = Utc(time);
    if (!utc)
        return {};
    // 64 bytes hold the 29 characters of a four-digit year with room to spare.
    char text[64] = {};
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc->tm_wday].data(),
                  utc->tm_mday, kMonths[utc->tm_mon].data(), utc->tm_year + 1900, utc->tm_hour, utc->tm_min,
                  utc->tm_sec);
    return text;
}

std::optional<std::time_t> ParseHttpDate(std::string_view text)
{
    // Zeroed so that the fields no form sets, such as tm_isdst, have defined values for timegm.
    std::tm fields{};
    int weekday = 0;
    int year = 0;
    // The long day names first: "Sun" would also match the start of "Sunday".
    Scanner longForm(text);
    if (longForm.Name(kLongDays, weekday)) {
        if (!longForm.Literal(", ") || !longForm.Number(2, fields.tm_mday) || !longForm.Literal("-")
            || !longForm.Name(kMonths, fields.tm_mon) || !longForm.Literal("-") || !longForm.Number(2, year)
            || !longForm.Literal(" ") || !longForm.Time(fields) || !longForm.Literal(" GMT")
            || !longForm.AtEnd())
            return std::nullopt;
        // Two-digit years: the recipient's century, as long as that is not more than 50 years ahead.
        return ToTime(fields, year + (year < 70 ? 2000 : 1900));
    }
    Scanner scanner(text);
    // Both remaining forms start with a short day name; ", " after it selects the preferred form,
    // and a single space selects asctime's.
    if (!scanner.Name(kDays, weekday))
        return std::nullopt;
    if (scanner.Literal(", ")) {
        if (!scanner.Number(2, fields.tm_mday) || !scanner.Literal(" ")
            || !scanner.Name(kMonths, fields.tm_mon) || !scanner.Literal(" ") || !scanner.Number(4, year)
            || !scanner.Literal(" ") || !scanner.Time(fields) || !scanner.Literal(" GMT") || !scanner.AtEnd())
            return std::nullopt;
        return ToTime(fields, year);
    }
    // In asctime's form a day below 10 is padded with a space, as in "Nov  6": the single-space
    // literal takes the first space and Number reads " 6" as 6.
    if (!scanner.Literal(" ") || !scanner.Name(kMonths, fields.tm_mon) || !scanner.Literal(" ")
        || !scanner.Number(2, fields.tm_mday, true) || !scanner.Literal(" ") || !scanner.Time(fields)
        || !scanner.Literal(" ") || !scanner.Number(4, year) || !scanner.AtEnd())
        return std::nullopt;
    return ToTime(fields, year);
}

std::string FormatLogTime(std::time_t time)
{
    const std::optional<std::tm> utc = Utc(time);
    if (!utc)
        return {};
    char text[64] = {};
    // The offset is always +0000 because the fields come from UTC.
    std::snprintf(text, sizeof text, "%02d/%s/%04d:%02d:%02d:%02d +0000", utc->tm_mday,
                  kMonths[utc->tm_mon].data(), utc->tm_year + 1900, utc->tm_hour, utc->tm_min, utc->tm_sec);
    return text;
}

} // namespace quendelserver
