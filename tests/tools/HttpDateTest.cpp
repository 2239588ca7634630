/*
 * Checks that ParseHttpDate accepts the three date forms shown, and rejects near misses and other
 * formats. It also checks that FormatHttpDate writes the first form, which ParseHttpDate reads
 * back, and that FormatLogTime writes the access-log form in UTC.
 */
#include "quendel_server/HttpDate.h"

#include <gtest/gtest.h>

namespace {

using quendelserver::FormatHttpDate;
using quendelserver::FormatLogTime;
using quendelserver::ParseHttpDate;

// 6 November 1994, 08:49:37 UTC: the example date of the HTTP standard.
constexpr std::time_t kExample = 784111777;

TEST(HttpDateTest, ReadsTheThreeFormsAndNothingElse)
{
    // Each case pairs an input with its expected result. A plain number, including 0 for the
    // epoch, is a present value distinct from nullopt. The nullopt cases cover a wrong zone name,
    // an unpadded day, an impossible day, hour 24, trailing text, a bad weekday name, an ISO form
    // and an empty string.
    const std::pair<const char*, std::optional<std::time_t>> cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", kExample},
        {"Sunday, 06-Nov-94 08:49:37 GMT", kExample},
        {"Sun Nov  6 08:49:37 1994", kExample},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Tue, 29 Feb 2028 23:59:59 GMT", 1835481599},
        // Two-digit years below 70 are this century's.
        {"Thursday, 01-Jan-26 00:00:00 GMT", 1767225600},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT trailing", std::nullopt},
        {"Son, 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"1994-11-06T08:49:37Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, time] : cases)
        EXPECT_EQ(ParseHttpDate(text), time) << text;
}

TEST(HttpDateTest, WritesDatesAndLogTimesInEnglishAndUtc)
{
    EXPECT_EQ(FormatHttpDate(kExample), "Sun, 06 Nov 1994 08:49:37 GMT");
    // Formatting and then parsing must return the same second, so the writer and the reader agree
    // on the form.
    EXPECT_EQ(ParseHttpDate(FormatHttpDate(kExample)), kExample);
    EXPECT_EQ(FormatLogTime(kExample), "06/Nov/1994:08:49:37 +0000");
}

} // namespace
