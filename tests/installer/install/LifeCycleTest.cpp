// A target's whole life through the install session, on a card folder and on
// the emulated device: what is installed stays installed and recorded across
// synchronisations, upgrades that fail, stops and hostile catalogues, and
// the record on the target and the files there agree both ways.

#include "SessionFixture.h"
#include "platform/LastError.h"
#include "support/engine/UpdaterTestSupport.h"
#include "updaterlib/GroupModel.h"
#include "updaterlib/PackageModel.h"
#include "updaterlib/UpdaterService.h"

#include <chrono>
#include <optional>
#include <set>
#include <thread>

namespace {

using namespace sessiontest;
using updaterlib::PackageOrder;
using updaterlib::TaskKind;
using updaterlib::UpdaterResult;
using updatertest::Query;
using updatertest::Rows;

// Every test starts from an open, synchronised session against a site that carries the application
// and the prague map. The helpers read the target's database and its files so that the record and
// the disk can be compared.
class LifeCycleTest : public SessionFixture
{
protected:
    // The catalogue is published before SetUp runs, so the first synchronisation already sees it,
    // with the groups apps and maps.
    LifeCycleTest()
    {
        // The application brings a "defs" folder, as the navigator's own does.
        site.Publish({application, prague}, {{"apps", ""}, {"maps", ""}});
    }

    void SetUp() override
    {
        // Open must succeed before RunSynchronize. Tests that need a new session later assign it
        // to this same member, which releases the old one.
        session = MakeSession();
        ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened);
        ASSERT_EQ(session->RunSynchronize().code, UpdaterResult::Ok);
    }

    // "status/order" of a package in the database on the target.
    std::string TargetRecord(const std::string& name, const std::string& version) const
    {
        // The lookup is by both name and version, since an upgrade can leave two rows for one
        // name.
        const Rows rows =
            Query(OnTarget("packages"), "SELECT status, operation FROM qnd_packages WHERE name='" + name
                                            + "' AND version='" + version + "'");
        // Exactly one row gives "status/operation", for example "4/1"; no row, or more than one,
        // gives "gone".
        return rows.size() == 1 ? rows[0][0] + "/" + rows[0][1] : "gone";
    }
    int Id(const std::string& name, const std::string& version) const
    {
        const Rows rows = Query(LocalDatabase(), "SELECT id FROM qnd_packages WHERE name='" + name
                                                     + "' AND version='" + version + "'");
        // Gives -1 when no single row matches, for example for a version that no synchronised
        // catalogue has named yet.
        return rows.size() == 1 ? std::stoi(rows[0][0]) : -1;
    }
    // Every file below the application folder other than the database's own.
    std::vector<std::string> FilesOnTarget() const
    {
        std::vector<std::string> files;
        // OnTarget("") is the application folder itself, so the paths come out relative to it,
        // such as "maps/prague.map".
        const std::string root = OnTarget("");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file())
                continue;
            const std::string relative = std::filesystem::relative(entry.path(), root).string();
            // Every name starting with "packages" is skipped, which covers the lock and
            // "packages.new", along with package.dat. The remaining files are the ones that
            // packages bring.
            if (relative.rfind("packages", 0) != 0 && relative != "package.dat")
                files.push_back(relative);
        }
        // Sorted so that it can be compared with RecordedOnTarget's list.
        std::sort(files.begin(), files.end());
        return files;
    }
    // The files the target's database records as there (FileMode::Installed), with their folders.
    std::vector<std::string> RecordedOnTarget() const
    {
        std::vector<std::string> files;
        for (const auto& row :
             Query(OnTarget("packages"), "SELECT target_dir, file_path FROM qnd_package_files "
                                         "WHERE mode=5"))
            files.push_back(row[0].empty() ? row[1] : row[0] + "/" + row[1]);
        std::sort(files.begin(), files.end());
        return files;
    }
    // The record and the files agree both ways.
    void ExpectRecordMatchesFiles() const
    {
        // First direction: the files on disk and the rows in mode 5 must form the same list.
        EXPECT_EQ(FilesOnTarget(), RecordedOnTarget());
        // Second direction: a package with status 4 may own no file in any other mode, and each
        // such row is reported as a failure.
        for (const auto& row :
             Query(OnTarget("packages"), "SELECT p.name, f.mode FROM qnd_packages p JOIN qnd_package_files f "
                                         "ON f.pkgid = p.id WHERE p.status=4 AND f.mode != 5"))
            ADD_FAILURE() << row[0] << " is installed with a file in mode " << row[1];
    }

    // Version 7.1 of the navigator, in the apps group, with one file under defs/ and one at the
    // folder's root.
    const SitePackage application{"navigator",
                                  "7.1",
                                  "app",
                                  {"apps"},
                                  {{"defs/defaults.cfg", "defaults"}, {"Quendel.bin", "program 7.1"}},
                                  0,
                                  ""};
    std::unique_ptr<InstallSession> session;
};

