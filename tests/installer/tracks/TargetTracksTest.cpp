// The navigator's tracks on a memory card folder, on real exFAT and FAT32
// cards and on the emulated device: listed by the names their files hold,
// added from GPX and .qtk files under card-safe file names, removed, and
// exported.

#include "installer/tracks/TargetTracks.h"

#include "installer/support/EmulatedDevice.h"
#include "installer/support/ScriptedUi.h"
#include "installer/support/TargetKinds.h"
#include "melcoralib/tracks/TrackFiles.h"
#include "platform/FileAttributes.h"
#include "support/CaptureSink.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace wizard;
using melcoralib::tracks::Track;
using melcoralib::tracks::TrackError;
using melcoralib::tracks::TrackFormat;
using melcoralib::tracks::TrackPoint;
using melcoralib::tracks::TrackSegment;
using testsupport::ReadFile;
using testsupport::WriteFile;
using wizardtest::TargetKind;

// Path of a sample file in the tracks library's test data, under the folder named by the
// QND_TEST_DATA_DIR macro.
std::string TrackData(const std::string& name)
{
    return std::string(QND_TEST_DATA_DIR) + "/melcoralib/tracks/data/" + name;
}

// Builds a one-segment track whose points step by one in the first coordinate and by one second in
// time. Two tracks built with the same name and count compare equal.
Track Simple(const std::string& name, size_t points)
{
    Track track{name, {TrackSegment{}}};
    for (size_t i = 0; i < points; ++i)
        track.segments[0].points.push_back(TrackPoint{50000000 + static_cast<int32_t>(i), 14000000, 2000,
                                                      1714550400000 + static_cast<int64_t>(i) * 1000});
    return track;
}

} // namespace

namespace wizard {
// Readable failure messages.
void PrintTo(const TargetTrack& track, std::ostream* out)
{
    *out << "{" << track.file << ", " << track.name << ", " << track.points << "}";
}
} // namespace wizard

