// quendel-cli run as a program: exit status, standard output and standard
// error of the commands that need no update server.

#include "cli/CliRunner.h"
#include "cli/DemoSite.h"
#include "libs/data/sqlite/Command.h"
#include "libs/data/sqlite/Connection.h"
#include "support/MountedCard.h"
#include "support/TempDir.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace clitest;
using testing::HasSubstr;
using testsupport::TempDir;

// Exit status a refused command line must give; every misuse case below checks it.
constexpr int kUsage = 64;

// Path of a file in the favourites folder of the test data; QND_TEST_DATA_DIR is a macro, so the
// root is set when the test is built.
std::string FavoritesData(const std::string& name)
{
    return std::string(QND_TEST_DATA_DIR) + "/melcoralib/favorites/data/" + name;
}

// Runs a one-value query on an SQLite file and returns the first column of the first row. It
// returns -1 when the file cannot be opened or the statement gives no row, so a failed lookup
// never matches a real count.
int CountRows(const std::string& database, const char* sql)
{
    data::sqlite::Connection connection;
    if (!connection.Open(database, false))
        return -1;
    data::sqlite::Command count(connection);
    if (!count.Create(sql) || !count.GetRow())
        return -1;
    return count.GetInt(0);
}

TEST(CliProgramTest, MisuseExitsWithTheUsageStatusAndSaysWhy)
{
    TempDir work;
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{}, "no command"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"--card", "/tmp", "--device", "\\Storage Card", "sync"}, "exclude each other"},
        {{"sync"}, "sync needs --card PATH or --device MOUNT"},
        {{"--card", "/tmp", "install"}, "install NAME..."},
        {{"--lang", "x", "targets"}, "--lang takes"},
    };
    for (const auto& [arguments, reason] : cases) {
        // --work-dir always goes first and is itself valid, so the refusal comes only from the
        // appended words.
        std::vector<std::string> argv = {"--work-dir", work.Path()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const CliOutcome outcome = RunCli(argv);
        // A refusal gives the usage status and puts the reason and the usage text on standard
        // error, with nothing on standard output.
        EXPECT_EQ(outcome.exitCode, kUsage) << Describe(outcome);
        EXPECT_THAT(outcome.err, HasSubstr(reason)) << Describe(outcome);
        EXPECT_THAT(outcome.err, HasSubstr("Usage: quendel-cli")) << Describe(outcome);
        EXPECT_EQ(outcome.out, "") << Describe(outcome);
    }
    // --help is not a misuse: it exits 0 and prints the usage, which names fav-import and repair,
    // on standard output.
    const CliOutcome help = RunCli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, HasSubstr("fav-import FOLDER FILE..."));
    EXPECT_THAT(help.out, HasSubstr("\n  repair "));
}

TEST(CliProgramTest, CatalogueMergeCreatesAndUpdatesTheDatabase)
{
    DemoSite site;
    ASSERT_TRUE(site.Ok());
    TempDir work;
    TempDir target;
    // The database folder does not exist yet, two levels down, so the first merge has to create
    // it.
    const std::string folder = target / "new/db";
    const CliOutcome first =
        RunCli({"--work-dir", work.Path(), "catalogue-merge", folder, site.Site() + "/updates.xml"});
    ASSERT_EQ(first.exitCode, 0) << Describe(first);
    EXPECT_THAT(first.out, HasSubstr("Merged 22 packages in 10 groups into " + folder + "/packages"));
    EXPECT_EQ(CountRows(folder + "/packages", "SELECT count(*) FROM qnd_packages"), 22);

    // The server drops a package: merging again removes it, nothing doubles.
    site.EditCatalogues("name=\"map-us-west\"", "name=\"map-us-west-gone\"");
    // The renamed package replaces the dropped one: the count stays at 22 and the old name has no
    // row, so a second merge replaces rows rather than adding to them.
    const CliOutcome second =
        RunCli({"--work-dir", work.Path(), "catalogue-merge", folder, site.Site() + "/updates.xml"});
    ASSERT_EQ(second.exitCode, 0) << Describe(second);
    EXPECT_EQ(CountRows(folder + "/packages", "SELECT count(*) FROM qnd_packages"), 22);
    EXPECT_EQ(CountRows(folder + "/packages", "SELECT count(*) FROM qnd_packages WHERE name='map-us-west'"),
              0);
}

TEST(CliProgramTest, CatalogueMergeFailures)
{
    TempDir work;
    TempDir files;
    testsupport::WriteFile(files / "broken.xml", "<updates><packages><package name=\"a\"");
    testsupport::WriteFile(
        files / "error.xml",
        "<updates><error code=\"3\" title=\"Sorry\">Service closed for maintenance</error></updates>");
    // Each failing input expects its own status: 1 for a missing file, 7 for XML that does not
    // parse, and 23 for a catalogue carrying an error element, whose text must reach standard
    // error.
    const struct
    {
        std::string file;
        int status;
        const char* message;
    } cases[] = {
        {files / "missing.xml", 1, "not found"},
        {files / "broken.xml", 7, "is no well-formed catalogue"},
        {files / "error.xml", 23, "Service closed for maintenance"},
    };
    for (const auto& c : cases) {
        const CliOutcome outcome =
            RunCli({"--work-dir", work.Path(), "catalogue-merge", files / "db", c.file});
        EXPECT_EQ(outcome.exitCode, c.status) << Describe(outcome);
        EXPECT_THAT(outcome.err, HasSubstr(c.message)) << Describe(outcome);
        // A failed merge must leave no packages file with content in the target folder.
        EXPECT_FALSE(testsupport::ReadFile(files / "db/packages").size() > 0) << c.file;
    }
}

