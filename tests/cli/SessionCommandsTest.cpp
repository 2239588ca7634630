// sync, list, install and remove of quendel-cli run as a program against a
// server of the demo content, on a memory card folder and on the device
// emulator.

#include "cli/CliRunner.h"
#include "cli/DemoSite.h"
#include "platform/DiskSpace.h"
#include "support/TempDir.h"
#include "support/http/RawSocketServer.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>

namespace {

using namespace clitest;
using testing::HasSubstr;
using testing::Not;
using testsupport::TempDir;

// The two kinds of target every test in this suite runs against: a memory card folder on the PC,
// or storage on the device emulator.
enum class TargetKind
{
    Card,
    Device,
};

class SessionCommandsTest : public testing::TestWithParam<TargetKind>
{
protected:
    // The emulator's storage is the 'Storage Card' folder under device; it must exist before any
    // device run asks for that storage by name.
    SessionCommandsTest() { std::filesystem::create_directories(device / "Storage Card"); }

    bool OnDevice() const { return GetParam() == TargetKind::Device; }

    // quendel-cli on this test's target and server.
    CliOutcome Cli(std::vector<std::string> arguments, const std::string& server = {})
    {
        // Every run gets the test's work directory, a fixed language whose messages the assertions
        // quote, and the demo site unless another server is given.
        std::vector<std::string> argv = {"--work-dir", work.Path(), "--lang",
                                         "1033",       "--server",  server.empty() ? site.Url() : server};
        // Device runs name the storage by its device path; card runs name the card folder on the
        // PC.
        if (OnDevice())
            argv.insert(argv.end(), {"--device", "\\Storage Card"});
        else
            argv.insert(argv.end(), {"--card", card.Path()});
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunCli(argv, Environment());
    }
    std::map<std::string, std::string> Environment() const
    {
        // QND_RAPI_LIBRARY names the device link library (a missing file there gives 'No device
        // link library' below), and QND_DEVICE_DIR gives the emulator the folder holding its
        // storage.
        return {{"QND_RAPI_LIBRARY", QND_EMULATOR_LIBRARY},
                {"QND_DEVICE_DIR", device.Path()},
                {"QND_DEVICE_CONNECT_DELAY_MS", ""},
                {"QND_CARD_DIRS", ""}};
    }

    // The PC path of a file in the application's folder on the target.
    std::string OnTarget(const std::string& relative) const
    {
        // On the device the application folder lies in the emulator's storage folder, on a card
        // directly in the card folder, so both kinds check files at the same relative paths.
        const std::string root = OnDevice() ? device / "Storage Card" : card.Path();
        return root + "/Trevandor Car Navigation/" + relative;
    }
    bool Exists(const std::string& relative) const { return std::filesystem::exists(OnTarget(relative)); }
    std::string TargetRoot() const { return OnDevice() ? device / "Storage Card" : card.Path(); }

