/*
 * Runs whole updater transactions against a local package site: synchronising the catalogue,
 * preparing (downloading and checking) packages, processing (installing) them, and cancelling or
 * failing along the way. TransactionFixture supplies the rig, the site, and helpers that issue a
 * command and wait for its answer; Record reports a package's stored record, or "gone". Each
 * command moves the service from Idle to its own state and back, so the tests check the last
 * logged state change, the stored state, and the package records after each step. Refusals arrive
 * as Busy answers without stopping the work already running.
 */
#include "libs/common/file/FileSystem.h"
#include "platform/Ticks.h"
#include "support/CaptureSink.h"
#include "support/engine/PackageSite.h"
#include "support/engine/ServiceTestSupport.h"
#include "support/engine/TransactionFixture.h"
#include "updaterlib/EngineRecords.h"
#include "updaterlib/GroupModel.h"
#include "updaterlib/PackageDatabase.h"
#include "updaterlib/PackageModel.h"
#include "updaterlib/PackageTask.h"
#include "updaterlib/PackageTransactionFactory.h"

#include <atomic>
#include <gtest/gtest.h>

namespace {

using namespace updatertest;
using updaterlib::UpdaterService;
using Done = ServiceEventLog::Done;
using StateChange = ServiceEventLog::StateChange;
using SitePackage = PackageSite::Package;

// 1024 * 1024 = 1048576 bytes; package sizes in the catalogue are given in these units.
constexpr uint32_t kMegabyte = 1024 * 1024;

using TransactionTest = TransactionFixture;
using updaterlib::PackageOrder;
using updaterlib::TaskKind;
using updaterlib::UpdaterResult;
using State = updaterlib::UpdaterState;

TEST_F(TransactionTest, SynchronizePrepareProcessAndUninstall)
{
    const SitePackage navigator{"navigator", "7.1", "app", {"apps"}, {{"Quendel.bin", "the program"}},
                                0,           "bin"};
    const SitePackage prague{
        "prague", "1", "map", {"maps"}, {{"prague.map", "streets"}, {"prague.poi", "pois"}}, 0, "maps"};
    site.Publish({navigator, prague}, {{"apps", ""}, {"maps", ""}});

    ASSERT_EQ(Synchronize(), (Done{TaskKind::Synchronization, UpdaterResult::Ok, "", 0}));
    // The group id is read straight from the database so that the package model of the apps group
    // can be asked for.
    const int appGroup =
        std::stoi(Query(rig->DatabasePath(), "SELECT id FROM qnd_groups WHERE name='apps'")[0][0]);
    // The group list with parent -1 holds both published groups, and the apps group holds one
    // package.
    EXPECT_EQ(rig->service->CreateGroupModel(-1, UpdaterService::kVariantInstall)->GetRowCount(), 2);
    EXPECT_EQ(rig->service->CreatePackageModel(appGroup, UpdaterService::kVariantInstall)->GetRowCount(), 1);

    // Preparing downloads and checks, and installs nothing.
    const Done prepared = Prepare(
        {{Id("navigator", "7.1"), PackageOrder::Install}, {Id("prague", "1"), PackageOrder::Install}});
    EXPECT_EQ(prepared, (Done{TaskKind::Preparation, UpdaterResult::Ok, "", 0}));
    // The fixture's hook is counted once per preparation that gets as far as a transaction.
    EXPECT_EQ(hookCalls, 1);
    // A prepared file waits beside its target with a trailing ~, and the target itself is not
    // written yet.
    EXPECT_EQ(testsupport::ReadFile(Data("maps/prague.map~")), "streets");
    EXPECT_FALSE(Exists("maps/prague.map"));
    // After preparation the record's first number is the prepared status, the same status 3 that
    // the NoTaskFactory test writes by hand.
    EXPECT_EQ(Record("prague", "1"), "3/4");
    // Prepared is not yet on the target: still in the install list.
    EXPECT_EQ(rig->service->CreatePackageModel(appGroup, UpdaterService::kVariantInstall)->GetRowCount(), 1);
    // Nothing in the apps group is installed yet, so the uninstall list is empty.
    EXPECT_EQ(rig->service->CreatePackageModel(appGroup, UpdaterService::kVariantUninstall)->GetRowCount(),
              0);
    EXPECT_FALSE(rig->log->ProgressOf(updaterlib::kProgressCheck).empty());
    EXPECT_EQ(rig->log->ProgressOf(updaterlib::kProgressPrepare).size(), 1u);

    // Processing installs what was prepared.
    EXPECT_EQ(Process(), (Done{TaskKind::Processing, UpdaterResult::Ok, "", 0}));
    EXPECT_EQ(testsupport::ReadFile(Data("maps/prague.map")), "streets");
    EXPECT_EQ(testsupport::ReadFile(Data("bin/Quendel.bin")), "the program");
    EXPECT_FALSE(Exists("maps/prague.map~"));
    EXPECT_EQ(Record("prague", "1"), "4/1");
    EXPECT_EQ(Record("navigator", "7.1"), "4/1");
    // Installing the app package also stores its version in app_info.
    EXPECT_EQ(Query(rig->DatabasePath(), "SELECT version FROM app_info"), (Rows{{"7.1"}}));
    std::vector<std::pair<uint64_t, uint64_t>> installs;
    for (const auto& install : rig->log->ProgressOf(updaterlib::kProgressInstall))
        installs.emplace_back(install.done, install.total);
    // Install progress counts files across all packages: navigator's one and prague's two make a
    // total of 3, reported after each file.
    EXPECT_EQ(installs, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 3}, {2, 3}, {3, 3}}));

    // Uninstalling: the preparation deletes, and processing finds nothing more to do.
    EXPECT_EQ(Prepare({{Id("prague", "1"), PackageOrder::Delete}}),
              (Done{TaskKind::Preparation, UpdaterResult::Ok, "", 0}));
    EXPECT_FALSE(Exists("maps/prague.map"));
    EXPECT_FALSE(Exists("maps/prague.poi"));
    EXPECT_TRUE(Exists("bin/Quendel.bin"));
    // The deletion is done by the preparation itself, so the record is already back to not
    // installed before Process runs.
    EXPECT_EQ(Record("prague", "1"), "1/1");
    // Removal progress counts files, and names the next one still to go.
    std::vector<std::string> removals;
    for (const auto& removal : rig->log->ProgressOf(updaterlib::kProgressRemove))
        removals.push_back(std::to_string(removal.done) + "/" + std::to_string(removal.total) + " "
                           + removal.text);
    // prague has two files: after the first goes, the text names prague.poi as next; after the
    // second, nothing is named.
    EXPECT_EQ(removals, (std::vector<std::string>{"1/2 prague.poi", "2/2 "}));
    EXPECT_EQ(Process(), (Done{TaskKind::Processing, UpdaterResult::Ok, "", 0}));

    // Each of the five commands shows up as two changes, Idle to its own state and back, after the
    // first change from Constructed to Idle.
    EXPECT_EQ(rig->log->States(), (std::vector<StateChange>{{State::Idle, State::Constructed},
                                                            {State::Synchronizing, State::Idle},
                                                            {State::Idle, State::Synchronizing},
                                                            {State::Preparing, State::Idle},
                                                            {State::Idle, State::Preparing},
                                                            {State::Processing, State::Idle},
                                                            {State::Idle, State::Processing},
                                                            {State::Preparing, State::Idle},
                                                            {State::Idle, State::Preparing},
                                                            {State::Processing, State::Idle},
                                                            {State::Idle, State::Processing}}));
    EXPECT_EQ(rig->StoredState(), "0");
}