namespace {

// Sorted file names of a folder, or none when the path is not a folder, so a missing folder
// compares equal to an empty one.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (std::filesystem::is_directory(folder))
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class TargetTracksTest : public testing::TestWithParam<TargetKind>
{
protected:
    // When a real card was mounted but is not usable, the test is skipped with the reason it
    // gives.
    void SetUp() override
    {
        if (mounted && !mounted->Ok())
            GTEST_SKIP() << mounted->SkipReason();
    }

    bool OnDevice() const { return GetParam() == TargetKind::Device; }
    // The card's root folder: the mounted card, or a folder of the PC.
    std::string CardFolder() const { return mounted ? mounted->Path() : card.Path(); }
    CurrentTarget Target() const
    {
        CurrentTarget target;
        target.device = OnDevice();
        if (OnDevice())
            target.mountPoint = MountPoint("\\Storage Card");
        else
            target.drive = LogicalDrive("card", CardFolder() + "/");
        return target;
    }
    // The tracks folder as the PC sees it.
    std::string PcFolder() const
    {
        return (OnDevice() ? device / "Storage Card" : CardFolder()) + "/Trevandor Car Navigation/traces/";
    }
    // The work folder is "traces" under the work temp folder. Tests expect it to be empty again
    // after each operation.
    TargetTracks Connected()
    {
        TargetTracks tracks(Target(), work / "traces");
        EXPECT_TRUE(tracks.Connect(ui));
        return tracks;
    }
    // Writes a track file straight into the tracks folder.
    void Put(const std::string& file, const Track& track) const
    {
        std::filesystem::create_directories(PcFolder());
        ASSERT_TRUE(melcoralib::tracks::WriteTrackFile(PcFolder() + file, track, TrackFormat::Qtk));
    }

    testsupport::TempDir card;
    testsupport::TempDir work;
    testsupport::TempDir pc;
    wizardtest::EmulatedDevice device;
    wizardtest::ScriptedUi ui;
    // Goes before the folders it is mounted in.
    std::unique_ptr<testsupport::MountedCard> mounted = wizardtest::MountFor(GetParam());
};

// Every test runs on a PC folder, on the emulated device, and on real exFAT and FAT32 cards.
INSTANTIATE_TEST_SUITE_P(Targets, TargetTracksTest,
                         testing::Values(TargetKind::Card, TargetKind::Device, TargetKind::ExfatCard,
                                         TargetKind::Fat32Card),
                         wizardtest::TargetName);

TEST_P(TargetTracksTest, FolderIsTracesInTheApplicationFolder)
{
    EXPECT_EQ(TargetTracks::FolderOf(Target()),
              OnDevice() ? std::string("\\Storage Card\\Trevandor Car Navigation\\traces\\")
                         : CardFolder() + "/Trevandor Car Navigation/traces/");
    // LocalFolder appends "traces/" to a folder that already ends in a slash.
    EXPECT_EQ(TargetTracks::LocalFolder("/w/inst_data/"), "/w/inst_data/traces/");
}

TEST_P(TargetTracksTest, ListsTheTracksByTheNamesInTheirFiles)
{
    TargetTracks tracks = Connected();
    EXPECT_TRUE(tracks.List().tracks.empty()) << "no folder, no tracks";

    Put("0001.qtk", Simple("Morning ride", 3));
    // The upper-case extension still counts as a track file, and the diacritics of the name come
    // back unchanged from the file.
    Put("0002.QTK", Simple("Žďár nad Sázavou", 1));
    // Cut short on the PC and written as a new file: the FAT32 card's driver
    // does not shorten a file that is written over.
    ASSERT_TRUE(melcoralib::tracks::WriteTrackFile(pc / "broken.qtk", Simple("Broken", 2), TrackFormat::Qtk));
    const std::string whole = ReadFile(pc / "broken.qtk");
    // Dropping the last three bytes makes the file unreadable, so it is reported in unreadable
    // instead of tracks.
    WriteFile(PcFolder() + "broken.qtk", whole.substr(0, whole.size() - 3));
    WriteFile(PcFolder() + "notes.txt", "not a track");
    // The text file and the folder named like a track are neither listed nor reported unreadable,
    // and they are not counted in the progress total of three.
    std::filesystem::create_directories(PcFolder() + "old.qtk");

    std::vector<std::pair<size_t, size_t>> items;
    testsupport::CaptureSink quiet("Tracks");
    const TrackListing listing =
        tracks.List([&](size_t position, size_t total) { items.emplace_back(position, total); });
    // Progress gives each track file's position, counting from 1, against the total of three.
    EXPECT_EQ(listing.tracks, (std::vector<TargetTrack>{{"0001.qtk", "Morning ride", 3},
                                                        {"0002.QTK", "Žďár nad Sázavou", 1}}));
    EXPECT_EQ(listing.unreadable, std::vector<std::string>{"broken.qtk"});
    EXPECT_EQ(items, (std::vector<std::pair<size_t, size_t>>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_TRUE(FilesIn(work / "traces").empty()) << "the work folder's copies are gone";
}

TEST_P(TargetTracksTest, AddsEveryTrackOfAGpxFileAndQtkFiles)
{
    TargetTracks tracks = Connected();
    TrackListing listing = tracks.List();
    std::vector<TargetTrack> added;
    if (!wizardtest::FolderTakesName(PcFolder(), "Okruh kolem Žďáru.qtk")) {
        // A card that cannot hold the track's name refuses it, and nothing
        // half-written stays on the card.
        testsupport::CaptureSink quiet("ALL");
        EXPECT_EQ(tracks.AddFile(TrackData("ride.gpx"), listing, added, {}).error, TrackError::CannotWrite);
        EXPECT_TRUE(added.empty());
        EXPECT_TRUE(listing.tracks.empty());
        EXPECT_TRUE(FilesIn(PcFolder()).empty());
        EXPECT_TRUE(FilesIn(work / "traces").empty());
        return;
    }
    ASSERT_TRUE(tracks.AddFile(TrackData("ride.gpx"), listing, added, {}));
    // A GPX file holding two tracks gives two .qtk files named after the tracks, reported in the
    // order the GPX file holds them.
    const std::vector<TargetTrack> fromGpx = {{"Okruh kolem Žďáru.qtk", "Okruh kolem Žďáru", 5},
                                              {"Evening walk.qtk", "Evening walk", 2}};
    EXPECT_EQ(added, fromGpx);

    ASSERT_TRUE(melcoralib::tracks::WriteTrackFile(pc / "x.qtk", Simple("From a file", 4), TrackFormat::Qtk));
    added.clear();
    ASSERT_TRUE(tracks.AddFile(pc / "x.qtk", listing, added, {}));
    EXPECT_EQ(added, (std::vector<TargetTrack>{{"From a file.qtk", "From a file", 4}}));

    // After the adds, the listing is in name order, not in the order the tracks were added.
    const std::vector<TargetTrack> expected = {
        {"Evening walk.qtk", "Evening walk", 2},
        {"From a file.qtk", "From a file", 4},
        {"Okruh kolem Žďáru.qtk", "Okruh kolem Žďáru", 5},
    };
    EXPECT_EQ(listing.tracks, expected);
    EXPECT_EQ(Connected().List().tracks, expected) << "as a fresh listing finds them";
    EXPECT_EQ(FilesIn(PcFolder()),
              (std::vector<std::string>{"Evening walk.qtk", "From a file.qtk", "Okruh kolem Žďáru.qtk"}));
    EXPECT_TRUE(FilesIn(work / "traces").empty());
}

TEST_P(TargetTracksTest, NamesNoCardTakesGetSafeUniqueFileNames)
{
    TargetTracks tracks = Connected();
    TrackListing listing = tracks.List();
    WriteFile(PcFolder() + "a_b.QTK~", "a leftover");
    // The leftover of a write that was cut off, longer than the track.
    WriteFile(PcFolder() + "_CON.qtk~", std::string(5000, 'x'));
    // A card cannot hold some characters, so they become "_", and CON gets a leading "_". A name
    // clashing case-insensitively with a stored file gets " (2)", then " (3)". A second "A/B"
    // keeps its file because the track name is the same.
    for (const char* name : {"A/B", "a:b", "A/B", "CON", "a?b"})
        ASSERT_TRUE(tracks.Store(Simple(name, 2), listing)) << name;
    ASSERT_TRUE(tracks.Store(Simple("A/B", 7), listing)) << "the same name again replaces the track";

    const std::vector<TargetTrack> expected = {
        {"A_B.qtk", "A/B", 7},
        {"_CON.qtk", "CON", 2},
        {"a_b (2).qtk", "a:b", 2},
        {"a_b (3).qtk", "a?b", 2},
    };
    EXPECT_EQ(listing.tracks, expected);
    EXPECT_EQ(tracks.List().tracks, expected);
    ASSERT_TRUE(melcoralib::tracks::WriteTrackFile(pc / "con.qtk", Simple("CON", 2), TrackFormat::Qtk));
    // The stored file equals a fresh write of the same track, so the 5000-byte leftover left no
    // tail behind.
    EXPECT_EQ(ReadFile(PcFolder() + "_CON.qtk"), ReadFile(pc / "con.qtk")) << "nothing of the leftover stays";
    // On a card, which ignores case, the other leftover is the new file's own
    // first copy of "A_B.qtk" and goes with it.
    std::vector<std::string> files = {"A_B.qtk", "_CON.qtk", "a_b (2).qtk", "a_b (3).qtk"};
    // On the PC folder and on the device, the leftover with differently cased letters is a
    // separate file and stays.
    if (!wizardtest::IsRealCard(GetParam()))
        files.push_back("a_b.QTK~");
    EXPECT_EQ(FilesIn(PcFolder()), files);
}

// "Okruh Šumava" with 20 points is on the target; a file brings one of 5.
TEST_P(TargetTracksTest, ATrackWhoseNameIsTakenGoesAsTheUserChooses)
{
    using SameName = TargetTracks::SameName;
    // Replace leaves one file holding the 5 points. KeepBoth stores the new track under the free
    // name offered. Skip keeps the old track and reports its name as skipped.
    const struct
    {
        SameName choice;
        std::vector<TargetTrack> listed;
        std::vector<std::string> skipped;
    } cases[] = {
        {SameName::Replace, {{"Okruh.qtk", "Okruh", 5}}, {}},
        {SameName::KeepBoth, {{"Okruh.qtk", "Okruh", 20}, {"Okruh (2).qtk", "Okruh (2)", 5}}, {}},
        {SameName::Skip, {{"Okruh.qtk", "Okruh", 20}}, {"Okruh"}},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty tracks folder on the target.
        std::filesystem::remove_all(PcFolder());
        TargetTracks tracks = Connected();
        TrackListing listing = tracks.List();
        ASSERT_TRUE(tracks.Store(Simple("Okruh", 20), listing));
        ASSERT_TRUE(melcoralib::tracks::WriteTrackFile(pc / "new.qtk", Simple("Okruh", 5), TrackFormat::Qtk));
        std::vector<std::pair<std::string, std::string>> asked;
        std::vector<TargetTrack> added;
        std::vector<std::string> skipped;
        ASSERT_TRUE(tracks.AddFile(
            pc / "new.qtk", listing, added,
            [&](const std::string& name, const std::string& freeName) {
                asked.emplace_back(name, freeName);
                return c.choice;
            },
            {}, &skipped));
        // The callback is asked once, with the taken name and the free name the track would get.
        EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"Okruh", "Okruh (2)"}}));
        EXPECT_EQ(listing.tracks, c.listed);
        EXPECT_EQ(Connected().List().tracks, c.listed) << "as a fresh listing finds them";
        EXPECT_EQ(skipped, c.skipped);
    }
    // Without a choice, nothing already there is replaced.
    TargetTracks tracks = Connected();
    TrackListing listing = tracks.List();
    std::vector<TargetTrack> added;
    // With no callback given, AddFile still succeeds but adds nothing.
    ASSERT_TRUE(tracks.AddFile(pc / "new.qtk", listing, added, {}));
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(Connected().List().tracks, (std::vector<TargetTrack>{{"Okruh.qtk", "Okruh", 20}}));
}

