// Ctrl-C and SIGTERM while quendel-cli works on a card: the command stops,
// the card's package database says what is on the card, and a second
// signal ends the program at once.

#include "cli/CliRunner.h"
#include "cli/DemoSite.h"
#include "libs/data/sqlite/Command.h"
#include "libs/data/sqlite/Connection.h"
#include "support/TempDir.h"
#include "support/http/LocalHttpServer.h"

#include <csignal>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace {

using namespace clitest;
using testing::HasSubstr;
using testsupport::LocalHttpServer;
using testsupport::TempDir;

constexpr int kCancelled = 22;
constexpr int kInstalled = 4;
constexpr const char* kHeldFile = "/files/map-cz/2024.06/cz.qmp";
constexpr uint64_t kHeldAfter = 64 * 1024;

// The demo site, whose package files come from a second server: map-cz's
// map stops after its first part until the test lets it go on.
class InterruptTest : public testing::TestWithParam<int>
{
protected:
    InterruptTest()
    {
        files.AddFolder("/files/", site.Site() + "/files");
        LocalHttpServer::Body held;
        held.content = testsupport::ReadFile(site.Site() + kHeldFile);
        held.chunk = 16 * 1024;
        held.holdAfter = kHeldAfter;
        files.AddBody(kHeldFile, held);
        site.EditCatalogues(site.Url() + "files/", files.Url("/files/"));
    }

    std::vector<std::string> Arguments(std::vector<std::string> command) const
    {
        std::vector<std::string> argv = {"--work-dir", work.Path(), "--lang", "1033",
                                         "--server",   site.Url(),  "--card", card.Path()};
        argv.insert(argv.end(), command.begin(), command.end());
        return argv;
    }
    std::map<std::string, std::string> Environment() const { return {{"QND_CARD_DIRS", ""}}; }
    std::string OnCard(const std::string& relative) const
    {
        return card / ("Trevandor Car Navigation/" + relative);
    }

    // Starts "install map-cz" and waits until map-cz's map is held part way.
    std::unique_ptr<CliProcess> StartHeldInstall()
    {
        auto process = std::make_unique<CliProcess>(Arguments({"install", "map-cz"}), Environment());
        if (!process->Started() || !files.WaitForBodySent(kHeldFile, kHeldAfter))
            ADD_FAILURE() << "the installation did not reach map-cz's map\n" << Describe(process->Wait());
        return process;
    }

    // The card's database by package name: each package's status and
    // whether every file it lists is on the card.
    struct Recorded
    {
        int status = -1;
        bool filesOnCard = true;
    };
    std::map<std::string, Recorded> CardDatabase() const
    {
        std::map<std::string, Recorded> packages;
        data::sqlite::Connection connection;
        if (!connection.Open(OnCard("packages"), false))
            return packages;
        data::sqlite::Command rows(connection);
        if (!rows.Create("SELECT p.name, p.status, f.target_dir, f.file_path FROM qnd_packages p "
                         "LEFT JOIN qnd_package_files f ON f.pkgid = p.id"))
            return packages;
        while (rows.GetRow()) {
            Recorded& recorded = packages[rows.GetString(0)];
            recorded.status = rows.GetInt(1);
            std::string path = rows.GetString(2) + "/" + rows.GetString(3);
            std::replace(path.begin(), path.end(), '\\', '/');
            if (!rows.GetString(3).empty() && !std::filesystem::exists(OnCard(path)))
                recorded.filesOnCard = false;
        }
        return packages;
    }

    DemoSite site;
    LocalHttpServer files;
    TempDir work;
    TempDir card;
};

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest, testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return info.param == SIGINT ? "Int" : "Term"; });