// While a preparation runs, the other commands are refused at once and it
// goes on; cancelling it ends it with 22, and the quiet progress kinds stay
// quiet until the next transaction.
TEST_F(TransactionTest, CommandsWhilePreparingAndItsCancellation)
{
    testsupport::LocalHttpServer::Body held;
    // A body of 2048 bytes that the server holds back until OpenGate, so the download, and with it
    // the preparation, stays in progress.
    held.size = 2048;
    held.held = true;
    site.server.AddBody("/held.bin", held);
    const std::string content = testsupport::PatternBytes(0, 2048);
    const std::string catalogue = CatalogueXml(
        {[&] {
            // The catalogue gives the package the same 2048 bytes, and the file's checksum is
            // computed from the pattern the server will send.
            CataloguePackageText package = CataloguePackage("berlin", "1", "map", {"maps"}, 2048);
            package.files.push_back({"berlin.map", Md5Text(content), site.server.Url("/held.bin"), "maps"});
            return package;
        }()},
        {{"maps", ""}});
    site.server.AddFixed("/", 200, catalogue, "text/xml");
    ASSERT_EQ(Synchronize().code, UpdaterResult::Ok);

    rig->service->PreparePackages({{Id("berlin", "1"), PackageOrder::Install}});
    // Two requests, the catalogue and the held file, show that the preparation has reached its
    // download.
    ASSERT_TRUE(site.server.WaitForRequests(2));
    // While preparing, the stored state is "2".
    EXPECT_EQ(rig->StoredState(), "2");

    // The refused commands answer on the caller's thread before returning, so the log can be read
    // right away without waiting.
    const size_t before = rig->log->TaskDone().size();
    const uint32_t caller = platform::CurrentThreadId();
    rig->service->Synchronize();
    rig->service->StartProcessing();
    rig->service->PreparePackages({{Id("berlin", "1"), PackageOrder::Install}});
    const auto answers = rig->log->TaskDone();
    ASSERT_EQ(answers.size(), before + 3);
    EXPECT_EQ(answers[before], (Done{TaskKind::Synchronization, UpdaterResult::Busy, "", 0}));
    EXPECT_EQ(answers[before + 1], (Done{TaskKind::Processing, UpdaterResult::Busy, "", 0}));
    EXPECT_EQ(answers[before + 2], (Done{TaskKind::Processing, UpdaterResult::Busy, "", 0}));
    EXPECT_EQ(answers[before].thread, caller);
    // Two prepare events: one from the running preparation and one from the refused second
    // PreparePackages.
    EXPECT_EQ(rig->log->ProgressOf(updaterlib::kProgressPrepare).size(), 2u);

    // Await runs the calls and waits for the preparation's answer; the second Cancel adds no
    // second cancel event.
    const Done cancelled = Await([this] {
        rig->service->Cancel();
        rig->service->Cancel();
    });
    EXPECT_EQ(cancelled, (Done{TaskKind::Preparation, UpdaterResult::Cancelled, "cancelled", 0}));
    EXPECT_EQ(rig->log->ProgressOf(updaterlib::kProgressCancel).size(), 1u);
    EXPECT_EQ(rig->log->States().back(), (StateChange{State::Idle, State::Preparing}));
    // The cancelled package is not left with the prepared record.
    EXPECT_NE(Record("berlin", "1"), "3/4");

    const size_t syncSteps = rig->log->ProgressOf(updaterlib::kProgressSync).size();
    EXPECT_EQ(Synchronize(), (Done{TaskKind::Synchronization, UpdaterResult::Ok, "", 0}));
    // The following synchronisation succeeds but adds no sync progress events.
    EXPECT_EQ(rig->log->ProgressOf(updaterlib::kProgressSync).size(), syncSteps);
    // Releasing the held request lets the server finish it before the fixture shuts down.
    site.server.OpenGate();
}

