// The tracks of GPX documents, and the documents refused.

#include "melcoralib/tracks/GpxTrackReader.h"

#include "TrackTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using namespace melcoralib::tracks;
using namespace tracktest;

// Each call uses a fresh reader, and its tracks are copied out even when the result is a failure.
TrackResult Read(const std::string& text, std::vector<Track>& tracks)
{
    GpxTrackReader reader;
    const TrackResult result = reader.ReadText(text);
    tracks = reader.Tracks();
    return result;
}

std::string Gpx(const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">" + body
           + "</gpx>";
}

TEST(GpxTrackReaderTest, TracksWithTheirSegmentsAndPoints)
{
    std::vector<Track> tracks;
    const TrackResult result = Read(testsupport::ReadFile(DataFile("ride.gpx")), tracks);
    ASSERT_TRUE(result) << result.Describe("ride.gpx");
    // Latitude "1" becomes 1000000, so coordinates are in millionths of a degree. Elevations are
    // in tenths of a metre and times in milliseconds, where a .25 s fraction shows as the 250
    // ending. Points without elevation or time leave those fields empty.
    const std::vector<Track> expected = {
        Track{"Okruh kolem Žďáru",
              {TrackSegment{{Point(49562671, 15939412, 5724, 1714550400000),
                             Point(49563010, 15940125, 5730, 1714550405000),
                             Point(49563422, 15941002, 5743, 1714550410250)}},
               TrackSegment{{Point(49570001, 15950002, 5800, 1714550640000),
                             Point(49570500, 15950900, std::nullopt, 1714550646000)}}}},
        Track{"Evening walk",
              {TrackSegment{{Point(-33856800, 151215300), Point(-33857000, 151215000, -15)}}}},
    };
    EXPECT_EQ(tracks, expected)
        << "waypoints, routes, empty segments and tracks without points are no tracks";
}

TEST(GpxTrackReaderTest, Gpx10WithPrefixesCodePageAndZones)
{
    std::vector<Track> tracks;
    const TrackResult result = Read(testsupport::ReadFile(DataFile("commute10.gpx")), tracks);
    ASSERT_TRUE(result) << result.Describe("commute10.gpx");
    const std::vector<Track> expected = {
        Track{"",
              {TrackSegment{{Point(48208200, 16373800, 1710, 1698905700000),
                             Point(48209000, 16375000, 1720, 1698905730000)}}}},
        Track{"", {TrackSegment{{Point(48148600, 17107700, std::nullopt, 1698946800000)}}}},
    };
    EXPECT_EQ(tracks, expected);
}

TEST(GpxTrackReaderTest, OnlyTheTracksOwnElementsCount)
{
    std::vector<Track> tracks;
    // Only direct children of trk, trkseg and trkpt count. The name inside link and the one inside
    // extensions are skipped, as are the segment inside extensions and a point's own name. The bad
    // time inside extensions is never parsed, so it does not make the point a BadPoint.
    ASSERT_TRUE(
        Read(Gpx("<trk><name>Outer</name><link href=\"x\"><text>not the name</text></link>"
                 "<extensions><name>nor this</name><trkseg><trkpt lat=\"9\" lon=\"9\"/></trkseg></extensions>"
                 "<trkseg><trkpt lat=\"1\" lon=\"2\"><name>a point's name</name>"
                 "<extensions><ele>999</ele><time>bad</time></extensions></trkpt></trkseg></trk>"),
             tracks));
    EXPECT_EQ(tracks, (std::vector<Track>{Track{"Outer", {TrackSegment{{Point(1000000, 2000000)}}}}}));
}

TEST(GpxTrackReaderTest, TrackElementsOutOfPlaceAreNoTracks)
{
    // Found by the GPX track fuzzer: a trk closing inside a segment ended the
    // outer track while its segment was still open.
    std::vector<Track> tracks;
    // Only a trk directly under gpx, a trkseg directly under that and a trkpt directly under that
    // count. The trk inside x, the empty trkseg and the point 7,8 nested in another trkpt, and the
    // trailing trk inside x are all dropped.
    ASSERT_TRUE(Read(Gpx("<trk><name>Outer</name><trkseg><trkpt lat=\"1\" lon=\"2\"/>"
                         "<x><trk><name>Inner</name><trkseg><trkpt lat=\"3\" lon=\"4\"/></trkseg></trk></x>"
                         "<trkpt lat=\"5\" lon=\"6\"><trkseg/><trkpt lat=\"7\" lon=\"8\"/></trkpt>"
                         "</trkseg></trk><x><trk><trkseg><trkpt lat=\"9\" lon=\"9\"/></trkseg></trk></x>"),
                     tracks));
    EXPECT_EQ(tracks, (std::vector<Track>{Track{
                          "Outer", {TrackSegment{{Point(1000000, 2000000), Point(5000000, 6000000)}}}}}));
}

