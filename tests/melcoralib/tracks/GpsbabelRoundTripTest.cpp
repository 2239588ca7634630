// GPX to .qtk to GPX and KML, with gpsbabel as the second, independent
// reader: what we export, a map program reads back point for point.

#include "TrackTestSupport.h"
#include "melcoralib/tracks/TrackFiles.h"
#include "support/Gpsbabel.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <regex>

namespace {

using namespace melcoralib::tracks;
using namespace tracktest;
using testsupport::TempDir;

class GpsbabelRoundTripTest : public testing::Test
{
protected:
    // gpsbabel acts as the independent reader in every test of this fixture, so each test is
    // skipped when the program is not found.
    void SetUp() override
    {
        if (testsupport::GpsbabelProgram().empty())
            GTEST_SKIP() << "gpsbabel is not installed (Debian package gpsbabel); the round trips need it";
    }

    // How many tracks and segments gpsbabel finds, from its own GPX.
    static std::pair<size_t, size_t> TracksAndSegments(const std::string& format, const std::string& path)
    {
        // `-t` restricts gpsbabel to tracks, and `-F -` sends its GPX to standard output. An empty
        // result gives the pair {0, 0}.
        const auto gpx = testsupport::RunGpsbabel({"-t", "-i", format, "-f", path, "-o", "gpx", "-F", "-"});
        if (!gpx)
            return {};
        // Counts the non-overlapping matches of the tag in gpsbabel's output. Only bare tags
        // without attributes are counted.
        const auto count = [&](const char* tag) {
            const std::regex pattern(tag);
            return static_cast<size_t>(std::distance(std::sregex_iterator(gpx->begin(), gpx->end(), pattern),
                                                     std::sregex_iterator()));
        };
        return {count("<trk>"), count("<trkseg>")};
    }

    // Holds every file a test writes, so files named in different tests cannot collide.
    TempDir dir;
};

TEST_F(GpsbabelRoundTripTest, ExportedTracksReadBackPointForPoint)
{
    // From GPX files of other programs through the navigator's format.
    std::vector<Track> tracks;
    // Tracks from both data files are pooled and the mixed track is added, so each pass of the
    // loop below tests one track.
    for (const char* source : {"ride.gpx", "commute10.gpx"}) {
        std::vector<Track> read;
        ASSERT_TRUE(ReadTrackFile(DataFile(source), read)) << source;
        tracks.insert(tracks.end(), read.begin(), read.end());
    }
    tracks.push_back(MixedTrack());
    for (size_t i = 0; i < tracks.size(); ++i) {
        const std::string stem = dir / ("track" + std::to_string(i));
        ASSERT_TRUE(WriteTrackFile(stem + ".qtk", tracks[i], TrackFormat::Qtk));
        Track stored;
        // The .qtk round trip must be exact first. That way a later mismatch with gpsbabel points
        // at the GPX or KML writer, not at the stored track.
        ASSERT_TRUE(ReadQtkFile(stem + ".qtk", stored));
        ASSERT_EQ(stored, tracks[i]);
        ASSERT_TRUE(WriteTrackFile(stem + ".gpx", stored, TrackFormat::Gpx));
        ASSERT_TRUE(WriteTrackFile(stem + ".kml", stored, TrackFormat::Kml));

        // Both sides are compared as gpsbabel-style point lines. The KML comparison passes true to
        // UnicsvLines, so its expected lines are built differently from the GPX ones.
        EXPECT_EQ(testsupport::GpsbabelTrackPoints("gpx", stem + ".gpx"), UnicsvLines(tracks[i]))
            << tracks[i].name;
        EXPECT_EQ(testsupport::GpsbabelTrackPoints("kml", stem + ".kml"), UnicsvLines(tracks[i], true))
            << tracks[i].name;
        // A GPX track keeps its segments; in KML each segment is a placemark of its own.
        const size_t segments = tracks[i].segments.size();
        // For a track of three segments, gpsbabel should find {1, 3} in the GPX and {3, 3} in the
        // KML.
        EXPECT_EQ(TracksAndSegments("gpx", stem + ".gpx"), std::make_pair(size_t{1}, segments))
            << tracks[i].name;
        EXPECT_EQ(TracksAndSegments("kml", stem + ".kml"), std::make_pair(segments, segments))
            << tracks[i].name;
    }
}

TEST_F(GpsbabelRoundTripTest, NamesSurviveForTheOtherReader)
{
    const Track track = MixedTrack();
    ASSERT_TRUE(WriteTrackFile(dir / "named.gpx", track, TrackFormat::Gpx));
    ASSERT_TRUE(WriteTrackFile(dir / "named.kml", track, TrackFormat::Kml));
    for (const char* format : {"gpx", "kml"}) {
        const auto gpx = testsupport::RunGpsbabel(
            {"-t", "-i", format, "-f", dir / (std::string("named.") + format), "-o", "gpx", "-F", "-"});
        ASSERT_TRUE(gpx);
        // gpsbabel rewrites either file as GPX, so the name must come through with its accented
        // letters intact and its XML special characters escaped.
        EXPECT_NE(gpx->find("<name>Jízda přes Šumavu &lt;&amp;&gt; &quot;2024&quot;</name>"),
                  std::string::npos)
            << *gpx;
    }
}

// Converts three CSV rows to GPX 1.0 and 1.1 with gpsbabel, then reads them with our reader.
// `transform,trk=wpt` makes the rows one track, and `utc=0` reads the times as UTC. For example,
// 50.087543 becomes 50087543, 235.4 m becomes 2354, and 08:00:05.500 on 2024/05/01 becomes
// 1714550405500. The third row has empty fields, so its point has no elevation or time. The
// negative longitude and altitude check the sign handling.
TEST_F(GpsbabelRoundTripTest, TracksGpsbabelWritesAreRead)
{
    // gpsbabel's own GPX 1.0 and 1.1 output of a track it read from CSV.
    testsupport::WriteFile(dir / "points.csv", "Latitude,Longitude,Altitude,Date,Time\n"
                                               "50.087543,14.421300,235.4,2024/05/01,08:00:00\n"
                                               "50.087600,-14.421400,-2.5,2024/05/01,08:00:05.500\n"
                                               "-33.856800,151.215300,,,\n");
    for (const char* version : {"1.0", "1.1"}) {
        const std::string gpx = dir / (std::string("babel-") + version + ".gpx");
        ASSERT_TRUE(testsupport::RunGpsbabel({"-i", "unicsv,utc=0", "-f", dir / "points.csv", "-x",
                                              "transform,trk=wpt", "-o", std::string("gpx,gpxver=") + version,
                                              "-F", gpx}));
        std::vector<Track> tracks;
        const TrackResult result = ReadTrackFile(gpx, tracks);
        // On failure the message carries the reader's description and the whole file gpsbabel
        // wrote.
        ASSERT_TRUE(result) << result.Describe(gpx) << "\n" << testsupport::ReadFile(gpx);
        ASSERT_EQ(tracks.size(), 1u) << version;
        EXPECT_EQ(tracks[0].segments,
                  (std::vector<TrackSegment>{TrackSegment{{Point(50087543, 14421300, 2354, 1714550400000),
                                                           Point(50087600, -14421400, -25, 1714550405500),
                                                           Point(-33856800, 151215300)}}}))
            << version;
    }
}

} // namespace