TEST_F(TransactionTest, PreparingOnlyPreparedPackagesStartsNoTransaction)
{
    site.Publish({{"prague", "1", "map", {"maps"}, {{"prague.map", "streets"}}, 0, ""}}, {{"maps", ""}});
    ASSERT_EQ(Synchronize().code, UpdaterResult::Ok);
    ASSERT_EQ(Prepare({{Id("prague", "1"), PackageOrder::Install}}),
              (Done{TaskKind::Preparation, UpdaterResult::Ok, "", 0}));
    // Counts taken after the first preparation, to show the second adds nothing.
    const size_t requests = site.FileRequests().size();
    const size_t downloads = rig->log->ProgressOf(updaterlib::kProgressDownload).size();

    EXPECT_EQ(Prepare({{Id("prague", "1"), PackageOrder::Install}}),
              (Done{TaskKind::Preparation, UpdaterResult::Ok, "", 0}));
    // A package that is already prepared needs no work, so no transaction is created, nothing is
    // downloaded again and the hook is not called a second time.
    EXPECT_EQ(rig->service->CurrentTransaction(), nullptr);
    EXPECT_EQ(site.FileRequests().size(), requests);
    EXPECT_EQ(rig->log->ProgressOf(updaterlib::kProgressDownload).size(), downloads);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(Record("prague", "1"), "3/4");
}