INSTANTIATE_TEST_SUITE_P(Targets, LifeCycleTest, testing::Values(TargetKind::Card, TargetKind::Device),
                         TargetName);
// Upgrades, stops and failures on the card file systems of the navigators.
INSTANTIATE_TEST_SUITE_P(RealCards, LifeCycleTest,
                         testing::Values(TargetKind::ExfatCard, TargetKind::Fat32Card), TargetName);

TEST_P(LifeCycleTest, SynchronisingAgainKeepsEverythingInstalled)
{
    ASSERT_TRUE(session
                    ->RunSelection({{Id("navigator", "7.1"), PackageOrder::Install},
                                    {Id("prague", "1"), PackageOrder::Install}})
                    .Succeeded());
    const std::vector<std::string> installed = FilesOnTarget();
    ASSERT_EQ(installed, (std::vector<std::string>{"Quendel.bin", "defs/defaults.cfg", "maps/prague.map",
                                                   "maps/prague.poi"}));

    // Two rounds each write the database back through CompleteRun and check that synchronising
    // again neither removes files nor changes the records.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(session->RunSynchronize().code, UpdaterResult::Ok);
        // CompleteRun, given the synchronisation's result, writes the database back to the target;
        // the records below are read from there.
        ASSERT_TRUE(session->CompleteRun({TaskKind::Synchronization, UpdaterResult::Ok, ""}).databaseWritten);
        EXPECT_EQ(FilesOnTarget(), installed) << round;
        EXPECT_EQ(TargetRecord("navigator", "7.1"), "4/1");
        EXPECT_EQ(TargetRecord("prague", "1"), "4/1");
        ExpectRecordMatchesFiles();
    }
    // A new session on the same target, as the next start of the program.
    session = MakeSession();
    // A fresh session must open from the target's own database and keep every installed file.
    ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened);
    ASSERT_EQ(session->RunSynchronize().code, UpdaterResult::Ok);
    EXPECT_EQ(FilesOnTarget(), installed);
}

TEST_P(LifeCycleTest, AnOldLayoutWithoutADatabaseIsStillCleaned)
{
    if (Kind() == TargetKind::Device)
        GTEST_SKIP() << "the PC cannot look into a device's folders";
    session.reset();
    // The whole application folder, database included, is removed, so the next Open finds only the
    // files of the older layout.
    std::filesystem::remove_all(OnTarget(""));
    testsupport::WriteFile(OnTarget("defs/old.def"), "old");
    testsupport::WriteFile(OnTarget("maps/old.map"), "old map");
    testsupport::WriteFile(OnTarget("Quendel.exe"), "old program");
    session = MakeSession();
    ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened);
    ASSERT_EQ(session->RunSynchronize().code, UpdaterResult::Ok);
    // After synchronising, nothing of the older layout is left, not even the old map.
    EXPECT_TRUE(FilesOnTarget().empty());
}

TEST_P(LifeCycleTest, AFailedUpgradeKeepsTheInstalledVersion)
{
    ASSERT_TRUE(session->RunSelection({{Id("navigator", "7.1"), PackageOrder::Install}}).Succeeded());
    SitePackage newer = application;
    newer.version = "7.2";
    // 7.2 keeps the same file names as 7.1, so a partial upgrade would show up as changed content.
    newer.files = {{"defs/defaults.cfg", "defaults 7.2"}, {"Quendel.bin", "program 7.2"}};
    site.Publish({newer, prague}, {{"apps", ""}, {"maps", ""}});
    // The new program never arrives.
    site.server.AddFixed(site.FilePath(newer, "Quendel.bin"), 404, "gone");
    ASSERT_EQ(session->RunSynchronize().code, UpdaterResult::Ok);

    const auto outcome = session->RunSelection({{Id("navigator", "7.2"), PackageOrder::Install}});
    // The failure comes during preparation, before any file on the target has been replaced.
    EXPECT_EQ(outcome.run.kind, updaterlib::TaskKind::Preparation);
    EXPECT_EQ(outcome.run.code, updaterlib::UpdaterResult::DownloadFailed);
    EXPECT_TRUE(outcome.databaseWritten);
    EXPECT_EQ(TargetRecord("navigator", "7.1"), "4/1");
    EXPECT_EQ(ReadFile(OnTarget("Quendel.bin")), "program 7.1");
    EXPECT_EQ(ReadFile(OnTarget("defs/defaults.cfg")), "defaults");
    ExpectRecordMatchesFiles();
}