    // Serves the demo catalogues and package files; EditCatalogues rewrites what it serves for
    // tests that need other sizes, paths or addresses.
    DemoSite site;
    // The --work-dir of every run, holding the settings file and the targets' working copies with
    // their downloads.
    TempDir work;
    TempDir card;
    TempDir device;
};

// Each test runs once per target kind, with Card or Device as the suffix of its name.
INSTANTIATE_TEST_SUITE_P(Targets, SessionCommandsTest, testing::Values(TargetKind::Card, TargetKind::Device),
                         [](const auto& info) { return info.param == TargetKind::Card ? "Card" : "Device"; });

TEST_P(SessionCommandsTest, SyncListInstallAndRemove)
{
    ASSERT_TRUE(site.Ok());
    // Sync must come first: it brings the catalogue into the target's database, which list and
    // install read.
    const CliOutcome synced = Cli({"sync"});
    ASSERT_EQ(synced.exitCode, 0) << Describe(synced);
    EXPECT_THAT(synced.out, HasSubstr("Synchronised: 22 packages"));
    EXPECT_TRUE(Exists("packages")) << "the catalogue reached the target's database";

    const CliOutcome listed = Cli({"list"});
    ASSERT_EQ(listed.exitCode, 0) << Describe(listed);
    EXPECT_THAT(listed.out, HasSubstr("Maps\n  Europe\n"));
    // Each row gives name, version, size, state and title; the mandatory application's state also
    // says mandatory.
    EXPECT_THAT(listed.out, testing::ContainsRegex("map-cz +2024.06 +589861 +available +Czech Republic\n"));
    EXPECT_THAT(listed.out, testing::ContainsRegex("quendel-app +3.2.0 +[0-9]+ +available, mandatory"));
    const CliOutcome nothingYet = Cli({"list", "--installed"});
    EXPECT_EQ(nothingYet.exitCode, 0) << Describe(nothingYet);
    // An empty installed list is no error: exit code 0, with the notice on stderr.
    EXPECT_THAT(nothingYet.err, HasSubstr("nothing installed"));

    // The named package and the mandatory application come; nothing else.
    const CliOutcome installed = Cli({"install", "map-cz"});
    ASSERT_EQ(installed.exitCode, 0) << Describe(installed);
    EXPECT_THAT(installed.out, HasSubstr("Installed map-cz 2024.06, quendel-app 3.2.0\n"));
    // Only card runs end by telling the user the memory card can be removed.
    if (OnDevice()) {
        EXPECT_THAT(installed.out, Not(HasSubstr("can now be removed")));
    } else {
        EXPECT_THAT(installed.out, testing::EndsWith("The memory card can now be removed.\n"));
    }
    EXPECT_TRUE(Exists("maps/cz.qmp"));
    EXPECT_TRUE(Exists("Quendel.exe"));
    EXPECT_TRUE(Exists("package.dat"));
    // The file of a map that was not asked for must not be on the target.
    EXPECT_FALSE(Exists("maps/at.qmp"));
    const CliOutcome afterInstall = Cli({"list", "--installed"});
    EXPECT_THAT(afterInstall.out,
                testing::ContainsRegex("map-cz +2024.06 +589861 +installed +Czech Republic\n"));
    EXPECT_THAT(afterInstall.out, testing::ContainsRegex("quendel-app +3.2.0 +[0-9]+ +installed, mandatory"));
    EXPECT_THAT(afterInstall.out, Not(HasSubstr("map-at")));

    // Installing what is installed already is no error: exit code 0 and a message that nothing was
    // done.
    const CliOutcome again = Cli({"install", "map-cz"});
    EXPECT_EQ(again.exitCode, 0) << Describe(again);
    EXPECT_THAT(again.out, HasSubstr("map-cz 2024.06 is installed already\nNothing to install\n"));

    const CliOutcome removed = Cli({"remove", "map-cz"});
    ASSERT_EQ(removed.exitCode, 0) << Describe(removed);
    EXPECT_THAT(removed.out, HasSubstr("Removed map-cz 2024.06\n"));
    if (!OnDevice()) {
        EXPECT_THAT(removed.out, testing::EndsWith("The memory card can now be removed.\n"));
    }
    EXPECT_FALSE(Exists("maps/cz.qmp"));
    // The mandatory application stays when the package that brought it is removed.
    EXPECT_TRUE(Exists("Quendel.exe"));
    const CliOutcome afterRemove = Cli({"list", "--installed"});
    EXPECT_THAT(afterRemove.out, Not(HasSubstr("map-cz")));
    EXPECT_THAT(afterRemove.out, HasSubstr("quendel-app"));
}

TEST_P(SessionCommandsTest, ServerDown)
{
    ASSERT_TRUE(site.Ok());
    // UnusedPort gives a port nothing listens on, so every request to this address fails to
    // connect.
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/";
    const CliOutcome sync = Cli({"sync"}, nowhere);
    // A failed sync exits with code 6 and names the server it tried.
    EXPECT_EQ(sync.exitCode, 6) << Describe(sync);
    EXPECT_THAT(sync.err,
                HasSubstr("The synchronisation failed: The update server cannot be reached (server " + nowhere
                          + "). Check the internet connection and the server address, and try again.\n"));

    // Known packages, but their files cannot be had: the run fails, and the
    // target's database still says what is on it. The engine tries each file
    // again after a delay, which takes long; the target's kind adds nothing here.
    if (OnDevice())
        return;
    // The first sync against the real site records the packages on the target.
    ASSERT_EQ(Cli({"sync"}).exitCode, 0);
    // Every file address in the catalogues now points at the unreachable server; the second sync
    // brings those addresses to the target while the package list itself still loads.
    site.EditCatalogues(site.Url() + "files/", nowhere + "files/");
    ASSERT_EQ(Cli({"sync"}).exitCode, 0);
    const CliOutcome install = Cli({"install", "map-cz"});
    EXPECT_NE(install.exitCode, 0) << Describe(install);
    EXPECT_THAT(install.err, HasSubstr("The installation failed")) << Describe(install);
    // The failed install leaves neither the map file nor a database entry for map-cz.
    EXPECT_FALSE(Exists("maps/cz.qmp"));
    const CliOutcome listed = Cli({"list", "--installed"});
    EXPECT_EQ(listed.exitCode, 0) << Describe(listed);
    EXPECT_THAT(listed.out, Not(HasSubstr("map-cz")));
}

TEST_P(SessionCommandsTest, ASilentServerEndsTheSynchronisationWithItsReason)
{
    if (OnDevice())
        GTEST_SKIP() << "the target's kind adds nothing to the server's silence";
    // A server that accepts connections and sends nothing, so only the configured limits can end
    // the sync.
    testsupport::RawSocketServer silent(testsupport::RawSocketServer::Mode::Silent);
    ASSERT_NE(silent.Port(), 0);
    // The first run writes the settings file; the limits the test can wait for go in it.
    ASSERT_EQ(Cli({"targets"}).exitCode, 0);
    const std::string ini = work / "quendel-cli.ini";
    ASSERT_TRUE(std::filesystem::exists(ini));
    // Opening with ios::app keeps the written settings and adds an [Updater] section with
    // two-second limits for connecting and for a stall.
    std::ofstream(ini, std::ios::app) << "\n[Updater]\nConnectTimeout=2\nStallSeconds=2\n";

    const auto start = std::chrono::steady_clock::now();
    const CliOutcome sync = Cli({"sync"}, silent.Url("/"));
    // A run that ignored the two-second limits could wait far longer; two minutes bounds the
    // check.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(2));
    EXPECT_EQ(sync.exitCode, 6) << Describe(sync);
    EXPECT_THAT(sync.err,
                HasSubstr("The synchronisation failed: The update server stopped sending data (server "
                          + silent.Url("/") + "). Try again later.\n"));
    // One accepted connection shows the stalled sync was not retried against the server.
    EXPECT_EQ(silent.Accepted(), 1);
}

TEST_P(SessionCommandsTest, UnknownAndUninstalledPackagesChangeNothing)
{
    ASSERT_TRUE(site.Ok());
    // Before any sync the target knows no packages, so install fails with exit code 1.
    const CliOutcome beforeSync = Cli({"install", "map-cz"});
    EXPECT_EQ(beforeSync.exitCode, 1) << Describe(beforeSync);
    EXPECT_THAT(beforeSync.err, HasSubstr("No packages known on this target; run sync first"));
    ASSERT_EQ(Cli({"sync"}).exitCode, 0);
    const struct
    {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"install", "map-cz", "map-atlantis"}, "Unknown package 'map-atlantis'"},
        {{"remove", "map-atlantis"}, "Unknown package 'map-atlantis'"},
        {{"remove", "map-cz"}, "Package 'map-cz' is not installed"},
    };
    // Each bad request exits with code 1; in the first case the known map-cz is named beside the
    // unknown package, yet the whole install is refused.
    for (const auto& c : cases) {
        const CliOutcome outcome = Cli(c.arguments);
        EXPECT_EQ(outcome.exitCode, 1) << Describe(outcome);
        EXPECT_THAT(outcome.err, HasSubstr(c.message)) << Describe(outcome);
    }
    EXPECT_FALSE(Exists("maps/cz.qmp"));
    EXPECT_FALSE(Exists("Quendel.exe"));
}