// Version 1 (100 MB by the catalogue) is installed; preparing version 2 (300
// MB) deletes version 1 and so needs 200 MB more in the data directory.
TEST_F(TransactionTest, FreeSpaceForTheNetGrowth)
{
    // One run per free-space answer, each on a freshly restarted rig.
    struct Case
    {
        int64_t free;
        Done expected;
    };
    // Version 1 is 100 MB and version 2 is 300 MB, so the net growth is 300 - 100 = 200 MB: one
    // byte less is refused, exactly 200 MB is enough, and -1 is accepted as well.
    const Case cases[] = {
        {200 * int64_t(kMegabyte) - 1,
         {TaskKind::Preparation, UpdaterResult::NoSpace, "not enough free space", 0}},
        {200 * int64_t(kMegabyte), {TaskKind::Preparation, UpdaterResult::Ok, "", 0}},
        {-1, {TaskKind::Preparation, UpdaterResult::Ok, "", 0}},
    };
    for (const Case& test : cases) {
        Restart();
        const SitePackage first{"prague",        "1", "map", {"maps"}, {{"prague.map", "old streets"}},
                                100 * kMegabyte, ""};
        const SitePackage second{"prague",        "2", "map", {"maps"}, {{"prague.map", "new streets"}},
                                 300 * kMegabyte, ""};
        site.Publish({first}, {{"maps", ""}});
        Install({{"prague", "1"}});
        site.Publish({second}, {{"maps", ""}});
        ASSERT_EQ(Synchronize().code, UpdaterResult::Ok);
        std::vector<std::string> asked;
        // The free-space query is replaced so that the test chooses the answer and records which
        // path was asked about.
        rig->service->SetFreeSpaceQuery([&asked, &test](std::string_view path) {
            asked.emplace_back(path);
            return test.free;
        });
        const size_t requests = site.FileRequests().size();
        hookCalls = 0;

        EXPECT_EQ(Prepare({{Id("prague", "2"), PackageOrder::Install}}), test.expected) << test.free;
        // Only the data root is asked about, once per preparation.
        EXPECT_EQ(asked, std::vector<std::string>{rig->DataRoot()});
        const bool refused = test.expected.code == UpdaterResult::NoSpace;
        EXPECT_EQ(hookCalls, refused ? 0 : 1);
        // A refused preparation neither calls the hook nor downloads the single file; an accepted
        // one does both.
        EXPECT_EQ(site.FileRequests().size(), requests + (refused ? 0 : 1)) << test.free;
        // The installed version stays until processing puts its successor in place.
        EXPECT_TRUE(Exists("prague.map")) << test.free;
        EXPECT_EQ(Record("prague", "1"), "4/1") << test.free;
    }
}

// The older version stays while the newer one is downloaded and checked, and
// goes once the newer one is in place.
TEST_F(TransactionTest, NewerVersionReplacesTheOlderOnceInPlace)
{
    const SitePackage first{"prague", "1", "map", {"maps"}, {{"prague.map", "old streets"}}, 0, "maps"};
    const SitePackage second{"prague", "2", "map", {"maps"}, {{"prague.map", "new streets"}}, 0, "maps"};
    site.Publish({first}, {{"maps", ""}});
    Install({{"prague", "1"}});
    site.Publish({second}, {{"maps", ""}});
    ASSERT_EQ(Synchronize().code, UpdaterResult::Ok);

    // -1 until the download handler runs; then 1 if version 1's file was still present at that
    // moment, otherwise 0.
    std::atomic<int> oldPresentAtDownload{-1};
    const std::string oldFile = Data("maps/prague.map");
    // The file request for version 2 is served by a handler that looks at the disk first.
    site.server.AddHandler(
        site.FilePath(second, "prague.map"),
        [&oldPresentAtDownload, oldFile](const httplib::Request&, httplib::Response& response) {
            oldPresentAtDownload = common::file::FileExists(oldFile) ? 1 : 0;
            response.set_content("new streets", "application/octet-stream");
        });
    EXPECT_EQ(Prepare({{Id("prague", "2"), PackageOrder::Install}}),
              (Done{TaskKind::Preparation, UpdaterResult::Ok, "", 0}));
    EXPECT_EQ(oldPresentAtDownload, 1);
    EXPECT_EQ(Record("prague", "1"), "4/1");
    EXPECT_EQ(testsupport::ReadFile(oldFile), "old streets");
    // After preparation both records exist: version 1 installed, version 2 prepared.
    EXPECT_EQ(Record("prague", "2"), "3/4");
    EXPECT_EQ(Process(), (Done{TaskKind::Processing, UpdaterResult::Ok, "", 0}));
    EXPECT_EQ(testsupport::ReadFile(oldFile), "new streets");
    // Version 1 is outdated, so its record goes with it.
    EXPECT_EQ(Record("prague", "1"), "gone");
    EXPECT_EQ(Record("prague", "2"), "4/1");
}