TEST(CliProgramTest, FavouritesImportAndList)
{
    TempDir work;
    TempDir favorites;
    const std::string folder = favorites / "Favorites";
    // The same GPX file is given twice; the second import becomes category prague1 instead of
    // replacing prague. Each output line reads file -> category, a tab, and the entry count.
    const CliOutcome imported =
        RunCli({"--work-dir", work.Path(), "fav-import", folder, FavoritesData("prague.gpx"),
                FavoritesData("places.csv"), FavoritesData("prague.gpx")});
    ASSERT_EQ(imported.exitCode, 0) << Describe(imported);
    EXPECT_THAT(imported.out, HasSubstr("prague.gpx -> prague\t2\n"));
    EXPECT_THAT(imported.out, HasSubstr("places.csv -> places\t6\n"));
    EXPECT_THAT(imported.out, HasSubstr("prague.gpx -> prague1\t2\n"));
    // Every import says what it stored and what it skipped, with the first reasons.
    EXPECT_THAT(imported.out, HasSubstr(FavoritesData("prague.gpx")
                                        + ": 2 imported, 1 skipped\n"
                                          "  waypoint 2: no latitude or longitude\n"));
    EXPECT_THAT(imported.out, HasSubstr(FavoritesData("places.csv")
                                        + ": 6 imported, 2 skipped\n"
                                          "  line 7: no latitude or longitude\n"
                                          "  line 9: fewer than eight fields\n"));

    const CliOutcome listed = RunCli({"--work-dir", work.Path(), "fav-list", folder});
    ASSERT_EQ(listed.exitCode, 0) << Describe(listed);
    // Each category is listed as a name and an entry count, tab-separated; My POI appears with 0
    // although no import named it.
    EXPECT_EQ(listed.out, "My POI\t0\nplaces\t6\nprague\t2\nprague1\t2\n");

    // A broken file and a missing one fail the command; the good one between them is still imported.
    const CliOutcome mixed =
        RunCli({"--work-dir", work.Path(), "fav-import", folder, FavoritesData("broken.gpx"),
                FavoritesData("places.csv"), favorites / "missing.gpx"});
    // Status 1 comes from the broken and the missing file, yet places.csv is still imported, as
    // places1 since places already exists.
    EXPECT_EQ(mixed.exitCode, 1) << Describe(mixed);
    EXPECT_THAT(mixed.err, HasSubstr("broken.gpx' gave no favourites; no category made"));
    EXPECT_THAT(mixed.err, HasSubstr("missing.gpx' not found"));
    EXPECT_THAT(mixed.out, HasSubstr("places.csv -> places1\t6\n"));

    // A comma-separated file imports nothing and learns the layout a favourites file has.
    testsupport::WriteFile(favorites / "commas.csv", "name,address,phone,mail,web,lon,lat,comments\n"
                                                     "Louvre,Paris,,,,2.3376,48.8606,museum\n");
    const CliOutcome commas =
        RunCli({"--work-dir", work.Path(), "fav-import", folder, favorites / "commas.csv"});
    EXPECT_EQ(commas.exitCode, 1) << Describe(commas);
    EXPECT_THAT(commas.out,
                HasSubstr("commas.csv: 0 imported, 1 skipped\n  line 2: fewer than eight fields\n"));
    EXPECT_THAT(commas.out, HasSubstr("eight fields separated by a tab or \";\""));
    EXPECT_THAT(commas.out, HasSubstr("longitude (the sixth field), latitude (the seventh)"));
    EXPECT_THAT(commas.err, HasSubstr("commas.csv' gave no favourites; no category made"));

    // fav-list on a favourites folder that does not exist fails with status 1.
    const CliOutcome none = RunCli({"--work-dir", work.Path(), "fav-list", favorites / "nowhere"});
    EXPECT_EQ(none.exitCode, 1) << Describe(none);
    EXPECT_THAT(none.err, HasSubstr("Favourites folder '" + favorites / "nowhere" + "' not found"));
}

