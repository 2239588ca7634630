// The navigator's track file: what the writer puts down the reader takes
// back unchanged, and anything else is refused without touching the track
// the caller holds.

#include "melcoralib/tracks/QtkFormat.h"

#include "TrackTestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

using namespace melcoralib::tracks;
using namespace tracktest;

// Rewrites the checksum after an edit, so that only the edit is judged.
void Reseal(std::vector<uint8_t>& bytes)
{
    // The CRC-32 covers every byte but the last four, and those four hold it least significant
    // byte first, so a checksum of 0x12345678 is stored as 78 56 34 12, the order the layout test
    // reads back.
    const uint32_t crc = static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size() - 4)));
    for (size_t i = 0; i < 4; ++i)
        bytes[bytes.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

// Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
// void, and a failed encode still hands back its bytes so the caller's own checks report as well.
std::vector<uint8_t> Encoded(const Track& track)
{
    TrackResult result;
    std::vector<uint8_t> bytes = EncodeQtk(track, &result);
    EXPECT_TRUE(result) << result.Describe(track.name);
    return bytes;
}

// Every decode starts from this track, so a test can tell whether a decode overwrote the caller's
// track or left it alone.
const Track kUntouched{"untouched", {TrackSegment{{Point(1, 2)}}}};

TEST(QtkFormatTest, TracksComeBackUnchanged)
{
    // The cases reach the limits: a one-letter name with one point, the longest allowed name with
    // extreme elevations and times of both signs, and a multibyte UTF-8 name with 5000 equal
    // points.
    const Track cases[] = {
        MixedTrack(),
        Track{"A", {TrackSegment{{Point(0, 0)}}}},
        Track{std::string(kMaxNameBytes, 'n'),
              {TrackSegment{{Point(1, 1, kMaxElevation, kMaxTime)}},
               TrackSegment{{Point(-1, -1, -kMaxElevation, kMinTime)}}}},
        Track{"北京 → 東京 🚗",
              {TrackSegment{std::vector<TrackPoint>(5000, Point(39904200, 116407400, 435))}}},
    };
    for (const Track& track : cases) {
        const std::vector<uint8_t> bytes = Encoded(track);
        // Starting from kUntouched rather than an empty track shows that a successful decode
        // replaces the whole track.
        Track read = kUntouched;
        EXPECT_TRUE(DecodeQtk(bytes, read)) << track.name;
        EXPECT_EQ(read, track) << track.name;
    }
}

TEST(QtkFormatTest, LayoutIsLittleEndianWithTheChecksumLast)
{
    const Track track{"Ab", {TrackSegment{{Point(50087543, -14421300, 2354, 1714550405500), Point(-1, 2)}}}};
    const std::vector<uint8_t> bytes = Encoded(track);
    const std::vector<uint8_t> expected = {
        'Q',  'T',  'R',  'K',  0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 'A', 'b', // magic, version, flags, name
        0x01, 0x00, 0x00, 0x00,                                               // one segment
        0x02, 0x00, 0x00, 0x00,                                               // of two points
        0x03, 0x77, 0x46, 0xFC, 0x02, 0xCC, 0xF2, 0x23, 0xFF, // both values, 50.087543, -14.4213
        0x32, 0x09, 0x00, 0x00,                               // 235.4 m
        0x7C, 0xF9, 0x2A, 0x33, 0x8F, 0x01, 0x00, 0x00,       // 2024-05-01T08:00:05.500Z
        0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, // neither, -0.000001, 0.000002
    };
    // The file is the table plus four checksum bytes.
    ASSERT_EQ(bytes.size(), expected.size() + 4);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end() - 4), expected);
    const uint32_t crc = static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(expected.size())));
    // The top byte is cast before the shift by 24 because uint8_t promotes to int, and a byte of
    // 0x80 or more shifted there would reach the int's sign bit.
    EXPECT_EQ(bytes[bytes.size() - 4] | bytes[bytes.size() - 3] << 8 | bytes[bytes.size() - 2] << 16
                  | static_cast<uint32_t>(bytes[bytes.size() - 1]) << 24,
              crc);
}

TEST(QtkFormatTest, EveryDamagedOrShortenedFileIsRefused)
{
    const std::vector<uint8_t> good = Encoded(MixedTrack());
    // Flips the lowest and the highest bit of each byte in turn, checksum bytes included, and each
    // damaged copy must fail and leave the output as it was.
    for (size_t i = 0; i < good.size(); ++i) {
        for (const uint8_t flip : {0x01, 0x80}) {
            std::vector<uint8_t> bytes = good;
            bytes[i] ^= flip;
            Track read = kUntouched;
            EXPECT_FALSE(DecodeQtk(bytes, read)) << "bit flipped in byte " << i;
            EXPECT_EQ(read, kUntouched);
        }
    }
    // Every proper prefix is refused, from zero bytes up to one byte short.
    for (size_t size = 0; size < good.size(); ++size) {
        Track read = kUntouched;
        EXPECT_FALSE(DecodeQtk(std::span(good).first(size), read)) << "cut to " << size << " bytes";
        EXPECT_EQ(read, kUntouched);
    }
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    Track read;
    // One extra or one missing byte must be reported as Damaged specifically, not just as some
    // failure.
    EXPECT_EQ(DecodeQtk(longer, read).error, TrackError::Damaged);
    EXPECT_EQ(DecodeQtk(std::span(good).first(good.size() - 1), read).error, TrackError::Damaged);
}

