// quendel-cli's tracks commands run as a program on a memory card folder and
// on the device emulator; gpsbabel reads what they export.

#include "cli/CliRunner.h"
#include "melcoralib/tracks/TrackFiles.h"
#include "melcoralib/tracks/TrackTestSupport.h"
#include "support/Gpsbabel.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace clitest;
using melcoralib::tracks::Track;
using melcoralib::tracks::TrackFormat;
using testing::HasSubstr;
using testsupport::TempDir;

// Target kinds for this suite: a memory card folder on the PC or the device emulator's storage.
enum class TargetKind
{
    Card,
    Device,
};

class TracksCommandsTest : public testing::TestWithParam<TargetKind>
{
protected:
    // The emulator's storage folder must exist before a device run can open '\Storage Card'.
    TracksCommandsTest() { std::filesystem::create_directories(device / "Storage Card"); }

    bool OnDevice() const { return GetParam() == TargetKind::Device; }

    // Builds the global options for the target, then the tracks command and its arguments; the
    // environment points the device link at the emulator and its folder.
    CliOutcome Tracks(std::vector<std::string> arguments) const
    {
        std::vector<std::string> argv = {"--work-dir", work.Path()};
        if (OnDevice())
            argv.insert(argv.end(), {"--device", "\\Storage Card"});
        else
            argv.insert(argv.end(), {"--card", card.Path()});
        argv.push_back("tracks");
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunCli(argv, {{"QND_RAPI_LIBRARY", QND_EMULATOR_LIBRARY},
                             {"QND_DEVICE_DIR", device.Path()},
                             {"QND_DEVICE_CONNECT_DELAY_MS", ""},
                             {"QND_CARD_DIRS", ""}});
    }
    // The tracks folder as the PC sees it.
    std::string Folder() const
    {
        // Track files live in 'traces' inside the application folder on either target.
        return (OnDevice() ? device / "Storage Card" : card.Path()) + "/Trevandor Car Navigation/traces/";
    }
    // Sorted so comparisons do not depend on directory order; directory_iterator throws if the
    // folder is missing.
    std::vector<std::string> FilesIn(const std::string& folder) const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The track a GPX fixture holds under `name`, as our own reader reads it.
    static Track FixtureTrack(const std::string& file, const std::string& name)
    {
        std::vector<Track> tracks;
        EXPECT_TRUE(melcoralib::tracks::ReadTrackFile(tracktest::DataFile(file), tracks));
        for (const Track& track : tracks)
            if (track.name == name)
                return track;
        ADD_FAILURE() << name << " not in " << file;
        return {};
    }

    TempDir work;
    TempDir card;
    TempDir device;
    // PC-side folder for GPX input written by tests and for exported files.
    TempDir pc;
};

INSTANTIATE_TEST_SUITE_P(Targets, TracksCommandsTest, testing::Values(TargetKind::Card, TargetKind::Device),
                         [](const auto& info) { return info.param == TargetKind::Card ? "Card" : "Device"; });

TEST_P(TracksCommandsTest, AddListRemove)
{
    // A target without tracks lists nothing and exits 0.
    const CliOutcome empty = Tracks({"list"});
    ASSERT_EQ(empty.exitCode, 0) << Describe(empty);
    EXPECT_EQ(empty.out, "");

    const std::string ride = tracktest::DataFile("ride.gpx");
    const std::string commute = tracktest::DataFile("commute10.gpx");
    // Each track added prints 'source -> name', a tab and the count that list repeats; one file
    // can hold several tracks.
    const CliOutcome added = Tracks({"add", ride, commute});
    ASSERT_EQ(added.exitCode, 0) << Describe(added);
    EXPECT_THAT(added.out, HasSubstr(ride + " -> Okruh kolem Žďáru\t5\n"));
    EXPECT_THAT(added.out, HasSubstr(ride + " -> Evening walk\t2\n"));
    EXPECT_THAT(added.out, HasSubstr(commute + " -> commute10\t2\n"));
    // A second track from commute10.gpx gets the name 'commute10 (2)'.
    EXPECT_THAT(added.out, HasSubstr(commute + " -> commute10 (2)\t1\n"));

    const CliOutcome listed = Tracks({"list"});
    ASSERT_EQ(listed.exitCode, 0) << Describe(listed);
    // Listing sorts by bytes, so uppercase 'Evening' and 'Okruh' come before lowercase
    // 'commute10'.
    EXPECT_EQ(listed.out, "Evening walk\t2\nOkruh kolem Žďáru\t5\ncommute10\t2\ncommute10 (2)\t1\n");

    // Adding a file again leaves the tracks on the target as they are, and
    // says so; --replace replaces them rather than doubling them.
    const CliOutcome again = Tracks({"add", commute});
    // A clash with an existing name adds nothing, exits 1 and names each clashing track on stderr.
    EXPECT_EQ(again.exitCode, 1) << Describe(again);
    EXPECT_EQ(again.out, "");
    EXPECT_THAT(again.err,
                HasSubstr("A track called 'commute10' is already on the target; it was left as it is "
                          "(--replace replaces it)"));
    EXPECT_THAT(again.err, HasSubstr("A track called 'commute10 (2)' is already on the target"));
    const CliOutcome replaced = Tracks({"add", "--replace", commute});
    ASSERT_EQ(replaced.exitCode, 0) << Describe(replaced);
    EXPECT_THAT(replaced.out, HasSubstr(commute + " -> commute10\t2\n"));
    // Replacing keeps one file per name, the track name plus .qtk.
    EXPECT_EQ(FilesIn(Folder()), (std::vector<std::string>{"Evening walk.qtk", "Okruh kolem Žďáru.qtk",
                                                           "commute10 (2).qtk", "commute10.qtk"}));
    // Exit code 64 marks an option used with the wrong command.
    EXPECT_EQ(Tracks({"list", "--replace"}).exitCode, 64) << "--replace belongs to tracks add";

    // One unknown name makes the run exit 1, but the two known tracks are still removed.
    const CliOutcome removed = Tracks({"remove", "Okruh kolem Žďáru", "commute10 (2)", "Nowhere"});
    EXPECT_EQ(removed.exitCode, 1) << Describe(removed);
    EXPECT_THAT(removed.out, HasSubstr("Removed Okruh kolem Žďáru\n"));
    EXPECT_THAT(removed.out, HasSubstr("Removed commute10 (2)\n"));
    EXPECT_THAT(removed.err, HasSubstr("No track called 'Nowhere' on the target"));
    EXPECT_EQ(Tracks({"list"}).out, "Evening walk\t2\ncommute10\t2\n");
}