// Cancelling while the prepared packages are being installed: one
// cancellation event however often it is asked for, result Cancelled, state Idle. The
// packages stay prepared and asked for, and processing again installs them
// from their downloads.
TEST_F(TransactionTest, CancelDuringProcessing)
{
    // Two packages of two files each, so there is more than one install step at which the cancel
    // can land.
    site.Publish({{"prague", "1", "map", {"maps"}, {{"a.map", "a"}, {"b.map", "b"}}, 0, ""},
                  {"brno", "1", "map", {"maps"}, {{"c.map", "c"}, {"d.map", "d"}}, 0, ""}},
                 {{"maps", ""}});
    ASSERT_EQ(Synchronize().code, UpdaterResult::Ok);
    ASSERT_EQ(Prepare({{Id("prague", "1"), PackageOrder::Install}, {Id("brno", "1"), PackageOrder::Install}}),
              (Done{TaskKind::Preparation, UpdaterResult::Ok, "", 0}));

    // Captures the service's info messages only from here on, so the transaction log of this
    // processing is all it holds.
    testsupport::CaptureSink sink("UpdaterService", common::debug::LogInfo);
    std::atomic<bool> cancelled{false};
    UpdaterService* service = rig->service.get();
    rig->log->OnProgress([&cancelled, service](const ServiceEventLog::Progress& progress) {
        // The cancel is sent from inside the first install progress event; exchange makes sure
        // this happens only once, even though later install events call the same callback.
        if (progress.kind == updaterlib::kProgressInstall && !cancelled.exchange(true)) {
            service->Cancel();
            service->Cancel();
        }
    });
    EXPECT_EQ(Process(), (Done{TaskKind::Processing, UpdaterResult::Cancelled, "", 0}));
    rig->log->OnProgress(nullptr);
    EXPECT_TRUE(cancelled);
    const auto messages = sink.Messages("UpdaterService", common::debug::LogInfo);
    ASSERT_EQ(messages.size(), 2u);
    // Where the cancel lands decides which of the two result numbers is logged, so either is
    // accepted.
    EXPECT_TRUE(messages[0] == "Updater transaction result: 1"
                || messages[0] == "Updater transaction result: 2")
        << messages[0];
    EXPECT_EQ(messages[1], "Transaction canceled by user.");
    EXPECT_EQ(rig->log->ProgressOf(updaterlib::kProgressCancel).size(), 1u);
    EXPECT_EQ(rig->log->States().back(), (StateChange{State::Idle, State::Processing}));
    EXPECT_EQ(rig->StoredState(), "0");

    // Both packages are still prepared and a.map has not been installed, so the installation that
    // was under way was rolled back.
    EXPECT_EQ(Record("prague", "1"), "3/4");
    EXPECT_EQ(Record("brno", "1"), "3/4");
    EXPECT_FALSE(Exists("a.map"));
    const size_t fetched = site.FileRequests().size();
    EXPECT_EQ(Process(), (Done{TaskKind::Processing, UpdaterResult::Ok, "", 0}));
    EXPECT_EQ(Record("prague", "1"), "4/1");
    EXPECT_EQ(Record("brno", "1"), "4/1");
    // The second processing installs from the files downloaded before and asks the site for
    // nothing.
    EXPECT_EQ(site.FileRequests().size(), fetched);
}

