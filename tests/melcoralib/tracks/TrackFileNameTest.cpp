// File names for tracks that every memory card takes.

#include "melcoralib/tracks/TrackFileName.h"

#include <gtest/gtest.h>

namespace {

using melcoralib::tracks::TrackFileStem;

TEST(TrackFileNameTest, CardSafeStems)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Morning ride", "Morning ride"},
        {"Okruh kolem Žďáru", "Okruh kolem Žďáru"},
        {"A/B: \"best\" <run>? *|\\", "A_B_ _best_ _run__ ___"},
        {"  leading and trailing. . ", "leading and trailing"},
        {"tab\there", "tab_here"},
        {"...", "track"},
        {"", "track"},
        {"CON", "_CON"},
        {"nul.gpx", "_nul.gpx"},
        {"com1", "_com1"},
        {"LPT9 ", "_LPT9"},
        {"COM10", "COM10"},
        {"Console", "Console"},
    };
    for (const auto& [name, stem] : cases)
        EXPECT_EQ(TrackFileStem(name), stem) << name;

    // Cut on a character boundary: 199 bytes, then a two-byte letter.
    const std::string longName = std::string(199, 'a') + "ž" + "tail";
    EXPECT_EQ(TrackFileStem(longName), std::string(199, 'a'));
}

} // namespace
