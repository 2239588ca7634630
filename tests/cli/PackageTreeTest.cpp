/*
 * Checks CompareVersions on each pair in both orders against the expected sign: parts compare by
 * numeric value, and an extra part or a later trailing letter ranks higher.
 */
#include "quendel_cli/PackageTree.h"

#include <gtest/gtest.h>

namespace {

TEST(PackageTreeTest, CompareVersions)
{
    const std::tuple<const char*, const char*, int> cases[] = {
        {"1.0", "1.0", 0},         {"1.2", "1.10", -1}, // by value, not by text
        {"2024.06", "2023.12", 1}, {"3.2.0", "3.2", 1}, {"1.02", "1.2", 0}, {"1.0b", "1.0a", 1},
        {"1.0", "1.0a", -1},       {"10", "9", 1},      {"", "0", -1},
    };
    for (const auto& [left, right, order] : cases) {
        EXPECT_EQ(quendelcli::CompareVersions(left, right), order) << left << " vs " << right;
        // Swapping the arguments must negate the result, so each row is checked in both
        // directions.
        EXPECT_EQ(quendelcli::CompareVersions(right, left), -order) << right << " vs " << left;
    }
}

} // namespace