TEST_P(LifeCycleTest, AnUpgradeReplacesTheOldVersionOnceTheNewOneIsThere)
{
    ASSERT_TRUE(session->RunSelection({{Id("navigator", "7.1"), PackageOrder::Install}}).Succeeded());
    SitePackage newer = application;
    newer.version = "7.2";
    // 7.2 drops defs/defaults.cfg and adds skins/day.skin, so the old file must disappear along
    // with the old version.
    newer.files = {{"Quendel.bin", "program 7.2"}, {"skins/day.skin", "skin"}};
    site.Publish({newer, prague}, {{"apps", ""}, {"maps", ""}});
    ASSERT_EQ(session->RunSynchronize().code, UpdaterResult::Ok);

    ASSERT_TRUE(session->RunSelection({{Id("navigator", "7.2"), PackageOrder::Install}}).Succeeded());
    EXPECT_EQ(TargetRecord("navigator", "7.2"), "4/1");
    // The old version was outdated by the catalogue and has gone entirely.
    EXPECT_EQ(TargetRecord("navigator", "7.1"), "gone");
    // Only 7.2's files remain on the target.
    EXPECT_EQ(FilesOnTarget(), (std::vector<std::string>{"Quendel.bin", "skins/day.skin"}));
    EXPECT_EQ(ReadFile(OnTarget("Quendel.bin")), "program 7.2");
    ExpectRecordMatchesFiles();
}

TEST_P(LifeCycleTest, AnUpgradeThatRunsOutOfSpaceKeepsTheOldVersion)
{
    ASSERT_TRUE(session->RunSelection({{Id("navigator", "7.1"), PackageOrder::Install}}).Succeeded());
    std::optional<wizardtest::ScopedEnv> room;
    if (Kind() == TargetKind::Device) {
        // The device's storage has room for the database but not for the new
        // program; it is measured when the device is connected.
        room.emplace("QND_DEVICE_ROOM_BYTES", "250000");
        session = MakeSession();
        ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened);
    }
    SitePackage newer = application;
    newer.version = "7.2";
    // A 300000-byte program, too big for the room left on the device or on the filled card.
    newer.files = {{"defs/defaults.cfg", "defaults 7.2"}, {"Quendel.bin", std::string(300000, 'p')}};
    site.Publish({newer, prague}, {{"apps", ""}, {"maps", ""}});
    ASSERT_EQ(session->RunSynchronize().code, UpdaterResult::Ok);

    // The skips come after the new catalogue has been synchronised, and only the device and the
    // exFAT card go on.
    if (Kind() == TargetKind::Card) {
        GTEST_SKIP() << "a card folder on the PC's disk does not fill up; the exFAT card runs this";
    } else if (IsRealCard(Kind())) {
        if (Kind() == TargetKind::Fat32Card)
            GTEST_SKIP() << "fusefat answers a full card with EACCES, not ENOSPC; the exFAT card runs this";
        // A real card: all but room for the database is taken, so the new
        // program cannot be written beside the old one.
        testsupport::FillLeaving(CardFolder() + "/filler.bin", 250000);
    }
    const auto outcome = session->RunSelection({{Id("navigator", "7.2"), PackageOrder::Install}});
    SessionTaskResult run = outcome.run;
    // The result names what did not fit, so that the user is told.
    EXPECT_EQ(run.detail.package, "navigator 7.2");
    EXPECT_EQ(run.detail.file, "Quendel.bin");
    EXPECT_EQ(run.detail.systemError, static_cast<int32_t>(platform::kErrorDiskFull));
    // The detail fields are checked on their own and then cleared, so the comparison below covers
    // kind, code and cause only.
    run.detail = {};
    SessionTaskResult expected{updaterlib::TaskKind::Processing, updaterlib::UpdaterResult::NoSpace, ""};
    // Only a card run carries a cause, and it names the file that did not fit.
    expected.cause = OnCard() ? "CARD_FAIL_NO_SPACE: Quendel.bin" : "";
    EXPECT_EQ(run, expected);
    EXPECT_TRUE(outcome.databaseWritten);

    EXPECT_EQ(TargetRecord("navigator", "7.1"), "4/1");
    EXPECT_EQ(TargetRecord("navigator", "7.2"), "3/4") << "prepared, still asked for";
    EXPECT_EQ(ReadFile(OnTarget("Quendel.bin")), "program 7.1");
    EXPECT_EQ(ReadFile(OnTarget("defs/defaults.cfg")), "defaults");
    if (Kind() == TargetKind::Card)
        std::filesystem::remove(OnTarget("Quendel.bin.qnd-new"));
    ExpectRecordMatchesFiles();

    // With room again, the prepared download is used: nothing is fetched twice.
    if (room) {
        room.reset();
        session = MakeSession();
        ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened);
    }
    if (IsRealCard(Kind()))
        std::filesystem::remove(CardFolder() + "/filler.bin");
    // The number of file requests before the run must not grow, because the prepared 7.2 download
    // is reused.
    const size_t fetched = site.FileRequests().size();
    ASSERT_TRUE(session->RunSelection({{Id("navigator", "7.2"), PackageOrder::Install}}).Succeeded());
    EXPECT_EQ(site.FileRequests().size(), fetched);
    EXPECT_EQ(ReadFile(OnTarget("defs/defaults.cfg")), "defaults 7.2");
    ExpectRecordMatchesFiles();
}

