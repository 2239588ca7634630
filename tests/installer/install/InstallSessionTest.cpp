#include "installer/install/InstallSession.h"

#include "SessionFixture.h"
#include "installer/install/WizardPackageTransactionFactory.h"
#include "installer/support/EmulatedDevice.h"
#include "installer/support/ScriptedUi.h"
#include "libs/common/eventloop/AsyncCall.h"
#include "libs/common/thread/Thread.h"
#include "melcoralib/favorites/Favorites.h"
#include "platform/Paths.h"
#include "platform/Ticks.h"
#include "platform/WaitHandle.h"
#include "support/TempDir.h"
#include "support/engine/PackageSite.h"
#include "updaterlib/EngineRecords.h"
#include "updaterlib/UpdaterService.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

using namespace sessiontest;
using updaterlib::PackageOrder;
using updaterlib::TaskKind;
using updaterlib::UpdaterResult;

class InstallSessionTest : public SessionFixture
{};

INSTANTIATE_TEST_SUITE_P(Targets, InstallSessionTest, testing::Values(TargetKind::Card, TargetKind::Device),
                         TargetName);
// Install, removal and the database's write-back on the card file systems
// of the navigators.
INSTANTIATE_TEST_SUITE_P(RealCards, InstallSessionTest,
                         testing::Values(TargetKind::ExfatCard, TargetKind::Fat32Card), TargetName);

TEST_P(InstallSessionTest, SynchronisesInstallsAndUninstallsOnAFreshTarget)
{
    auto session = MakeSession();
    ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened)
        << "a target without a database starts afresh";
    EXPECT_EQ(session->State(), updaterlib::UpdaterState::Idle);
    ASSERT_EQ(session->RunSynchronize(),
              (SessionTaskResult{TaskKind::Synchronization, UpdaterResult::Ok, ""}));

    const auto installed = session->RunSelection(
        {{Id("navigator"), PackageOrder::Install}, {Id("prague"), PackageOrder::Install}});
    EXPECT_TRUE(installed.Succeeded()) << installed.run.code;
    EXPECT_EQ(ReadFile(OnTarget("bin/Quendel.bin")), "the program");
    EXPECT_EQ(ReadFile(OnTarget("maps/prague.map")), std::string(200000, 's'));
    EXPECT_EQ(ReadFile(OnTarget("maps/prague.poi")), "pois");
    EXPECT_EQ(ReadFile(OnTarget("package.dat")), ReadFile(platform::ProgramFolder() + "package.dat"));
    EXPECT_EQ(TargetStatus("prague"), "4");
    EXPECT_EQ(TargetStatus("navigator"), "4");
    EXPECT_TRUE(listener.SawProgress(updaterlib::kProgressInstall));

    const auto removed = session->RunSelection({{Id("prague"), PackageOrder::Delete}});
    EXPECT_TRUE(removed.Succeeded()) << removed.run.code;
    EXPECT_FALSE(OnTargetExists("maps/prague.map"));
    EXPECT_FALSE(OnTargetExists("maps/prague.poi"));
    EXPECT_EQ(ReadFile(OnTarget("bin/Quendel.bin")), "the program");
    EXPECT_EQ(TargetStatus("prague"), "1");
    EXPECT_EQ(TargetStatus("navigator"), "4");

    // The listener followed every step.
    EXPECT_EQ(listener.Results(),
              (std::vector<SessionTaskResult>{{TaskKind::Synchronization, UpdaterResult::Ok, ""},
                                              {TaskKind::Preparation, UpdaterResult::Ok, ""},
                                              {TaskKind::Processing, UpdaterResult::Ok, ""},
                                              {TaskKind::Preparation, UpdaterResult::Ok, ""},
                                              {TaskKind::Processing, UpdaterResult::Ok, ""}}));
    using State = updaterlib::UpdaterState;
    EXPECT_EQ(listener.States(),
              (std::vector<State>{State::Idle, State::Synchronizing, State::Idle, State::Preparing,
                                  State::Idle, State::Processing, State::Idle, State::Preparing, State::Idle,
                                  State::Processing, State::Idle}));
}