TEST_P(TracksCommandsTest, NamesThatAreNoFileNamesAreKeptInTheTrack)
{
    testsupport::WriteFile(pc / "odd.gpx",
                           "<gpx version=\"1.1\"><trk><name>Cesta: \"Brno/Vídeň\"?</name><trkseg>"
                           "<trkpt lat=\"49.1951\" lon=\"16.6068\"/><trkpt lat=\"48.2082\" "
                           "lon=\"16.3738\"/></trkseg></trk></gpx>");
    ASSERT_EQ(Tracks({"add", pc / "odd.gpx"}).exitCode, 0);
    // Each of : " / ? becomes an underscore and the space stays: 'Cesta: "Brno/Vídeň"?' gives
    // 'Cesta_ _Brno_Vídeň__'.
    EXPECT_EQ(FilesIn(Folder()), std::vector<std::string>{"Cesta_ _Brno_Vídeň__.qtk"});
    // The list shows the name stored in the track, not the file name.
    EXPECT_EQ(Tracks({"list"}).out, "Cesta: \"Brno/Vídeň\"?\t2\n");
    // Tracks are addressed by that stored name; exporting to .qtk copies the target's file byte
    // for byte.
    const CliOutcome exported = Tracks({"export", "Cesta: \"Brno/Vídeň\"?", pc / "back.qtk"});
    ASSERT_EQ(exported.exitCode, 0) << Describe(exported);
    EXPECT_EQ(testsupport::ReadFile(pc / "back.qtk"),
              testsupport::ReadFile(Folder() + "Cesta_ _Brno_Vídeň__.qtk"));
    ASSERT_EQ(Tracks({"remove", "Cesta: \"Brno/Vídeň\"?"}).exitCode, 0);
    EXPECT_TRUE(FilesIn(Folder()).empty());
}

TEST_P(TracksCommandsTest, ExportsThatGpsbabelReadsBackPointForPoint)
{
    // Needs an installed gpsbabel program to read the exports back.
    if (testsupport::GpsbabelProgram().empty())
        GTEST_SKIP() << "gpsbabel is not installed (Debian package gpsbabel)";
    ASSERT_EQ(Tracks({"add", tracktest::DataFile("ride.gpx"), tracktest::DataFile("commute10.gpx")}).exitCode,
              0);
    const Track okruh = FixtureTrack("ride.gpx", "Okruh kolem Žďáru");

    for (const char* extension : {".gpx", ".kml"}) {
        const std::string file = pc / (std::string("okruh") + extension);
        const CliOutcome one = Tracks({"export", "Okruh kolem Žďáru", file});
        ASSERT_EQ(one.exitCode, 0) << Describe(one);
        EXPECT_THAT(one.out, HasSubstr("Okruh kolem Žďáru -> " + file + "\t5\n"));
        // extension + 1 skips the dot, giving gpsbabel's format name; the points must equal the
        // fixture's as read by our own reader.
        EXPECT_EQ(testsupport::GpsbabelTrackPoints(extension + 1, file),
                  tracktest::UnicsvLines(okruh, std::string(extension) == ".kml"));
    }

    for (const char* format : {"gpx", "kml"}) {
        const std::string folder = pc / (std::string("all-") + format);
        // With --all the second argument is a folder, and --format chooses the format of every
        // file.
        const CliOutcome all = Tracks({"export", "--all", folder, "--format", format});
        ASSERT_EQ(all.exitCode, 0) << Describe(all);
        EXPECT_THAT(all.out, HasSubstr("Exported 4 of 4 tracks to " + folder + "\n"));
        const std::string extension = std::string(".") + format;
        EXPECT_EQ(FilesIn(folder),
                  (std::vector<std::string>{"Evening walk" + extension, "Okruh kolem Žďáru" + extension,
                                            "commute10 (2)" + extension, "commute10" + extension}));
        // Each exported track is compared with the fixture track of the same name.
        for (const auto& [file, name] :
             {std::make_pair("ride.gpx", "Evening walk"), std::make_pair("ride.gpx", "Okruh kolem Žďáru"),
              std::make_pair("commute10.gpx", "commute10"),
              std::make_pair("commute10.gpx", "commute10 (2)")}) {
            EXPECT_EQ(testsupport::GpsbabelTrackPoints(format, folder + "/" + name + extension),
                      tracktest::UnicsvLines(FixtureTrack(file, name), std::string(format) == "kml"))
                << name << extension;
        }
    }
    // Without --format, --all writes .gpx files.
    const CliOutcome defaultFormat = Tracks({"export", "--all", pc / "default"});
    ASSERT_EQ(defaultFormat.exitCode, 0) << Describe(defaultFormat);
    EXPECT_TRUE(std::filesystem::exists(pc / "default/commute10.gpx"));
}