// While the prepared packages are installed: processing again is ignored,
// the other commands are refused, and the processing goes on.
TEST_F(TransactionTest, CommandsWhileProcessing)
{
    site.Publish({{"prague", "1", "map", {"maps"}, {{"a.map", "a"}, {"b.map", "b"}}, 0, ""}}, {{"maps", ""}});
    ASSERT_EQ(Synchronize().code, UpdaterResult::Ok);
    ASSERT_EQ(Prepare({{Id("prague", "1"), PackageOrder::Install}}),
              (Done{TaskKind::Preparation, UpdaterResult::Ok, "", 0}));
    const size_t before = rig->log->TaskDone().size();
    const size_t preparations = rig->log->ProgressOf(updaterlib::kProgressPrepare).size();

    std::atomic<bool> asked{false};
    UpdaterService* service = rig->service.get();
    const int id = Id("prague", "1");
    // From inside the first install event, the callback sends all three other commands while
    // processing runs.
    rig->log->OnProgress([&asked, service, id](const ServiceEventLog::Progress& progress) {
        if (progress.kind == updaterlib::kProgressInstall && !asked.exchange(true)) {
            service->StartProcessing();
            service->PreparePackages({{id, PackageOrder::Delete}});
            service->Synchronize();
        }
    });
    rig->service->StartProcessing();
    // Three new answers are expected: the two refusals and the processing result; the repeated
    // StartProcessing adds none.
    ASSERT_TRUE(rig->log->WaitTaskDone(before + 3));
    rig->log->OnProgress(nullptr);
    EXPECT_TRUE(asked);
    const auto answers = rig->log->TaskDone();
    // The refused Delete order is answered as a Processing task, then Synchronize is refused, then
    // processing ends Ok.
    EXPECT_EQ(std::vector<Done>(answers.begin() + static_cast<std::ptrdiff_t>(before), answers.end()),
              (std::vector<Done>{{TaskKind::Processing, UpdaterResult::Busy, "", 0},
                                 {TaskKind::Synchronization, UpdaterResult::Busy, "", 0},
                                 {TaskKind::Processing, UpdaterResult::Ok, "", 0}}));
    // The refused PreparePackages still adds one prepare progress event.
    EXPECT_EQ(rig->log->ProgressOf(updaterlib::kProgressPrepare).size(), preparations + 1);
    EXPECT_EQ(rig->log->States().back(), (StateChange{State::Idle, State::Processing}));
    // The delete order was refused, so the package ends installed.
    EXPECT_EQ(Record("prague", "1"), "4/1");
}

// What ends a preparation or a processing before a transaction runs.
TEST_F(TransactionTest, FailuresBeforeATransaction)
{
    site.Publish({{"prague", "1", "map", {"maps"}, {{"prague.map", "streets"}}, 0, ""}}, {{"maps", ""}});
    ASSERT_EQ(Synchronize().code, UpdaterResult::Ok);

    // Orders for nothing cannot be stored.
    EXPECT_EQ(Prepare({}), (Done{TaskKind::Preparation, UpdaterResult::Database, "internal error", 0}));

    ASSERT_EQ(Prepare({{Id("prague", "1"), PackageOrder::Install}}),
              (Done{TaskKind::Preparation, UpdaterResult::Ok, "", 0}));
    // Renaming the packages table makes processing fail while reading the packages, before any
    // transaction is made.
    ASSERT_TRUE(Exec(rig->DatabasePath(), "ALTER TABLE qnd_packages RENAME TO qnd_packages_gone"));
    EXPECT_EQ(Process(), (Done{TaskKind::Processing, UpdaterResult::ReadFailed, "", 0}));
    // The table is renamed back so that Record can read the package, which is still prepared.
    ASSERT_TRUE(Exec(rig->DatabasePath(), "ALTER TABLE qnd_packages_gone RENAME TO qnd_packages"));
    EXPECT_EQ(Record("prague", "1"), "3/4");
    EXPECT_EQ(rig->log->States().back(), (StateChange{State::Idle, State::Processing}));
    EXPECT_EQ(rig->StoredState(), "0");
}