TEST_P(InterruptTest, InstallationStopsAndTheCardStaysInOrder)
{
    ASSERT_TRUE(site.Ok());
    ASSERT_TRUE(files.IsRunning());
    const CliOutcome synced = RunCli(Arguments({"sync"}), Environment());
    ASSERT_EQ(synced.exitCode, 0) << Describe(synced);
    // Installed before, with the mandatory application: must stay recorded.
    const CliOutcome before = RunCli(Arguments({"install", "map-sk"}), Environment());
    ASSERT_EQ(before.exitCode, 0) << Describe(before);

    const std::unique_ptr<CliProcess> install = StartHeldInstall();
    install->Signal(GetParam());
    const CliOutcome stopped = install->Wait();
    EXPECT_EQ(stopped.exitCode, kCancelled) << Describe(stopped);
    EXPECT_THAT(stopped.err, HasSubstr("quendel-cli: interrupted, stopping")) << Describe(stopped);
    EXPECT_THAT(stopped.err, HasSubstr("The installation failed: The operation was cancelled.\n"))
        << Describe(stopped);

    // Whatever the run finished is recorded with its files, and map-cz is not installed.
    const std::map<std::string, Recorded> recorded = CardDatabase();
    ASSERT_TRUE(recorded.count("map-cz")) << "the card's database was not readable";
    for (const auto& [name, package] : recorded) {
        EXPECT_TRUE(package.status != kInstalled || package.filesOnCard)
            << name << " is recorded as installed without its files";
    }
    EXPECT_EQ(recorded.at("map-sk").status, kInstalled);
    EXPECT_EQ(recorded.at("quendel-app").status, kInstalled);
    EXPECT_NE(recorded.at("map-cz").status, kInstalled);
    EXPECT_FALSE(std::filesystem::exists(OnCard("maps/cz.qmp")));

    files.OpenGate();
    const CliOutcome again = RunCli(Arguments({"install", "map-cz"}), Environment());
    ASSERT_EQ(again.exitCode, 0) << Describe(again);
    EXPECT_THAT(again.out, HasSubstr("Installed map-cz 2024.06"));
    EXPECT_TRUE(std::filesystem::exists(OnCard("maps/cz.qmp")));
    const std::map<std::string, Recorded> after = CardDatabase();
    EXPECT_EQ(after.at("map-cz").status, kInstalled);
    EXPECT_EQ(after.at("quendel-app").status, kInstalled);
    EXPECT_TRUE(after.at("map-cz").filesOnCard);
}

TEST_P(InterruptTest, SecondSignalEndsAtOnce)
{
    ASSERT_TRUE(site.Ok());
    ASSERT_TRUE(files.IsRunning());
    ASSERT_EQ(RunCli(Arguments({"sync"}), Environment()).exitCode, 0);

    // The signals are sent while the program is being stopped, so that the
    // second arrives before the stop asked by the first can end the
    // installation. They must differ (equal waiting ones merge into one).
    // Which one the program takes first depends on whether the stop has
    // taken effect when they come, so either may be the one that ends it.
    const std::unique_ptr<CliProcess> install = StartHeldInstall();
    install->Signal(SIGSTOP);
    install->Signal(GetParam());
    install->Signal(GetParam() == SIGINT ? SIGTERM : SIGINT);
    install->Signal(SIGCONT);
    const CliOutcome ended = install->Wait();
    // Ended by the second signal's default action (a shell reports 128 + its
    // number), not by the clean stop's exit status.
    EXPECT_TRUE(ended.signal == SIGINT || ended.signal == SIGTERM) << Describe(ended);
    EXPECT_THAT(ended.err, HasSubstr("quendel-cli: interrupted, stopping")) << Describe(ended);
}

// A GPX file of `count` waypoints, long enough to import that a signal
// finds the import running.
std::string ManyWaypoints(int count)
{
    std::string gpx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    for (int i = 0; i < count; ++i)
        gpx += "<wpt lat=\"50." + std::to_string(i) + "\" lon=\"14." + std::to_string(i) + "\"><name>Point "
               + std::to_string(i) + "</name></wpt>\n";
    return gpx + "</gpx>\n";
}

TEST(FavouritesInterruptTest, ImportKeepsOnlyWholeCategories)
{
    constexpr int kWaypoints = 200000;
    TempDir work;
    TempDir files;
    testsupport::WriteFile(files / "many.gpx", ManyWaypoints(kWaypoints));
    const std::string folder = files / "Favorites";
    const std::string small = std::string(QND_TEST_DATA_DIR) + "/melcoralib/favorites/data/prague.gpx";
    CliProcess import({"--work-dir", work.Path(), "fav-import", folder, small, files / "many.gpx", small});
    ASSERT_TRUE(import.Started());
    // The progress line shows once the import runs.
    while (import.Running() && import.OutputSoFar().find("Importing many.gpx") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    import.Signal(SIGINT);
    const CliOutcome stopped = import.Wait();
    ASSERT_EQ(stopped.exitCode, kCancelled) << Describe(stopped);
    EXPECT_THAT(stopped.err, HasSubstr("The import was cancelled")) << Describe(stopped);
    EXPECT_THAT(stopped.out, HasSubstr("prague.gpx -> prague\t2\n")) << Describe(stopped);
    EXPECT_THAT(stopped.out, testing::Not(HasSubstr("prague1"))) << "no file is begun after the signal";

    // Every category there is whole: one that the signal cut short is never handed over.
    const CliOutcome listed = RunCli({"--work-dir", work.Path(), "fav-list", folder});
    ASSERT_EQ(listed.exitCode, 0) << Describe(listed);
    EXPECT_THAT(listed.out, HasSubstr("\nprague\t2\n"));
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(!line.starts_with("many") || line.ends_with("\t" + std::to_string(kWaypoints))) << line;
    }
}

} // namespace