TEST_P(TracksCommandsTest, FailuresAreReportedAndTheRestIsDone)
{
    // A GPX file cut off after an opening trkpt, so it is not well-formed.
    testsupport::WriteFile(pc / "broken.gpx", "<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"2\">");
    // A broken file, a good one and a missing one: each failure is reported, the good file's
    // tracks are still added, and the run exits 1.
    const CliOutcome added =
        Tracks({"add", pc / "broken.gpx", tracktest::DataFile("commute10.gpx"), pc / "none.gpx"});
    EXPECT_EQ(added.exitCode, 1) << Describe(added);
    EXPECT_THAT(added.err, HasSubstr("'" + pc / "broken.gpx" + "' is no well-formed XML document"));
    EXPECT_THAT(added.err, HasSubstr("'" + pc / "none.gpx" + "' cannot be read"));
    EXPECT_THAT(added.out, HasSubstr("commute10.gpx -> commute10\t2\n"));

    // A damaged track file on the target is named, and the others are still listed and exported.
    testsupport::WriteFile(Folder() + "damaged.qtk", "QTRK, then nothing a track file holds");
    const CliOutcome listed = Tracks({"list"});
    EXPECT_EQ(listed.exitCode, 1) << Describe(listed);
    EXPECT_EQ(listed.out, "commute10\t2\ncommute10 (2)\t1\n");
    EXPECT_THAT(listed.err,
                HasSubstr("The track file 'damaged.qtk' on the target cannot be read; not listed"));
    const CliOutcome all = Tracks({"export", "--all", pc / "all"});
    EXPECT_EQ(all.exitCode, 1) << Describe(all);
    // The counts cover only the readable tracks, so it says 'Exported 2 of 2' although three files
    // are in the folder.
    EXPECT_THAT(all.out, HasSubstr("Exported 2 of 2 tracks to " + pc / "all"));
    EXPECT_THAT(all.err, HasSubstr("'damaged.qtk' on the target cannot be read; not exported"));

    const struct
    {
        std::vector<std::string> arguments;
        const char* message;
    } failures[] = {
        {{"export", "Nowhere", pc / "x.gpx"}, "No track called 'Nowhere' on the target"},
        {{"export", "commute10", pc / "x.txt"}, "the extension chooses the format, .gpx, .kml or .qtk"},
        {{"export", "commute10", pc / "missing/x.gpx"}, "could not be exported"},
    };
    // Each failure exits 1 and stderr carries its message.
    for (const auto& failure : failures) {
        const CliOutcome outcome = Tracks(failure.arguments);
        EXPECT_EQ(outcome.exitCode, 1) << Describe(outcome);
        EXPECT_THAT(outcome.err, HasSubstr(failure.message)) << Describe(outcome);
    }
    // Failed exports leave no output file and create no missing parent folder.
    EXPECT_FALSE(std::filesystem::exists(pc / "x.gpx"));
    EXPECT_FALSE(std::filesystem::exists(pc / "missing"));
}

// The emulator gets no device folder here, so listing tracks must fail with exit code 1 and print
// nothing on stdout.
TEST(TracksCommandsDeviceTest, ADeviceThatDoesNotAnswerFails)
{
    TempDir work;
    TempDir device;
    const CliOutcome outcome =
        RunCli({"--work-dir", work.Path(), "--device", "\\Storage Card", "tracks", "list"},
               {{"QND_RAPI_LIBRARY", QND_EMULATOR_LIBRARY}, {"QND_DEVICE_DIR", ""}, {"QND_CARD_DIRS", ""}});
    EXPECT_EQ(outcome.exitCode, 1) << Describe(outcome);
    EXPECT_EQ(outcome.out, "");
}

} // namespace
