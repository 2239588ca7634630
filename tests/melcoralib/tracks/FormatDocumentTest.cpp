// The example in docs/tracks-format.md is what the writer writes.

#include "TrackTestSupport.h"
#include "melcoralib/tracks/QtkFormat.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace {

using namespace melcoralib::tracks;
using namespace tracktest;

// The bytes of the hex dump in the document's "Example" section.
std::vector<uint8_t> DocumentedBytes()
{
    const std::string document =
        testsupport::ReadFile(std::string(QND_TEST_DATA_DIR) + "/../docs/tracks-format.md");
    const size_t example = document.find("## Example");
    const size_t start = document.find("```\n", example);
    const size_t end = document.find("```", start + 4);
    std::vector<uint8_t> bytes;
    if (example == std::string::npos || start == std::string::npos || end == std::string::npos)
        return bytes;
    std::stringstream dump(document.substr(start + 4, end - start - 4));
    const std::regex line("^[0-9a-f]{4} ((?: [0-9a-f]{2})+)$");
    for (std::string text; std::getline(dump, text);) {
        std::smatch match;
        if (!std::regex_match(text, match, line))
            return {};
        std::stringstream hex(match[1].str());
        for (std::string byte; hex >> byte;)
            bytes.push_back(static_cast<uint8_t>(std::stoi(byte, nullptr, 16)));
    }
    return bytes;
}

// The documented example has two segments: the first has two points, the second of them without
// elevation, and the second segment has one point with only latitude and longitude. The values
// follow the readers' units: millionths of a degree, tenths of a metre and milliseconds since the
// epoch.
TEST(FormatDocumentTest, TheHexExampleIsTheWritersOutput)
{
    const Track example{"Žďár",
                        {TrackSegment{{Point(49562671, 15939412, 5724, 1714550400000),
                                       Point(49563010, 15940125, std::nullopt, 1714550405500)}},
                         TrackSegment{{Point(-33856800, 151215300)}}}};
    const std::vector<uint8_t> documented = DocumentedBytes();
    // The size is checked first because a dump that fails to parse comes back empty. That gives a
    // clear failure here rather than a long byte-by-byte mismatch.
    ASSERT_EQ(documented.size(), 80u);
    EXPECT_EQ(EncodeQtk(example), documented);
    Track read;
    // The check runs both ways: the writer must produce the documented bytes, and those bytes must
    // decode back to an equal track.
    ASSERT_TRUE(DecodeQtk(documented, read));
    EXPECT_EQ(read, example);
}

} // namespace