TEST_P(LifeCycleTest, AStopBetweenTwoPackagesKeepsTheFirstInstalled)
{
    // The stop comes when the navigator is on the target and the map is under way.
    const std::shared_ptr<updaterlib::UpdaterService> service = session->Service();
    // The second argument ties the cancel to prague's install progress, not to the navigator's.
    listener.OnNextInstallProgress([service] { service->Cancel(); }, "prague");
    const auto outcome = session->RunSelection(
        {{Id("navigator", "7.1"), PackageOrder::Install}, {Id("prague", "1"), PackageOrder::Install}});
    EXPECT_EQ(outcome.run, (SessionTaskResult{updaterlib::TaskKind::Processing,
                                              updaterlib::UpdaterResult::Cancelled, ""}));
    EXPECT_TRUE(outcome.databaseWritten);
    EXPECT_EQ(TargetRecord("navigator", "7.1"), "4/1");
    EXPECT_EQ(TargetRecord("prague", "1"), "3/4") << "prepared and still asked for, not on the target";
    ExpectRecordMatchesFiles();

    // Both show where they belong, and the next run finishes the work
    // without downloading again.
    const size_t fetched = site.FileRequests().size();
    // Only prague is selected, since the navigator is already installed.
    ASSERT_TRUE(session->RunSelection({{Id("prague", "1"), PackageOrder::Install}}).Succeeded());
    EXPECT_EQ(site.FileRequests().size(), fetched);
    EXPECT_EQ(TargetRecord("prague", "1"), "4/1");
    ExpectRecordMatchesFiles();
}