TEST_P(SessionCommandsTest, NoSpace)
{
    ASSERT_TRUE(site.Ok());
    // Every package claims the most a catalogue can say; together they need
    // more than the target's volume has free (checked, as volumes differ).
    site.EditCatalogues(std::regex("<size>[0-9]+</size>"), "<size>4294967295</size>");
    ASSERT_EQ(Cli({"sync"}).exitCode, 0);
    const CliOutcome listed = Cli({"list"});
    std::vector<std::string> all;
    // Collects each package name from the listing: the word after a row's leading number and two
    // spaces, followed by more spaces and a digit.
    const std::regex row("\n +[0-9]+  ([a-z][a-z0-9-]*) +[0-9]");
    for (std::sregex_iterator it(listed.out.begin(), listed.out.end(), row), end; it != end; ++it)
        all.push_back((*it)[1]);
    const auto space = platform::QueryDiskSpace(TargetRoot());
    ASSERT_TRUE(space);
    // The product is computed in unsigned long long; with 22 packages the catalogue asks for 22 ×
    // 4294967295 = 94489280490 bytes, and the test is skipped if the volume has that much free.
    if (space->freeBytes >= all.size() * 4294967295ull)
        GTEST_SKIP() << "the volume has more free space than the catalogue can ask for";

    std::vector<std::string> arguments = {"install"};
    arguments.insert(arguments.end(), all.begin(), all.end());
    const CliOutcome outcome = Cli(arguments);
    // Lack of space exits with code 21 and is found before the mandatory application reaches the
    // target.
    EXPECT_EQ(outcome.exitCode, 21) << Describe(outcome);
    EXPECT_THAT(outcome.err, HasSubstr("Not enough space on ")) << Describe(outcome);
    // stderr carries both a 'Not enough space on' line and the message prefixed with the program
    // name.
    EXPECT_THAT(outcome.err, HasSubstr("quendel-cli: There is not enough")) << Describe(outcome);
    EXPECT_FALSE(Exists("Quendel.exe"));
}