TEST(QtkFormatTest, SealedButWrongFilesAreRefusedWithTheirReason)
{
    // The first point carries elevation and time and the second neither, so the offsets in the
    // comment below hold for this track only.
    const Track two{"Ab", {TrackSegment{{Point(1, 2, 3, 4), Point(5, 6)}}}};
    struct Case
    {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> edit;
        TrackError error;
    };
    // Offsets: name 10, segment count 12, point count 16, first point 20 (flags, latitude 21, longitude
    // 25, elevation 29, time 33), second point 41.
    const Case cases[] = {
        {"another magic", [](auto& b) { b[0] = 'X'; }, TrackError::NotQtk},
        {"version 2", [](auto& b) { b[4] = 2; }, TrackError::UnsupportedVersion},
        {"header flags", [](auto& b) { b[6] = 1; }, TrackError::Malformed},
        {"name longer than the file", [](auto& b) { b[8] = 0xFF; }, TrackError::Malformed},
        {"empty name", [](auto& b) { b.erase(b.begin() + 10, b.begin() + 12), b[8] = 0; },
         TrackError::BadName},
        {"name not UTF-8", [](auto& b) { b[10] = 0xC3; }, TrackError::BadName},
        {"control character in the name", [](auto& b) { b[11] = '\n'; }, TrackError::BadName},
        {"no segments", [](auto& b) { b[12] = 0; }, TrackError::Malformed},
        {"a million segments", [](auto& b) { b[14] = 0x0F; }, TrackError::Malformed},
        {"empty segment", [](auto& b) { b[16] = 0; }, TrackError::Malformed},
        {"more points than bytes", [](auto& b) { b[16] = 3; }, TrackError::Malformed},
        {"fewer points than written", [](auto& b) { b[16] = 1; }, TrackError::Malformed},
        {"unknown point flag", [](auto& b) { b[20] |= 0x04; }, TrackError::Malformed},
        {"latitude beyond the pole", [](auto& b) { b[24] = 0x7F; }, TrackError::Malformed},
        {"time after year 9999", [](auto& b) { b[40] = 0x7F; }, TrackError::Malformed},
        {"a flag without its value", [](auto& b) { b[41] |= kQtkHasTime; }, TrackError::Malformed},
    };
    // Each case edits a fresh encoding and then reseals it. For example, setting byte 14 to 0x0F
    // turns the little-endian segment count 1 into 0x000F0001, which is 983,041.
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = Encoded(two);
        c.edit(bytes);
        // Without the reseal every edit would fail on the checksum, and no case's own reason would
        // be reached.
        Reseal(bytes);
        Track read = kUntouched;
        const TrackResult result = DecodeQtk(bytes, read);
        EXPECT_EQ(result.error, c.error) << c.what << ": " << result.Describe("file");
        // Even a refusal found deep inside the points must not leave a partly filled track behind.
        EXPECT_EQ(read, kUntouched) << c.what;
    }
}

TEST(QtkFormatTest, TracksThatBreakTheRulesAreNotEncoded)
{
    // Each track breaks one rule: a name that is empty, holds a control character or is one byte
    // too long; no segments or an empty one; or a coordinate, elevation or time one past its
    // limit.
    const Track cases[] = {
        Track{"", {TrackSegment{{Point(0, 0)}}}},
        Track{"a\tb", {TrackSegment{{Point(0, 0)}}}},
        Track{std::string(kMaxNameBytes + 1, 'n'), {TrackSegment{{Point(0, 0)}}}},
        Track{"no segments", {}},
        Track{"empty segment", {TrackSegment{{Point(0, 0)}}, TrackSegment{}}},
        Track{"north of the pole", {TrackSegment{{Point(kMaxLatitude + 1, 0)}}}},
        Track{"east of the date line", {TrackSegment{{Point(0, kMaxLongitude + 1)}}}},
        Track{"above the sky", {TrackSegment{{Point(0, 0, kMaxElevation + 1)}}}},
        Track{"year 10000", {TrackSegment{{Point(0, 0, std::nullopt, kMaxTime + 1)}}}},
    };
    for (const Track& track : cases) {
        TrackResult result;
        // A refused track yields no bytes and a false result.
        EXPECT_TRUE(EncodeQtk(track, &result).empty()) << track.name;
        EXPECT_FALSE(result) << track.name;
    }
}

} // namespace