// A factory that cannot make a task for any package.
class NoTaskFactory : public updaterlib::PackageTransactionFactory
{
protected:
    // Returning nullptr for every package means no transaction can be started.
    std::unique_ptr<updaterlib::PackageTask> _CreatePackageTask(updaterlib::PackageTransaction&,
                                                                const updaterlib::Package&) override
    {
        return nullptr;
    }
};

// A transaction that cannot be made ends the command as cancelled, and
// leaves the packages as they were.
TEST_F(TransactionTest, TransactionThatCannotBeMade)
{
    // The factory is replaced before Restart so that the restarted service uses it.
    factory = std::make_shared<NoTaskFactory>();
    Restart();
    testsupport::CaptureSink sink("UpdaterService", common::debug::LogWarning);
    site.Publish({{"prague", "1", "map", {"maps"}, {{"prague.map", "streets"}}, 0, ""}}, {{"maps", ""}});
    ASSERT_EQ(Synchronize().code, UpdaterResult::Ok);

    EXPECT_EQ(Prepare({{Id("prague", "1"), PackageOrder::Install}}),
              (Done{TaskKind::Preparation, UpdaterResult::Cancelled, "cancelled", 0}));
    // The hook still runs once, but nothing is downloaded and the record stays at its not-prepared
    // status.
    EXPECT_EQ(hookCalls, 1);
    EXPECT_TRUE(site.FileRequests().empty());
    EXPECT_EQ(Record("prague", "1"), "1/4");
    // As if it had been prepared.
    ASSERT_TRUE(Exec(rig->DatabasePath(), "UPDATE qnd_packages SET status=3"));
    EXPECT_EQ(Process(), (Done{TaskKind::Processing, UpdaterResult::Cancelled, "", 0}));
    EXPECT_EQ(Record("prague", "1"), "3/4");
    EXPECT_EQ(rig->service->CurrentTransaction(), nullptr);

    std::vector<std::string> failures;
    // rfind with position 0 tests for the prefix "No "; the messages that start with it are left
    // out, keeping only the two failed starts, one for each command.
    for (const std::string& message : sink.Messages("UpdaterService", common::debug::LogWarning)) {
        if (message.rfind("No ", 0) != 0)
            failures.push_back(message);
    }
    EXPECT_EQ(failures, (std::vector<std::string>{"StartTransaction failed.", "StartTransaction failed."}));
    EXPECT_EQ(rig->log->States().back(), (StateChange{State::Idle, State::Processing}));
    EXPECT_EQ(rig->StoredState(), "0");
}

// A preparation that was interrupted left one package half downloaded:
// processing deletes it and installs the prepared one, deletions first.
TEST_F(TransactionTest, ProcessingAfterAnInterruptedPreparation)
{
    testsupport::CaptureSink sink("PackageTransaction", common::debug::LogInfo);
    site.Publish({{"prague", "1", "map", {"maps"}, {{"prague.map", "streets"}}, 0, ""},
                  {"brno", "1", "map", {"maps"}, {{"brno.map", "more streets"}}, 0, ""}},
                 {{"maps", ""}});
    ASSERT_EQ(Synchronize().code, UpdaterResult::Ok);
    ASSERT_EQ(Prepare({{Id("prague", "1"), PackageOrder::Install}}),
              (Done{TaskKind::Preparation, UpdaterResult::Ok, "", 0}));
    // What a preparation stopped in the middle of a download leaves behind.
    ASSERT_TRUE(Exec(rig->DatabasePath(), "UPDATE qnd_packages SET status=2, operation=4 WHERE name='brno'; "
                                          "UPDATE qnd_package_files SET mode=2 WHERE file_path='brno.map'"));
    testsupport::WriteFile(Data("brno.map~"), "more st");
    // Earlier messages are dropped so that only this processing's outcomes are compared.
    sink.Clear();

    EXPECT_EQ(Process(), (Done{TaskKind::Processing, UpdaterResult::Ok, "", 0}));
    EXPECT_FALSE(Exists("brno.map~"));
    EXPECT_FALSE(Exists("brno.map"));
    // The half-downloaded package ends uninstalled: both the partial file and any target are gone,
    // and its record is back to not installed.
    EXPECT_EQ(Record("brno", "1"), "1/1");
    EXPECT_EQ(testsupport::ReadFile(Data("prague.map")), "streets");
    EXPECT_EQ(Record("prague", "1"), "4/1");
    std::vector<std::string> outcomes;
    for (const std::string& message : sink.Messages("PackageTransaction", common::debug::LogInfo)) {
        if (message.find("is uninstalled") != std::string::npos
            || message.find("is installed") != std::string::npos)
            outcomes.push_back(message);
    }
    // The order of the messages shows the deletion was done before the installation.
    EXPECT_EQ(outcomes,
              (std::vector<std::string>{"Package brno is uninstalled.", "Package prague is installed."}));
}