// Files whose names a card would merge are refused before anything is
// downloaded, within one run and against another package's installed file.
TEST_P(SessionCommandsTest, CardRulesRefuseAPackageBeforeItsDownload)
{
    if (OnDevice())
        GTEST_SKIP() << "a device's storage keeps no card rules";
    ASSERT_TRUE(site.Ok());
    // map-sk's file takes map-cz's name in other letters and would come from
    // nowhere: a download would end the run with another code.
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/";
    // map-sk's file path becomes CZ.QMP, which differs from map-cz's cz.qmp only in letter case.
    site.EditCatalogues(">sk.qmp</path>", ">CZ.QMP</path>");
    site.EditCatalogues(site.Url() + "files/map-sk/", nowhere + "files/map-sk/");
    ASSERT_EQ(Cli({"sync"}).exitCode, 0);
    // What the card's working copy on the PC downloaded.
    auto downloaded = [this] {
        std::vector<std::string> files;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(work / "targets", error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            if (it->is_regular_file() && it->path().string().find("/downloads/") != std::string::npos)
                files.push_back(it->path().filename().string());
        return files;
    };
    ASSERT_TRUE(std::filesystem::is_directory(work / "targets")) << "the sync made the card's working copy";

    // Asked for both at once, the install exits with code 27 and names both paths; the empty
    // download list shows the refusal came before any download.
    const CliOutcome together = Cli({"install", "map-cz", "map-sk"});
    EXPECT_EQ(together.exitCode, 27) << Describe(together);
    EXPECT_THAT(together.err, HasSubstr("The installation failed: The file maps/")) << Describe(together);
    EXPECT_THAT(together.err, HasSubstr("only in letter case")) << Describe(together);
    EXPECT_THAT(together.err, HasSubstr("maps/CZ.QMP")) << Describe(together);
    EXPECT_THAT(together.err, HasSubstr("maps/cz.qmp")) << Describe(together);
    EXPECT_EQ(downloaded(), std::vector<std::string>{});
    EXPECT_FALSE(Exists("maps/cz.qmp"));
    EXPECT_FALSE(Exists("Quendel.exe"));

    // map-cz alone installs, and its downloaded files stay in the working copy.
    const CliOutcome first = Cli({"install", "map-cz"});
    ASSERT_EQ(first.exitCode, 0) << Describe(first);
    EXPECT_FALSE(downloaded().empty()) << "the working copy keeps what it downloaded";
    // The same clash against the installed cz.qmp, run with --lang 1029 to check the message in
    // Czech; the options are spelled out here instead of going through Cli.
    const CliOutcome czech = RunCli({"--work-dir", work.Path(), "--lang", "1029", "--server", site.Url(),
                                     "--card", card.Path(), "install", "map-sk"},
                                    Environment());
    EXPECT_EQ(czech.exitCode, 27) << Describe(czech);
    EXPECT_THAT(czech.err,
                HasSubstr("Soubor maps/CZ.QMP se od souboru maps/cz.qmp liší jen velikostí písmen"))
        << Describe(czech);
    EXPECT_FALSE(Exists("maps/CZ.QMP"));
    const CliOutcome installed = Cli({"list", "--installed"});
    EXPECT_THAT(installed.out, HasSubstr("map-cz"));
    EXPECT_THAT(installed.out, Not(HasSubstr("map-sk")));
    for (const std::string& file : downloaded())
        EXPECT_EQ(file.find("CZ.QMP"), std::string::npos) << file;
}

TEST_P(SessionCommandsTest, TargetThatCannotBeFound)
{
    // Each kind names a target that is not there: a storage the emulator lacks, or a card folder
    // that was never created.
    const CliOutcome outcome =
        OnDevice() ? RunCli({"--work-dir", work.Path(), "--device", "\\SD Card", "list"}, Environment())
                   : RunCli({"--work-dir", work.Path(), "--card", card / "absent", "list"}, Environment());
    EXPECT_EQ(outcome.exitCode, 1) << Describe(outcome);
    // The device error lists the storage the device does have.
    EXPECT_THAT(outcome.err,
                HasSubstr(OnDevice() ? "The device has no storage '\\SD Card' (it has \\Storage Card)"
                                     : "Memory card folder '" + card / "absent" + "' not found"));

    if (OnDevice()) {
        // Without the link library there is no device to ask.
        auto environment = Environment();
        environment["QND_RAPI_LIBRARY"] = work / "missing.so";
        const CliOutcome noLink =
            RunCli({"--work-dir", work.Path(), "--device", "\\Storage Card", "sync"}, environment);
        EXPECT_EQ(noLink.exitCode, 1) << Describe(noLink);
        EXPECT_THAT(noLink.err, HasSubstr("No device link library"));
    }
}

} // namespace
