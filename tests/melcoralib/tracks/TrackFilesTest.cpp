// Track files on disk: the reader chosen by the extension, tracks named
// after their file, and writes that never leave half a file.

#include "melcoralib/tracks/TrackFiles.h"

#include "TrackTestSupport.h"
#include "support/CaptureSink.h"
#include "support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace melcoralib::tracks;
using namespace tracktest;
using testsupport::TempDir;

TEST(TrackFilesTest, FormatsByExtension)
{
    // Only the last extension counts, in any letter case, and a bare "qtk" with no dot or a name
    // ending in a dot has none.
    const std::pair<const char*, TrackFormat> cases[] = {
        {"a.gpx", TrackFormat::Gpx},  {"/x/B.GPX", TrackFormat::Gpx}, {"c.Kml", TrackFormat::Kml},
        {"d.qtk", TrackFormat::Qtk},  {"qtk", TrackFormat::Unknown},  {"e.gpx.txt", TrackFormat::Unknown},
        {"f.", TrackFormat::Unknown},
    };
    for (const auto& [path, format] : cases)
        EXPECT_EQ(FormatOfPath(path), format) << path;
}

TEST(TrackFilesTest, EveryFormatIsWrittenAndTheTrackFormatsReadBack)
{
    TempDir dir;
    const Track track = MixedTrack();
    // QTK and GPX must read back equal to what was written, while KML is only written and then
    // checked just for its XML declaration.
    for (const TrackFormat format : {TrackFormat::Qtk, TrackFormat::Gpx}) {
        const std::string path = dir / (std::string("out") + ExtensionOf(format));
        ASSERT_TRUE(WriteTrackFile(path, track, format));
        std::vector<Track> read;
        ASSERT_TRUE(ReadTrackFile(path, read)) << path;
        EXPECT_EQ(read, std::vector<Track>{track}) << path;
    }
    ASSERT_TRUE(WriteTrackFile(dir / "out.kml", track, TrackFormat::Kml));
    // rfind from position 0 can only match at the start, so this checks that the file begins with
    // the declaration.
    EXPECT_EQ(testsupport::ReadFile(dir / "out.kml").rfind("<?xml", 0), 0u);
    std::vector<std::string> names;
    // Only the three written files may remain, so each write must remove or rename its temporary
    // file.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"out.gpx", "out.kml", "out.qtk"}))
        << "no temporary files stay";
}

TEST(TrackFilesTest, UnnamedAndRepeatedNamesAreMadeUnique)
{
    TempDir dir;
    std::vector<Track> tracks;
    // The data is copied under a new file name, and the expected names follow the copy's stem,
    // "commute".
    testsupport::WriteFile(dir / "commute.gpx", testsupport::ReadFile(DataFile("commute10.gpx")));
    ASSERT_TRUE(ReadTrackFile(dir / "commute.gpx", tracks));
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].name, "commute");
    EXPECT_EQ(tracks[1].name, "commute (2)");

    const std::string pt = "<trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg>";
    testsupport::WriteFile(dir / "same.gpx", "<gpx><trk><name>Loop</name>" + pt
                                                 + "</trk><trk><name>Loop</name>" + pt
                                                 + "</trk><trk><name>Loop (2)</name>" + pt + "</trk></gpx>");
    // Reading into the same vector replaces its two tracks, as the size of three shows.
    ASSERT_TRUE(ReadTrackFile(dir / "same.gpx", tracks));
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0].name, "Loop");
    EXPECT_EQ(tracks[1].name, "Loop (2)");
    // A repeated name gets " (2)" appended to the whole name, and since "Loop (2)" is already
    // taken by the time the third track is read, that track becomes "Loop (2) (2)".
    EXPECT_EQ(tracks[2].name, "Loop (2) (2)");
}

TEST(TrackFilesTest, FailuresAreLoggedOnceAndLeaveTheOldFile)
{
    TempDir dir;
    // Captures messages at warning level and above on all channels, so the count at the end covers
    // every failure in this test.
    testsupport::CaptureSink sink("ALL", common::debug::LogWarning);
    const std::string existing = dir / "kept.qtk";
    ASSERT_TRUE(WriteTrackFile(existing, MixedTrack(), TrackFormat::Qtk));
    const std::string before = testsupport::ReadFile(existing);

    Track invalid = MixedTrack();
    invalid.segments[0].points[0].latitude = kMaxLatitude + 1;
    // The point is refused before the file is touched, so the old contents stay byte for byte.
    const TrackResult refused = WriteTrackFile(existing, invalid, TrackFormat::Qtk);
    EXPECT_EQ(refused.error, TrackError::BadPoint);
    EXPECT_EQ(testsupport::ReadFile(existing), before);

    // The folder cannot take the temporary file: the old file stays.
    std::filesystem::permissions(dir.Path(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const TrackResult unwritable = WriteTrackFile(existing, MixedTrack(), TrackFormat::Gpx);
    // Permissions are restored at once, before any check can end the test, so the temporary
    // directory can still be removed.
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all);
    // Root ignores directory permissions, so the write may succeed there, and these checks only
    // run for other users.
    if (getuid() != 0) {
        EXPECT_EQ(unwritable.error, TrackError::CannotWrite);
        EXPECT_EQ(testsupport::ReadFile(existing), before);
    }
    EXPECT_EQ(WriteTrackFile(dir / "missing/x.gpx", MixedTrack(), TrackFormat::Gpx).error,
              TrackError::CannotWrite);
    // A missing folder is not created along the way.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

    std::vector<Track> tracks = {MixedTrack()};
    EXPECT_EQ(ReadTrackFile(dir / "none.gpx", tracks).error, TrackError::CannotOpen);
    // kept.kml does not exist, yet the expected error is UnknownFormat rather than CannotOpen.
    EXPECT_EQ(ReadTrackFile(dir / "kept.kml", tracks).error, TrackError::UnknownFormat);
    testsupport::WriteFile(dir / "cut.qtk", before.substr(0, before.size() / 2));
    EXPECT_EQ(ReadTrackFile(dir / "cut.qtk", tracks).error, TrackError::Damaged);
    EXPECT_EQ(tracks, std::vector<Track>{MixedTrack()}) << "a failed read leaves the tracks";

    const std::vector<std::string> logged = sink.Messages("Tracks", common::debug::LogError);
    // Six failures are logged: the bad point, the unwritable folder, the missing folder, the
    // missing file, the unknown format and the damaged file; as root the unwritable one is absent.
    const size_t expected = getuid() != 0 ? 6u : 5u;
    ASSERT_EQ(logged.size(), expected);
    EXPECT_EQ(logged.back(), "'" + dir / "cut.qtk" + "' is damaged (wrong checksum)");
    // No second message on the "File" channel goes with any of them.
    EXPECT_TRUE(sink.Messages("File").empty()) << "one message per failure";
}

} // namespace