TEST_P(TargetTracksTest, AFileThatCannotBeReadAddsNothing)
{
    TargetTracks tracks = Connected();
    TrackListing listing = tracks.List();
    // The second point's latitude is not a number, so reading fails with BadPoint.
    WriteFile(pc / "bad.gpx", "<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"2\"/><trkpt lat=\"x\" lon=\"2\"/>"
                              "</trkseg></trk></gpx>");
    WriteFile(pc / "notes.txt", "text");
    testsupport::CaptureSink quiet("Tracks");
    for (const auto& [file, error] : {std::make_pair(pc / "bad.gpx", TrackError::BadPoint),
                                      std::make_pair(pc / "notes.txt", TrackError::UnknownFormat),
                                      std::make_pair(pc / "missing.qtk", TrackError::CannotOpen)}) {
        std::vector<TargetTrack> added;
        EXPECT_EQ(tracks.AddFile(file, listing, added, {}).error, error) << file;
        EXPECT_TRUE(added.empty()) << file;
    }
    // None of the three failures leaves a track listed or a file on the target.
    EXPECT_TRUE(listing.tracks.empty());
    EXPECT_TRUE(FilesIn(PcFolder()).empty());
}

TEST_P(TargetTracksTest, RemovesAndExports)
{
    Put("ride.qtk", Simple("Ride", 3));
    Put("walk.qtk", Simple("Walk", 2));
    // On the device the file is made read-only, and Remove below must still delete it.
    if (OnDevice())
        platform::SetFileAttributes(PcFolder() + "ride.qtk", platform::kAttributeReadOnly);
    TargetTracks tracks = Connected();
    TrackListing listing = tracks.List();
    ASSERT_EQ(listing.tracks.size(), 2u);
    // Listings come in name order, so the first entry is the ride.
    const TargetTrack ride = listing.tracks[0];

    for (const TrackFormat format : {TrackFormat::Gpx, TrackFormat::Kml, TrackFormat::Qtk}) {
        const std::string destination = pc / (std::string("ride") + melcoralib::tracks::ExtensionOf(format));
        ASSERT_TRUE(tracks.Export(ride, destination, format)) << destination;
        EXPECT_FALSE(ReadFile(destination).empty());
    }
    std::vector<Track> back;
    // Reading the GPX export back gives the same track, so the export keeps every point of it.
    ASSERT_TRUE(melcoralib::tracks::ReadTrackFile(pc / "ride.gpx", back));
    EXPECT_EQ(back, std::vector<Track>{Simple("Ride", 3)});
    // The Qtk export matches the file on the target byte for byte.
    EXPECT_EQ(ReadFile(pc / "ride.qtk"), ReadFile(PcFolder() + "ride.qtk"));

    ASSERT_TRUE(tracks.Remove(ride, listing));
    EXPECT_EQ(listing.tracks, (std::vector<TargetTrack>{{"walk.qtk", "Walk", 2}}));
    EXPECT_EQ(FilesIn(PcFolder()), std::vector<std::string>{"walk.qtk"});
    testsupport::CaptureSink quiet("ALL");
    // The removed entry is stale now: Remove and Export on it fail, and no export file is created.
    EXPECT_FALSE(tracks.Remove(ride, listing)) << "already gone";
    EXPECT_FALSE(tracks.Export(ride, pc / "gone.gpx", TrackFormat::Gpx));
    EXPECT_FALSE(std::filesystem::exists(pc / "gone.gpx"));
    EXPECT_TRUE(FilesIn(work / "traces").empty());
}