TEST_P(LifeCycleTest, AStopInTheMiddleOfACopyTakesThePartialFileBack)
{
    SitePackage big = prague;
    // 6 << 20 is 6291456 bytes, so the copy spans many blocks after the first one.
    big.files = {{"prague.map", std::string(6 << 20, 'm')}};
    site.Publish({application, big}, {{"apps", ""}, {"maps", ""}});
    ASSERT_EQ(session->RunSynchronize().code, UpdaterResult::Ok);
    ASSERT_TRUE(session->RunSelection({{Id("navigator", "7.1"), PackageOrder::Install}}).Succeeded());

    // Stopped at the map's first block: the copy ends at one of the next
    // blocks, not after the whole file. The copy waits here until the stop
    // has reached the engine's thread.
    const std::shared_ptr<updaterlib::UpdaterService> service = session->Service();
    listener.OnNextInstallProgress([service] {
        service->Cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    // The map is big enough that, once the first block is stopped, the copy ends well before the
    // whole file has been written.
    const auto outcome = session->RunSelection({{Id("prague", "1"), PackageOrder::Install}});
    EXPECT_EQ(outcome.run, (SessionTaskResult{updaterlib::TaskKind::Processing,
                                              updaterlib::UpdaterResult::Cancelled, ""}));
    EXPECT_TRUE(outcome.databaseWritten);
    EXPECT_EQ(TargetRecord("prague", "1"), "3/4");
    // Neither the finished name nor the partial ".qnd-new" copy may remain after the stop.
    EXPECT_FALSE(OnTargetExists("maps/prague.map"));
    EXPECT_FALSE(OnTargetExists("maps/prague.map.qnd-new"));
    EXPECT_EQ(TargetRecord("navigator", "7.1"), "4/1");
    ExpectRecordMatchesFiles();
}

TEST_P(LifeCycleTest, AFailedPreparationShowsItsPackagesToInstallStillTicked)
{
    // A third package in the maps group; the server will answer its only file with 500.
    const SitePackage broken{"voice", "1", "voice", {"maps"}, {{"voice.bin", "words"}}, 0, "voices"};
    site.Publish({application, prague, broken}, {{"apps", ""}, {"maps", ""}});
    site.server.AddFixed(site.FilePath(broken, "voice.bin"), 500, "broken");
    ASSERT_EQ(session->RunSynchronize().code, UpdaterResult::Ok);

    // The navigator gets PackageOrder::None and stays as installed, while prague and voice are
    // ordered.
    const auto outcome = session->RunSelection({{Id("prague", "1"), PackageOrder::Install},
                                                {Id("voice", "1"), PackageOrder::Install},
                                                {Id("navigator", "7.1"), PackageOrder::None}});
    EXPECT_EQ(outcome.run.code, updaterlib::UpdaterResult::DownloadFailed);
    // Not on the target: in the install list with their order, none in the uninstall list.
    EXPECT_EQ(TargetRecord("prague", "1"), "3/4");
    // prague, whose download succeeded, and voice, whose download failed, end with different
    // statuses but the same order value.
    EXPECT_EQ(TargetRecord("voice", "1"), "1/4");
    // For every group, and for the group model, the models with second argument 1 must be empty.
    // The model with 0 for maps must hold both packages.
    for (const auto& group : Query(LocalDatabase(), "SELECT id, name FROM qnd_groups")) {
        EXPECT_EQ(session->Service()->CreatePackageModel(std::stoi(group[0]), 1)->GetRowCount(), 0)
            << group[1];
        EXPECT_EQ(session->Service()->CreateGroupModel(-1, 1)->GetRowCount(), 0);
    }
    const auto maps = session->Service()->CreatePackageModel(
        std::stoi(Query(LocalDatabase(), "SELECT id FROM qnd_groups WHERE name='maps'")[0][0]), 0);
    EXPECT_EQ(maps->GetRowCount(), 2) << "prague and voice are still to install";
    ExpectRecordMatchesFiles();
}

TEST_P(LifeCycleTest, ACatalogueCannotReachTheInstallersOwnFiles)
{
    // The installer's own settings file in the data folder points at the test site.
    testsupport::WriteFile(data / "quendel-cli.ini", "[Updater]\nPackagesUrl=" + site.Url() + "\n");
    const SitePackage hostile{
        "settings", "1", "map", {"maps"}, {{"quendel-cli.ini", "[Updater]\nPackagesUrl=x\n"}}, 0, ""};
    site.Publish({application, hostile}, {{"apps", ""}, {"maps", ""}});
    ASSERT_EQ(session->RunSynchronize().code, UpdaterResult::Ok);
    ASSERT_TRUE(session->RunSelection({{Id("settings", "1"), PackageOrder::Install}}).Succeeded());
    // The data folder's copy is untouched; the package's file lands only in the application folder
    // on the target.
    EXPECT_EQ(ReadFile(data / "quendel-cli.ini"), "[Updater]\nPackagesUrl=" + site.Url() + "\n");
    EXPECT_EQ(ReadFile(OnTarget("quendel-cli.ini")), "[Updater]\nPackagesUrl=x\n");
}

TEST_P(LifeCycleTest, AWebPageInsteadOfTheCatalogueChangesNothing)
{
    ASSERT_TRUE(session->RunSelection({{Id("navigator", "7.1"), PackageOrder::Install}}).Succeeded());
    const std::vector<std::string> installed = FilesOnTarget();
    // The site's root now answers with an HTML page, so the catalogue cannot be parsed.
    site.server.AddFixed("/", 200, "<html><body><h1>Sign in to the hotel Wi-Fi</h1></body></html>");
    EXPECT_EQ(session->RunSynchronize().code, UpdaterResult::ParseFailed);
    ASSERT_TRUE(
        session->CompleteRun({TaskKind::Synchronization, UpdaterResult::ParseFailed, ""}).databaseWritten);
    EXPECT_EQ(FilesOnTarget(), installed);
    EXPECT_EQ(TargetRecord("navigator", "7.1"), "4/1");
    EXPECT_EQ(TargetRecord("prague", "1"), "1/1");
}

TEST_P(LifeCycleTest, AGroupNamedTwiceStillSynchronises)
{
    SitePackage twice = prague;
    // Naming the same group twice for one package must not make synchronising or installing fail.
    twice.groups = {"maps", "maps"};
    site.Publish({application, twice}, {{"apps", ""}, {"maps", ""}});
    EXPECT_EQ(session->RunSynchronize().code, UpdaterResult::Ok);
    EXPECT_TRUE(session->RunSelection({{Id("prague", "1"), PackageOrder::Install}}).Succeeded());
}

TEST_P(LifeCycleTest, ASecondInstallerOnTheSameTargetChangesNothing)
{
    const std::string before = ReadFile(OnTarget("packages"));
    auto second = MakeSession();
    // The fixture's session already holds the lock, so a second session in the same process is
    // refused, and LockHolder names this process.
    EXPECT_EQ(second->Open(), InstallSession::OpenResult::TargetInUse);
    EXPECT_NE(second->LockHolder().find("process " + std::to_string(getpid())), std::string::npos)
        << second->LockHolder();
    EXPECT_FALSE(second->IsOpen());
    // A refused Open leaves the target's database unchanged.
    EXPECT_EQ(ReadFile(OnTarget("packages")), before);

    // Once the first has closed, the target is free again.
    session.reset();
    // Open can be tried again on the same object once the lock is free.
    EXPECT_EQ(second->Open(), InstallSession::OpenResult::Opened);
    second.reset();
    // Dropping the last session removes the lock file.
    EXPECT_FALSE(OnTargetExists("packages.lock"));
}

TEST_P(LifeCycleTest, ALockLeftByAnEndedInstallerIsTakenOver)
{
    session.reset();
    // A process of this host that has ended: the lowest free number above ours is not certain, so
    // take one that cannot run (beyond the system's limit).
    char host[256] = {};
    // Passing sizeof host - 1 keeps the final zero byte of the zero-filled buffer, so the name
    // stays terminated even if it is cut short.
    gethostname(host, sizeof host - 1);
    // The lock file as written here has the host name on one line and the process number on the
    // next.
    testsupport::WriteFile(OnTarget("packages.lock"), std::string(host) + "\n2147483647\n");
    session = MakeSession();
    // The lock names this host and a process that cannot exist, so it is taken over.
    EXPECT_EQ(session->Open(), InstallSession::OpenResult::Opened);

    // Another host's lock is honoured.
    session.reset();
    // A process on another host cannot be checked, so that lock holds, and LockHolder formats it
    // as "host, process N".
    testsupport::WriteFile(OnTarget("packages.lock"), "elsewhere\n42\n");
    session = MakeSession();
    EXPECT_EQ(session->Open(), InstallSession::OpenResult::TargetInUse);
    EXPECT_EQ(session->LockHolder(), "elsewhere, process 42");
}

TEST_P(LifeCycleTest, APathThatIsNotUtf8IsRefused)
{
    if (Kind() == TargetKind::Device)
        GTEST_SKIP() << "device paths are made by the program";
    session.reset();
    const auto names = [this] {
        // Collects the names directly in the card's root, so that any folder made by Open would
        // show up as a new name.
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(CardFolder()))
            found.insert(entry.path().filename().string());
        return found;
    };
    const std::set<std::string> before = names();
    ASSERT_EQ(before.count("Trevandor Car Navigation"), 1u);
    wizard::InstallSessionOptions options = Options();
    // The bytes 0xFF and 0xFE never occur in UTF-8, which makes the install path invalid.
    options.installPath = CardFolder() + "/Navigation\xff\xfe";
    InstallSession invalid(&settings, &language, ui, &listener, options);
    // Open must refuse with InvalidPath before it makes any folder.
    EXPECT_EQ(invalid.Open(), InstallSession::OpenResult::InvalidPath);
    // Nothing was made, neither under that name nor under one with replacement characters.
    EXPECT_EQ(names(), before);
}

} // namespace