// A package may replace a favourites category's file: the session has the
// process-wide favourites collection close its files, on its owner's thread,
// before a preparation goes ahead.
TEST_P(InstallSessionTest, FavouritesAreClosedBeforeAPreparation)
{
    common::thread::Thread owner;
    ASSERT_TRUE(owner.CreateThread());
    const auto onOwner = [&owner](const std::function<void()>& call) {
        auto done = std::make_shared<platform::WaitHandle>(true);
        return common::eventloop::PostAsyncCall(owner,
                                                [&call, done] {
                                                    call();
                                                    done->Set();
                                                })
               && done->Wait(20000);
    };
    melcoralib::favorites::Favorites* favorites = nullptr;
    size_t categories = 0;
    ASSERT_TRUE(onOwner([&] {
        favorites = new melcoralib::favorites::Favorites(&settings, data / "Favorites", &owner);
        favorites->Load();
        categories = favorites->Categories().size();
    }));
    EXPECT_GT(categories, 0u);

    auto session = MakeSession();
    ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened);
    ASSERT_EQ(session->RunSynchronize().code, UpdaterResult::Ok);
    ASSERT_TRUE(onOwner([&] { categories = favorites->Categories().size(); }));
    EXPECT_GT(categories, 0u) << "a synchronisation leaves the favourites open";

    ASSERT_TRUE(session->RunSelection({{Id("navigator"), PackageOrder::Install}}).Succeeded());
    ASSERT_TRUE(onOwner([&] { categories = favorites->Categories().size(); }));
    EXPECT_EQ(categories, 0u);

    session.reset();
    ASSERT_TRUE(onOwner([&] { delete favorites; }));
    EXPECT_TRUE(owner.HardStop());
}

TEST_P(InstallSessionTest, OpeningAgainWorksOnTheTargetsRecordNotTheOldLocalCopy)
{
    auto session = MakeSession();
    ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened);
    ASSERT_EQ(session->RunSynchronize().code, UpdaterResult::Ok);
    ASSERT_TRUE(session->RunSelection({{Id("navigator"), PackageOrder::Install}}).Succeeded());
    session.reset();

    // Another PC's leftovers in the local data root do not count.
    std::filesystem::remove(LocalDatabase());
    testsupport::WriteFile(LocalDatabase(), "not a database");
    session = MakeSession();
    ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened);
    const auto rows =
        updatertest::Query(LocalDatabase(), "SELECT status FROM qnd_packages WHERE name='navigator'");
    EXPECT_EQ(rows, (updatertest::Rows{{"4"}}));
}

TEST_P(InstallSessionTest, UnreadableTargetDatabaseOpensNothing)
{
    // A folder where the database should be cannot be copied.
    std::filesystem::create_directories(OnTarget("packages"));
    auto session = MakeSession();
    EXPECT_EQ(session->Open(), InstallSession::OpenResult::DatabaseNotRead);
    EXPECT_FALSE(session->IsOpen());
    EXPECT_EQ(session->Service(), nullptr);
    EXPECT_FALSE(session->Synchronize());
    EXPECT_EQ(session->RunSynchronize().kind, TaskKind::None);
}

TEST_P(InstallSessionTest, AFailedRunStillWritesTheDatabaseBack)
{
    auto session = MakeSession();
    ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened);
    ASSERT_EQ(session->RunSynchronize().code, UpdaterResult::Ok);
    ASSERT_TRUE(session->RunSelection({{Id("navigator"), PackageOrder::Install}}).Succeeded());
    // A file where the map's folder belongs: the map cannot be copied.
    testsupport::WriteFile(OnTarget("maps"), "in the way");

    const auto outcome = session->RunSelection({{Id("prague"), PackageOrder::Install}});
    EXPECT_FALSE(outcome.Succeeded());
    EXPECT_EQ(outcome.run.kind, updaterlib::TaskKind::Processing);
    EXPECT_NE(outcome.run.code, UpdaterResult::Ok);
    EXPECT_TRUE(outcome.databaseWritten);
    EXPECT_EQ(ReadFile(OnTarget("packages")), ReadFile(LocalDatabase()));
    EXPECT_NE(TargetStatus("prague"), "4");
    EXPECT_EQ(TargetStatus("navigator"), "4");
}