TEST(GpxTrackReaderTest, DocumentsThatAreRefused)
{
    // An unclosed trk makes the document NotXml. The root must be exactly gpx, so gpxx is NotGpx.
    // A file with only waypoints, routes or empty segments is NoTracks. A missing, non-numeric or
    // out-of-range coordinate is a BadPoint, and so is a longitude only half a millionth below
    // -180. An unparsable or too large elevation and an unparsable time are BadPoint as well.
    const std::pair<std::string, TrackError> cases[] = {
        {"", TrackError::NotXml},
        {"not xml at all", TrackError::NotXml},
        {Gpx("<trk><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg>"), TrackError::NotXml},
        {"<kml><Document/></kml>", TrackError::NotGpx},
        {"<gpxx><trk><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpxx>", TrackError::NotGpx},
        {Gpx("<wpt lat=\"1\" lon=\"2\"/><rte><rtept lat=\"1\" lon=\"2\"/></rte>"), TrackError::NoTracks},
        {Gpx("<trk><name>empty</name><trkseg/></trk>"), TrackError::NoTracks},
        {Gpx("<trk><trkseg><trkpt lon=\"2\"/></trkseg></trk>"), TrackError::BadPoint},
        {Gpx("<trk><trkseg><trkpt lat=\"north\" lon=\"2\"/></trkseg></trk>"), TrackError::BadPoint},
        {Gpx("<trk><trkseg><trkpt lat=\"91\" lon=\"2\"/></trkseg></trk>"), TrackError::BadPoint},
        {Gpx("<trk><trkseg><trkpt lat=\"1\" lon=\"-180.0000005\"/></trkseg></trk>"), TrackError::BadPoint},
        {Gpx("<trk><trkseg><trkpt lat=\"1\" lon=\"2\"><ele>high</ele></trkpt></trkseg></trk>"),
         TrackError::BadPoint},
        {Gpx("<trk><trkseg><trkpt lat=\"1\" lon=\"2\"><ele>1e7</ele></trkpt></trkseg></trk>"),
         TrackError::BadPoint},
        {Gpx("<trk><trkseg><trkpt lat=\"1\" lon=\"2\"><time>yesterday</time></trkpt></trkseg></trk>"),
         TrackError::BadPoint},
    };
    for (const auto& [text, error] : cases) {
        std::vector<Track> tracks;
        const TrackResult result = Read(text, tracks);
        EXPECT_EQ(result.error, error) << text << "\n" << result.Describe("document");
    }
    std::vector<Track> tracks;
    const TrackResult late =
        Read(Gpx("<trk><trkseg>\n<trkpt lat=\"1\" lon=\"2\"/>\n<trkpt lat=\"x\" lon=\"2\"/></trkseg></trk>"),
             tracks);
    EXPECT_EQ(late.detail, "a trkpt without a valid lat and lon in line 4") << "the line of the fault";
}

TEST(GpxTrackReaderTest, HostileDocumentsAreRefusedWithoutHarm)
{
    // Entities that grow a thousandfold per level.
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE gpx [\n<!ENTITY l0 \"lol\">\n";
    // l0 is three characters and each further level holds ten references to the one below. That
    // makes &l9; expand to 3×10^9 characters, and the reader must report the document as NotXml.
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "\">\n";
    }
    laughs += "]>\n<gpx><trk><name>&l9;</name><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpx>";
    std::vector<Track> tracks;
    EXPECT_EQ(Read(laughs, tracks).error, TrackError::NotXml);

    // An external entity names a local file, which stays unread.
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "secret.txt", "secret");
    const std::string external = "<?xml version=\"1.0\"?>\n<!DOCTYPE gpx [<!ENTITY s SYSTEM \"file://"
                                 + dir.Path()
                                 + "/secret.txt\">]>\n<gpx><trk><name>x&s;</name><trkseg><trkpt lat=\"1\" "
                                   "lon=\"2\"/></trkseg></trk></gpx>";
    const TrackResult result = Read(external, tracks);
    // The document may be accepted or refused. If it is accepted, the track name must not hold the
    // file's text.
    if (result) {
        EXPECT_EQ(tracks.at(0).name.find("secret"), std::string::npos);
    }

    // Deep nesting.
    std::string deep = "<gpx>";
    // 100000 open elements that are never closed must come back as NotXml.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    EXPECT_EQ(Read(deep, tracks).error, TrackError::NotXml);
}

TEST(GpxTrackReaderTest, NamesAreCleaned)
{
    std::vector<Track> tracks;
    // The first name has a newline, tab, CRLF and a no-break space (&#160;). They collapse to
    // single spaces and are trimmed from both ends. The second name, 2000 bytes long, is cut to
    // kMaxNameBytes.
    ASSERT_TRUE(
        Read(Gpx("<trk><name>\n  Two\tlines\r\nof name&#160; </name><trkseg><trkpt lat=\"1\" lon=\"2\"/>"
                 "</trkseg></trk><trk><name>"
                 + std::string(2000, 'x')
                 + "</name><trkseg><trkpt lat=\"1\" "
                   "lon=\"2\"/></trkseg></trk>"),
             tracks));
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].name, "Two lines of name");
    EXPECT_EQ(tracks[1].name, std::string(kMaxNameBytes, 'x'));
}

} // namespace
