// Numbers and times of GPX and KML documents, independent of the locale.

#include "melcoralib/tracks/TrackText.h"

#include <gtest/gtest.h>

namespace {

using namespace melcoralib::tracks;

TEST(TrackTextTest, DegreesAndMetres)
{
    // Degrees become millionths, rounded half away from zero, so 0.0000005 gives 1 and -0.0000005
    // gives -1. The value 2148 would be 2,148,000,000 millionths, past the int32_t maximum of
    // 2,147,483,647. Surrounding whitespace is accepted, while commas, doubled signs, hex, nan,
    // inf and trailing letters are refused.
    const std::pair<const char*, std::optional<int32_t>> degrees[] = {
        {"50.0875", 50087500},  {" -14.4213\n", -14421300}, {"+1", 1000000},         {"1e-6", 1},
        {"0.0000004", 0},       {"0.0000005", 1},           {"-0.0000005", -1},      {"180", 180000000},
        {"2148", std::nullopt}, {"", std::nullopt},         {"1,5", std::nullopt},   {"nan", std::nullopt},
        {"inf", std::nullopt},  {"+-1", std::nullopt},      {"12abc", std::nullopt}, {"0x10", std::nullopt},
    };
    for (const auto& [text, expected] : degrees)
        EXPECT_EQ(ParseDegrees(text), expected) << text;
    // Metres become tenths with the same rounding, so 235.44 gives 2354, and -1.55 is -15.5
    // tenths, which rounds to -16.
    EXPECT_EQ(ParseMetres("235.44"), 2354);
    EXPECT_EQ(ParseMetres("-1.55"), -16);
    EXPECT_EQ(ParseMetres("1e300"), std::nullopt);

    // Degrees are always written with six decimals, so -1 becomes "-0.000001" and keeps its sign
    // below one degree.
    const std::pair<int32_t, const char*> written[] = {
        {50087543, "50.087543"}, {-14421300, "-14.421300"},   {-1, "-0.000001"},
        {0, "0.000000"},         {-180000000, "-180.000000"},
    };
    for (const auto& [value, text] : written)
        EXPECT_EQ(DegreesText(value), text);
    // Metres get one decimal, and -5 tenths gives "-0.5".
    EXPECT_EQ(MetresText(2354), "235.4");
    EXPECT_EQ(MetresText(-5), "-0.5");
    EXPECT_EQ(MetresText(0), "0.0");
}

TEST(TrackTextTest, Times)
{
    // Times become milliseconds since 1970 UTC. Digits past the milliseconds are cut, not rounded
    // (.123999 gives 123). An offset is taken off to reach UTC (10:00+02:00 is 08:00Z), a missing
    // zone means UTC, and the leap second 23:59:60 becomes the next midnight.
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        {"2024-05-01T08:00:00Z", 1714550400000},
        {"2024-05-01T08:00:05.5Z", 1714550405500},
        {"2024-05-01T08:00:05.123999Z", 1714550405123},
        {"  2024-05-01t08:00:00z\n", 1714550400000},
        {"2024-05-01T10:00:00+02:00", 1714550400000},
        {"2024-05-01T03:30:00-0430", 1714550400000},
        {"2024-05-01T08:00:00", 1714550400000},
        {"1970-01-01T00:00:00Z", 0},
        {"1969-12-31T23:59:59Z", -1000},
        {"2016-12-31T23:59:60Z", 1483228800000},
        {"2024-02-29T00:00:00Z", 1709164800000},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"2024-05-01T24:00:00Z", std::nullopt},
        {"2024-05-01 08:00:00Z", std::nullopt},
        {"2024-05-01T08:00Z", std::nullopt},
        {"2024-05-01T08:00:00.Z", std::nullopt},
        {"2024-05-01T08:00:00+25:00", std::nullopt},
        {"2024-05-01T08:00:00Z trailing", std::nullopt},
        {"0000-01-01T00:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ParseTime(text), expected) << text;

    // Whole seconds are written without a fraction and others with three digits, and values from
    // year 1 to the end of 9999 read back unchanged.
    const std::pair<int64_t, const char*> written[] = {
        {1714550400000, "2024-05-01T08:00:00Z"},
        {1714550405500, "2024-05-01T08:00:05.500Z"},
        {-1000, "1969-12-31T23:59:59Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {253402300799999, "9999-12-31T23:59:59.999Z"},
        {-62135596800000, "0001-01-01T00:00:00Z"},
    };
    for (const auto& [value, text] : written) {
        EXPECT_EQ(TimeText(value), text);
        EXPECT_EQ(ParseTime(text), value) << text;
    }
}

} // namespace
