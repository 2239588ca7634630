#include "melcoralib/favorites/CoordinateText.h"

#include "melcoralib/favorites/GridUnits.h"

#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace {

using namespace melcoralib::favorites;

TEST(CoordinateTextTest, ThreeFormsOfDegrees)
{
    const std::pair<std::string, std::optional<double>> cases[] = {
        {"50.0875", 50.0875},
        {"-14.4213", -14.4213},
        {"  50.0875 ", 50.0875}, // blanks around the number
        {"500875000", 50.0875},  // no full stop: units of 1e-7 degree
        {"-1442130", -0.144213},
        {"0", 0.0},
        {"50\xC2\xB0"
         "5'15''",
         50.0875}, // degree sign, apostrophes
        {"50\xC2\xB0"
         "5\xB4"
         "15\xB4\xB4",
         50.0875}, // the acute accent byte as the mark
        {"50\xC2\xB0"
         "5\xC2\xB4"
         "15\xC2\xB4",
         50.0875}, // acute accent written in UTF-8
        {"50\xC2\xB0"
         "5'15\"",
         50.0875}, // seconds closed by a double quote
        {"50\xC2\xB0"
         "5'",
         50.0 + 5.0 / 60},    // no seconds
        {"50\xC2\xB0", 50.0}, // degrees alone
        {"-50\xC2\xB0"
         "30'",
         -50.5}, // the sign of the degrees is the sign of the whole
        {"-0\xC2\xB0"
         "30'",
         -0.5},
        // No numbers: nothing is guessed.
        {"50\xC2\xB0"
         "5'15",
         std::nullopt}, // seconds without their mark
        {"50\xC2\xB0"
         "30",
         std::nullopt},
        {"N50\xC2\xB0"
         "5'15''",
         std::nullopt}, // hemisphere letters
        {"50.0875 N", std::nullopt},
        {"50\xC2\xB0"
         "x'",
         std::nullopt},
        {"abc", std::nullopt},
        {"east", std::nullopt},
        {"", std::nullopt},
        {"14,42", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
    };
    for (const auto& [text, degrees] : cases) {
        const std::optional<double> read = ReadCoordinate(text);
        ASSERT_EQ(read.has_value(), degrees.has_value()) << text;
        if (degrees) {
            EXPECT_NEAR(*read, *degrees, 1e-12) << text;
        }
    }
}

TEST(CoordinateTextTest, NumbersIgnoreTheProgramsLocale)
{
    const std::pair<std::string, std::optional<double>> cases[] = {
        {"14.4213", 14.4213},    {"+3.5", 3.5},
        {"1e2", 100.0},          {".5", 0.5},
        {" \t7 ", 7.0},          {"-0.25x", std::nullopt},
        {"14,42", std::nullopt}, {"+-1", std::nullopt},
        {"- 1", std::nullopt},   {"", std::nullopt},
        {"1e400", std::nullopt}, {"-inf", std::nullopt},
    };
    // A decimal comma locale, when the system has one, must not change the reading.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    for (const char* locale : {"C", "de_DE.UTF-8", "cs_CZ.UTF-8"}) {
        if (!std::setlocale(LC_NUMERIC, locale))
            continue;
        for (const auto& [text, value] : cases)
            EXPECT_EQ(ReadNumber(text), value) << text << " in " << locale;
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(CoordinateTextTest, GridUnitsCountFromSouthWestInDoublePrecision)
{
    EXPECT_EQ(LongitudeToGrid(14.4213), static_cast<int32_t>(std::floor(194.4213 * 112500 + 0.5)));
    EXPECT_EQ(LatitudeToGrid(50.0875), static_cast<int32_t>(std::floor(140.0875 * 112500 + 0.5)));
    EXPECT_EQ(LongitudeToGrid(-180.0), 0);
    EXPECT_EQ(LatitudeToGrid(-90.0), 0);
    EXPECT_EQ(LongitudeToGrid(180.0), 40500000);
    EXPECT_EQ(LatitudeToGrid(90.0), 20250000);
    EXPECT_LT(LongitudeToGrid(-180.5), 0);
    EXPECT_NEAR(GridToLatitude(LatitudeToGrid(50.0875) | 0x40000000), 50.0875, 1.0 / 112500);
}

TEST(CoordinateTextTest, GridUnitsStopAtTheEndsOfTheirRange)
{
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    const double inf = std::numeric_limits<double>::infinity();
    // Texts such as "inf", "info@..." or "1e300" read as these.
    const std::pair<double, int32_t> cases[] = {
        {inf, kMax},     {-inf, kMin},     {1e300, kMax},     {-1e300, kMin},
        {19100.0, kMax}, {-19300.0, kMin}, {std::nan(""), 0},
    };
    for (const auto& [longitude, grid] : cases) {
        EXPECT_EQ(LongitudeToGrid(longitude), grid) << longitude;
        EXPECT_EQ(LatitudeToGrid(longitude), grid) << longitude;
    }
}

} // namespace