TEST_P(InstallSessionTest, ADatabaseThatCannotBeWrittenBackIsAFailure)
{
    auto session = MakeSession();
    ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened);
    ASSERT_EQ(session->RunSynchronize().code, UpdaterResult::Ok);
    // A folder in the way of the new database.
    std::filesystem::create_directories(OnTarget("packages.new"));

    const auto outcome = session->RunSelection({{Id("navigator"), PackageOrder::Install}});
    EXPECT_EQ(outcome.run, (SessionTaskResult{TaskKind::Processing, UpdaterResult::Ok, ""}));
    EXPECT_FALSE(outcome.databaseWritten);
    EXPECT_FALSE(outcome.Succeeded());
    EXPECT_FALSE(OnTargetExists("packages"));
}

// Removal happens while preparing: a preparation that fails part-way has
// changed the target too, and its record is written back all the same.
TEST_P(InstallSessionTest, RemovingAFileThatIsGoneFromTheTarget)
{
    auto session = MakeSession();
    ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened);
    ASSERT_EQ(session->RunSynchronize().code, UpdaterResult::Ok);
    ASSERT_TRUE(session->RunSelection({{Id("prague"), PackageOrder::Install}}).Succeeded());
    std::filesystem::remove(OnTarget("maps/prague.poi"));

    const auto outcome = session->RunSelection({{Id("prague"), PackageOrder::Delete}});
    EXPECT_TRUE(outcome.databaseWritten);
    EXPECT_TRUE(ReadFile(OnTarget("packages")) == ReadFile(LocalDatabase()));
    if (OnCard()) {
        // A card takes a missing file as removed.
        EXPECT_TRUE(outcome.Succeeded());
        EXPECT_EQ(TargetStatus("prague"), "1");
    } else {
        // A device cannot delete what is not there.
        SessionTaskResult run = outcome.run;
        // The result names the package whose removal failed.
        EXPECT_EQ(run.detail.package.rfind("prague ", 0), 0u) << run.detail.package;
        run.detail = {};
        EXPECT_EQ(run, (SessionTaskResult{updaterlib::TaskKind::Preparation, updaterlib::UpdaterResult::Io,
                                          updaterlib::PreparationMessage(updaterlib::UpdaterResult::Io)}));
        EXPECT_NE(TargetStatus("prague"), "1");
    }
}

// A card still holding the navigator's older layout loses it once the new
// catalogue has arrived; the new layout's files stay.
TEST_P(InstallSessionTest, SynchronisingRemovesTheOlderLayoutFromACard)
{
    if (Kind() == TargetKind::Device)
        GTEST_SKIP() << "the PC cannot look into a device's folders";
    testsupport::WriteFile(OnTarget("defs/old.def"), "old");
    testsupport::WriteFile(OnTarget("Quendel.exe"), "old program");
    testsupport::WriteFile(OnTarget("bin/keep.bin"), "kept");
    auto session = MakeSession();
    ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened);
    EXPECT_TRUE(OnTargetExists("defs"));

    ASSERT_EQ(session->RunSynchronize().code, UpdaterResult::Ok);
    EXPECT_FALSE(OnTargetExists("defs"));
    EXPECT_FALSE(OnTargetExists("Quendel.exe"));
    EXPECT_EQ(ReadFile(OnTarget("bin/keep.bin")), "kept");
}

// A device that does not answer: the user is asked to retry, and giving up
// opens nothing; once it answers, a retry opens the session.
TEST(InstallSessionDeviceTest, DeviceThatDoesNotAnswer)
{
    wizardtest::EmulatedDevice device;
    testsupport::TempDir data;
    testsupport::MemorySettings settings{data.Path()};
    updatertest::FixedLanguage language{"english"};
    wizardtest::ScriptedUi ui;
    wizard::InstallSessionOptions options;
    options.device = true;
    options.installPath = "\\Storage Card\\Trevandor Car Navigation";
    options.localDataRoot = data.Path();
    InstallSession session(&settings, &language, ui, nullptr, options);
    {
        wizardtest::ScopedEnv noDevice("QND_DEVICE_DIR", nullptr);
        ui.Expect(wizard::kResultNo);
        EXPECT_EQ(session.Open(), InstallSession::OpenResult::NotConnected);
        ASSERT_EQ(ui.asked.size(), 1u);
        EXPECT_EQ(ui.asked[0].textKey, "MB_TEXT_ERRCONNDEV");
        EXPECT_FALSE(session.IsOpen());
        EXPECT_EQ(session.State(), updaterlib::UpdaterState::Constructed);
    }
    EXPECT_EQ(session.Open(), InstallSession::OpenResult::Opened);
    EXPECT_EQ(ui.asked.size(), 1u);
}