TEST(CliProgramTest, TargetsListsCardFoldersAndTheDevicesStorages)
{
    TempDir work;
    TempDir card;
    TempDir device;
    testsupport::WriteFile(device / "Storage Card/readme.txt", "x");
    testsupport::WriteFile(device / "Windows/readme.txt", "x");
    // The environment names one card folder, the emulator as the device link library and a folder
    // standing for the device's storage. The Storage Card row must show non-zero free and total
    // sizes.
    const CliOutcome withDevice = RunCli({"--work-dir", work.Path(), "targets"},
                                         {{"QND_CARD_DIRS", card.Path()},
                                          {"QND_RAPI_LIBRARY", std::string(QND_EMULATOR_LIBRARY)},
                                          {"QND_DEVICE_DIR", device.Path()}});
    ASSERT_EQ(withDevice.exitCode, 0) << Describe(withDevice);
    // The output is a tab-separated table: a heading, then one row per target, with card roots
    // ending in a slash.
    EXPECT_THAT(withDevice.out, testing::StartsWith("kind\troot\tfree\ttotal\n"));
    EXPECT_THAT(withDevice.out,
                testing::ContainsRegex("\ncard\t" + card.Path() + "/\t[1-9][0-9]*\t[1-9][0-9]*\n"));
    EXPECT_THAT(withDevice.out,
                testing::ContainsRegex("\ndevice\t\\\\Storage Card\t[1-9][0-9]*\t[1-9][0-9]*\n"));

    // Without the link library only cards; a folder named on the command line counts as one.
    const CliOutcome cardsOnly = RunCli({"--work-dir", work.Path(), "--card", card.Path(), "targets"},
                                        {{"QND_CARD_DIRS", ""}, {"QND_RAPI_LIBRARY", work / "none.so"}});
    ASSERT_EQ(cardsOnly.exitCode, 0) << Describe(cardsOnly);
    EXPECT_THAT(cardsOnly.out, HasSubstr("\ncard\t" + card.Path() + "/\t"));
    EXPECT_THAT(cardsOnly.out, testing::Not(HasSubstr("device")));
    EXPECT_THAT(cardsOnly.err, HasSubstr("no device link library"));

    // A --card folder that does not exist cannot be measured and gives status 1.
    const CliOutcome missing = RunCli({"--work-dir", work.Path(), "--card", card / "absent", "targets"});
    EXPECT_EQ(missing.exitCode, 1) << Describe(missing);
    EXPECT_THAT(missing.err, HasSubstr("cannot be measured"));
}

// The list follows cards that come and go: a mount makes it print again,
// without being asked and without polling.
// Each step of a card's coming and going prints the list again: its folder
// made, the card mounted there, taken out, and the folder removed.
TEST(CliProgramTest, TargetsWatchPrintsTheListAgainWhenACardComes)
{
    // Mounting needs root, so the test is skipped for other users.
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a card folder needs root";
    TempDir work;
    TempDir media;
    const std::string card = media / "CARD";
    CliProcess watching({"--work-dir", work.Path(), "targets", "--watch"},
                        {{"QND_CARD_DIRS", card}, {"QND_RAPI_LIBRARY", work / "none.so"}});
    ASSERT_TRUE(watching.Started());
    // The listing printed after `step`, once it has ended with its empty line.
    size_t seen = 0;
    // Runs the step, then polls up to 200 times at 25 ms, about 5 seconds, until new output has
    // arrived and ends with an empty line, which closes one listing. It returns only the text
    // since the previous call, tracked by seen.
    const auto listingAfter = [&](const std::function<void()>& step) {
        step();
        std::string out = watching.OutputSoFar();
        for (int tries = 0; tries < 200 && (out.size() == seen || !out.ends_with("\n\n")); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            out = watching.OutputSoFar();
        }
        const std::string listing = out.substr(seen);
        seen = out.size();
        return listing;
    };
    const std::string heading = "kind\troot\tfree\ttotal\n";
    const std::string listed = heading + "card\t" + card + "/\t";
    // The first listing needs no step: the card folder does not exist yet, so only the heading and
    // the closing empty line appear.
    EXPECT_EQ(listingAfter([] {}), heading + "\n");
    EXPECT_THAT(listingAfter([&] { std::filesystem::create_directories(card); }),
                testing::StartsWith(listed));
    EXPECT_THAT(
        listingAfter([&] {
            // A 1 MiB tmpfs on the card folder makes its total 1048576 bytes, which the listing
            // must show; after umount that total must be gone again.
            ASSERT_EQ(testsupport::MountedCard::Run({"mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", card}),
                      0);
        }),
        testing::AllOf(testing::StartsWith(listed), testing::HasSubstr("\t1048576\n")));
    EXPECT_THAT(listingAfter([&] {
                    ASSERT_EQ(testsupport::MountedCard::Run({"umount", card}), 0);
                }),
                testing::AllOf(testing::StartsWith(listed), testing::Not(testing::HasSubstr("\t1048576\n"))));
    // Removing the folder drops the card row, leaving only the heading.
    EXPECT_EQ(listingAfter([&] { std::filesystem::remove(card); }), heading + "\n");
    // SIGINT ends the watch, and the program must exit with status 0.
    watching.Signal(SIGINT);
    const CliOutcome ended = watching.Wait();
    EXPECT_EQ(ended.exitCode, 0) << Describe(ended);
}

} // namespace