TEST(TargetTracksDeviceTest, DeviceThatStaysAwayIsGivenUp)
{
    testsupport::TempDir work;
    wizardtest::EmulatedDevice device;
    wizardtest::ScriptedUi ui;
    // With no answer scripted, the user is asked once with the connection error text, and Connect
    // then gives up.
    wizardtest::ScopedEnv noDevice("QND_DEVICE_DIR", nullptr);
    CurrentTarget target;
    target.device = true;
    target.mountPoint = MountPoint("\\Storage Card");
    TargetTracks tracks(target, work / "traces");
    EXPECT_FALSE(tracks.Connect(ui));
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0].textKey, "MB_TEXT_ERRCONNDEV");
}

TEST(TrackExportNamesTest, OneFilePerTrackWithoutClashes)
{
    // Export names follow the card's naming rules, and a case-insensitive clash gets " (2)". "Ride
    // (2)" then clashes with the earlier "ride (2)" and becomes "Ride (2) (2)".
    const std::vector<TargetTrack> tracks = {
        {"1.qtk", "Ride", 1}, {"2.qtk", "ride", 1},     {"3.qtk", "A/B", 1},
        {"4.qtk", "A:B", 1},  {"5.qtk", "Ride (2)", 1},
    };
    EXPECT_EQ(
        ExportFileNames(tracks, TrackFormat::Gpx),
        (std::vector<std::string>{"Ride.gpx", "ride (2).gpx", "A_B.gpx", "A_B (2).gpx", "Ride (2) (2).gpx"}));
    EXPECT_EQ(ExportFileNames({tracks[0]}, TrackFormat::Kml), std::vector<std::string>{"Ride.kml"});
}

} // namespace