TEST_P(InstallSessionTest, ACancelledRunStillWritesTheDatabaseBack)
{
    auto session = MakeSession();
    ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened);
    ASSERT_EQ(session->RunSynchronize().code, UpdaterResult::Ok);
    // Cancelled while the map is copied, after the navigator may have arrived.
    const std::shared_ptr<updaterlib::UpdaterService> service = session->Service();
    listener.OnNextInstallProgress([service] { service->Cancel(); });

    const auto outcome = session->RunSelection(
        {{Id("navigator"), PackageOrder::Install}, {Id("prague"), PackageOrder::Install}});
    EXPECT_EQ(outcome.run, (SessionTaskResult{updaterlib::TaskKind::Processing,
                                              updaterlib::UpdaterResult::Cancelled, ""}));
    EXPECT_TRUE(outcome.databaseWritten);
    EXPECT_FALSE(outcome.Succeeded());
    EXPECT_TRUE(ReadFile(OnTarget("packages")) == ReadFile(LocalDatabase()));
    // The record on the target says what is there.
    for (const std::string name : {"navigator", "prague"}) {
        const bool installed = TargetStatus(name) == "4";
        const std::string file = name == "navigator" ? "bin/Quendel.bin" : "maps/prague.poi";
        EXPECT_TRUE(!installed || OnTargetExists(file)) << name;
    }
}

// The stop of an owner blocked in RunSelection comes from another thread,
// also at a moment when the service is idle and has nothing to cancel: before
// the run, or between the preparation and the processing.
TEST_P(InstallSessionTest, StopperEndsTheRunsOfABlockedOwner)
{
    auto session = MakeSession();
    ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened);
    ASSERT_EQ(session->RunSynchronize().code, UpdaterResult::Ok);

    // Before the run: none starts, and the database is still written back.
    std::thread(session->Stopper()).join();
    const auto before = session->RunSelection({{Id("navigator"), PackageOrder::Install}});
    EXPECT_EQ(before.run, (SessionTaskResult{updaterlib::TaskKind::Preparation,
                                             updaterlib::UpdaterResult::Cancelled, ""}));
    EXPECT_TRUE(before.databaseWritten);
    EXPECT_NE(TargetStatus("navigator"), "4");
    EXPECT_FALSE(OnTargetExists("bin/Quendel.bin"));

    // Between the two: the processing is cancelled. Opening again makes a new stop.
    ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened);
    listener.OnNextTaskDone(updaterlib::TaskKind::Preparation, session->Stopper());
    const auto between = session->RunSelection(
        {{Id("navigator"), PackageOrder::Install}, {Id("prague"), PackageOrder::Install}});
    EXPECT_EQ(between.run, (SessionTaskResult{updaterlib::TaskKind::Processing,
                                              updaterlib::UpdaterResult::Cancelled, ""}));
    EXPECT_TRUE(between.databaseWritten);
    for (const std::string name : {"navigator", "prague"}) {
        const bool installed = TargetStatus(name) == "4";
        const std::string file = name == "navigator" ? "bin/Quendel.bin" : "maps/prague.poi";
        EXPECT_TRUE(!installed || OnTargetExists(file)) << name;
    }

    // A stop that was never called stops nothing.
    ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened);
    ASSERT_TRUE(session->Stopper());
    EXPECT_TRUE(
        session
            ->RunSelection({{Id("navigator"), PackageOrder::Install}, {Id("prague"), PackageOrder::Install}})
            .Succeeded());
    EXPECT_TRUE(OnTargetExists("maps/prague.poi"));
}