// How a failed preparation is reported.
TEST_F(TransactionTest, FailedPreparations)
{
    struct Case
    {
        const char* name;
        std::function<void(CataloguePackageText&)> spoil;
        Done expected;
        // Statement text handed to StatementWatch; the default empty value is the one the first
        // four cases use.
        std::string failing = {}; // a statement of the preparation that fails
    };
    const Case cases[] = {
        {"missing file",
         [this](CataloguePackageText& package) { package.files[0].url = site.server.Url("/files/none.bin"); },
         {TaskKind::Preparation, UpdaterResult::DownloadFailed, "download failed", 0, 404}},
        {"wrong checksum",
         [](CataloguePackageText& package) { package.files[0].md5 = "00000000000000000000000000000000"; },
         {TaskKind::Preparation, UpdaterResult::Integrity, "file integrity check failed", 0}},
        // An inconsistency the engine cannot name; the service is free again afterwards.
        {"no address",
         [](CataloguePackageText& package) { package.files[0].url.clear(); },
         {TaskKind::Preparation, UpdaterResult::Busy, "something went wrong and we don't know what", 0}},
        // A file stands where the file's folder should be made.
        {"no folder",
         [this](CataloguePackageText& package) {
             package.files[0].targetDir = "blocked";
             testsupport::WriteFile(Data("blocked"), "a file where the folder goes");
         },
         {TaskKind::Preparation, UpdaterResult::Io, "I/O", 0}},
        {"prepared status not recorded",
         [](CataloguePackageText&) {},
         {TaskKind::Preparation, UpdaterResult::Database, "internal error", 0},
         "UPDATE qnd_packages SET status= 3 "},
        // The transaction cannot start and ends at once; it is reported once, as not started.
        {"preparing status not recorded",
         [](CataloguePackageText&) {},
         {TaskKind::Preparation, UpdaterResult::Cancelled, "cancelled", 0},
         "UPDATE qnd_packages SET status= 2 "},
    };
    for (const Case& test : cases) {
        Restart();
        site.Publish({{"prague", "1", "map", {"maps"}, {{"prague.map", "streets"}}, 0, ""}}, {{"maps", ""}});
        // Size 7 is the length of "streets", the content the published site serves for prague.map.
        CataloguePackageText package = CataloguePackage("prague", "1", "map", {"maps"}, 7);
        package.files.push_back(
            {"prague.map", Md5Text("streets"), site.server.Url("/files/prague-1/prague.map"), ""});
        // The spoiled package replaces the site's catalogue at "/", while the file itself is still
        // served by the Publish call above.
        test.spoil(package);
        site.server.AddFixed("/", 200, CatalogueXml({package}, {{"maps", ""}}), "text/xml");
        ASSERT_EQ(Synchronize().code, UpdaterResult::Ok) << test.name;
        {
            // The watch lasts only for the preparation, so the checks and the synchronisation
            // after it run against a working database.
            StatementWatch watch(*rig->service->Database());
            watch.FailWhen(test.failing);
            EXPECT_EQ(Prepare({{Id("prague", "1"), PackageOrder::Install}}), test.expected) << test.name;
        }
        // Whatever the failure, the service returns to Idle, stores "0", and can synchronise
        // again.
        EXPECT_EQ(rig->log->States().back(), (StateChange{State::Idle, State::Preparing})) << test.name;
        EXPECT_NE(Record("prague", "1"), "3/4") << test.name;
        EXPECT_EQ(rig->StoredState(), "0") << test.name;
        EXPECT_EQ(Synchronize().code, UpdaterResult::Ok) << test.name;
        // One result each: the synchronisations and the preparation.
        EXPECT_EQ(rig->log->TaskDone().size(), 3u) << test.name;
    }
}

} // namespace