// The navigator is installed; the map comes next, and something goes wrong
// on the target while it is copied.
class TargetTroubleTest : public InstallSessionTest
{
protected:
    void SetUp() override
    {
        session = MakeSession();
        ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened);
        ASSERT_EQ(session->RunSynchronize().code, UpdaterResult::Ok);
        ASSERT_TRUE(session->RunSelection({{Id("navigator"), PackageOrder::Install}}).Succeeded());
        oldDatabase = ReadFile(OnTarget("packages"));
        ASSERT_FALSE(oldDatabase.empty());
    }

    // The map's install failed on the target (as a file-system error, or for
    // want of room), and its database could not be written back. On a card
    // the run names the file and the cause (`cardMessage`, in the texts' keys
    // here, as the test loads no translations).
    void ExpectFailedInstall(const wizard::SessionRunOutcome& outcome,
                             updaterlib::UpdaterResult code = updaterlib::UpdaterResult::Io,
                             const std::string& cardMessage = {}) const
    {
        SessionTaskResult run = outcome.run;
        EXPECT_EQ(run.detail.package.rfind("prague ", 0), 0u) << run.detail.package;
        run.detail = {};
        SessionTaskResult expected{updaterlib::TaskKind::Processing, code, ""};
        expected.cause = OnCard() ? cardMessage : "";
        EXPECT_EQ(run, expected);
        EXPECT_FALSE(outcome.databaseWritten);
        EXPECT_FALSE(outcome.Succeeded());
    }

    std::unique_ptr<InstallSession> session;
    std::string oldDatabase;
};

INSTANTIATE_TEST_SUITE_P(Targets, TargetTroubleTest, testing::Values(TargetKind::Card, TargetKind::Device),
                         [](const auto& info) { return info.param == TargetKind::Card ? "Card" : "Device"; });

// The same troubles on the card file system of the navigators, where a card
// can fill up.
INSTANTIATE_TEST_SUITE_P(RealCard, TargetTroubleTest, testing::Values(TargetKind::ExfatCard), TargetName);

TEST_P(TargetTroubleTest, TargetFillingUpKeepsItsOldDatabase)
{
    std::optional<wizardtest::ScopedEnv> room;
    if (Kind() == TargetKind::Card) {
        GTEST_SKIP() << "a card folder on the PC's disk does not fill up; the exFAT card runs this";
    } else if (IsRealCard(Kind())) {
        // The card has room for neither the map nor the new database.
        testsupport::FillLeaving(CardFolder() + "/filler.bin", 16 * 1024);
    } else {
        // The device's storage takes neither the map nor the database.
        room.emplace("QND_DEVICE_ROOM_BYTES", "20000");
        session = MakeSession();
        ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened);
    }

    ExpectFailedInstall(session->RunSelection({{Id("prague"), PackageOrder::Install}}),
                        updaterlib::UpdaterResult::NoSpace, "CARD_FAIL_NO_SPACE: maps/prague.map");
    EXPECT_TRUE(ReadFile(OnTarget("packages")) == oldDatabase);
    EXPECT_EQ(ReadFile(OnTarget("bin/Quendel.bin")), "the program");
    EXPECT_FALSE(OnTargetExists("maps/prague.map"));
}

TEST_P(TargetTroubleTest, TargetGoneMidCopy)
{
    if (IsRealCard(Kind()))
        GTEST_SKIP() << "RealCardTest pulls a mounted card during its copy";
    if (Kind() == TargetKind::Card) {
        listener.OnNextInstallProgress([this] { std::filesystem::remove_all(card.Path()); });
        ExpectFailedInstall(session->RunSelection({{Id("prague"), PackageOrder::Install}}),
                            updaterlib::UpdaterResult::Io, "CARD_FAIL_REMOVED: maps/prague.map");
        // Nothing brought the card's folder back on the PC's own disk.
        EXPECT_FALSE(std::filesystem::exists(card.Path()));
    } else {
        listener.OnNextInstallProgress([] { wizard::Rapi().CeRapiUninit(); });
        ExpectFailedInstall(session->RunSelection({{Id("prague"), PackageOrder::Install}}));
        EXPECT_TRUE(ReadFile(OnTarget("packages")) == oldDatabase);
        EXPECT_FALSE(OnTargetExists("packages.new"));
    }
}

} // namespace
