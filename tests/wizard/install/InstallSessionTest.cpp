/*
 * Parameterised tests of InstallSession that run each case against both a card folder on the PC
 * and an emulated device. The fixture serves a navigator and a map package from a local package
 * site and points the updater settings at it. Each test opens a session, synchronises, then runs
 * install or remove selections. It checks the files that land on the target, the package status in
 * the target's own database, and what the RecordingListener was told. Open must succeed before
 * synchronising or running a selection, as the unreadable-database case shows.
 */
#include "tools/quendel_wizard/install/InstallSession.h"

#include "platform/Paths.h"
#include "platform/Ticks.h"
#include "support/TempDir.h"
#include "tools/quendel_wizard/install/WizardPackageTransactionFactory.h"
#include "updaterlib/EngineRecords.h"
#include "updaterlib/PackageSite.h"
#include "updaterlib/UpdaterService.h"
#include "wizard/support/EmulatedDevice.h"
#include "wizard/support/ScriptedUi.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using testsupport::ReadFile;
using wizard::InstallSession;
using wizard::SessionTaskResult;
using SitePackage = updatertest::PackageSite::Package;

enum class TargetKind
{
    Card,
    Device,
};

// Records what the session passes on.
class RecordingListener : public wizard::InstallSessionListener
{
public:
    // The second argument is ignored; only the new state is kept, in arrival order.
    void OnStateChanged(int32_t state, int32_t) override
    {
        std::lock_guard lock(m_lock);
        states.push_back(state);
    }
    void OnTaskDone(const SessionTaskResult& result) override
    {
        std::lock_guard lock(m_lock);
        results.push_back(result);
    }
    void OnProgress(const updaterlib::ProgressEvent& progress) override
    {
        std::lock_guard lock(m_lock);
        progressKinds.push_back(progress.kind);
    }

    // Each accessor copies its vector under the same lock that the callbacks take, so a test reads
    // a consistent snapshot.
    std::vector<int32_t> States() const
    {
        std::lock_guard lock(m_lock);
        return states;
    }
    std::vector<SessionTaskResult> Results() const
    {
        std::lock_guard lock(m_lock);
        return results;
    }
    bool SawProgress(uint32_t kind) const
    {
        std::lock_guard lock(m_lock);
        return std::find(progressKinds.begin(), progressKinds.end(), kind) != progressKinds.end();
    }

private:
    mutable std::mutex m_lock;
    std::vector<int32_t> states;
    std::vector<SessionTaskResult> results;
    std::vector<uint32_t> progressKinds;
};

// A catalogue of the navigator and a map on a local server, a card folder or
// an emulated device, and a session over them.
class InstallSessionTest : public testing::TestWithParam<TargetKind>
{
protected:
    InstallSessionTest()
    {
        // Must run before MakeSession so that the session's updater fetches packages from the
        // local site rather than any other URL.
        settings.SetString("Updater", "PackagesUrl", site.Url());
        // Both packages are published, one in the "apps" group and one in the "maps" group.
        site.Publish({navigator, prague}, {{"apps", ""}, {"maps", ""}});
    }

    TargetKind Kind() const { return GetParam(); }

    wizard::InstallSessionOptions Options() const
    {
        wizard::InstallSessionOptions options;
        options.device = Kind() == TargetKind::Device;
        // A card target gets a real PC path. A device target gets a device-side path, which
        // OnTarget resolves under the emulated device's "Storage Card" folder.
        options.installPath = Kind() == TargetKind::Card ? card / "Trevandor Car Navigation"
                                                         : "\\Storage Card\\Trevandor Car Navigation";
        options.localDataRoot = data.Path();
        options.installerVersion = "1.0";
        options.startPatience = std::chrono::seconds(20);
        return options;
    }
    std::unique_ptr<InstallSession> MakeSession()
    {
        return std::make_unique<InstallSession>(&settings, &language, ui, &listener, Options());
    }

    // The PC path of a file in the target's application folder.
    std::string OnTarget(const std::string& relative) const
    {
        // Mirrors the two path forms in Options, so assertions read the same files on either kind
        // of target.
        const std::string folder = Kind() == TargetKind::Card ? card.Path() : device / "Storage Card";
        return folder + "/Trevandor Car Navigation/" + relative;
    }
    bool OnTargetExists(const std::string& relative) const
    {
        return std::filesystem::exists(OnTarget(relative));
    }

    std::string LocalDatabase() const { return data / "packages"; }
    int Id(const std::string& name) const
    {
        // Reads the PC-side working copy of the database, which exists only after Open, so Id is
        // valid only after a successful Open.
        const auto rows =
            updatertest::Query(LocalDatabase(), "SELECT id FROM qnd_packages WHERE name='" + name + "'");
        // Returns -1 when the name matches no row or more than one.
        return rows.size() == 1 ? std::stoi(rows[0][0]) : -1;
    }
    // The status of a package in the database on the target, "gone" without a record.
    std::string TargetStatus(const std::string& name) const
    {
        const auto rows = updatertest::Query(OnTarget("packages"),
                                             "SELECT status FROM qnd_packages WHERE name='" + name + "'");
        return rows.size() == 1 ? rows[0][0] : "gone";
    }

    // The last field is the target subfolder: "Quendel.bin" lands at bin/Quendel.bin.
    const SitePackage navigator{"navigator", "7.1", "app", {"apps"}, {{"Quendel.bin", "the program"}},
                                0,           "bin"};
    // The 200000-byte map is compared byte for byte after install, which checks that a large file
    // arrives whole.
    const SitePackage prague{
        "prague", "1",   "map", {"maps"}, {{"prague.map", std::string(200000, 's')}, {"prague.poi", "pois"}},
        0,        "maps"};

    updatertest::PackageSite site;
    testsupport::TempDir data;
    testsupport::TempDir card;
    wizardtest::EmulatedDevice device;
    updatertest::MapSettings settings{data.Path()};
    updatertest::FixedLanguage language{"english"};
    wizardtest::ScriptedUi ui;
    RecordingListener listener;
};

// The lambda names the instances "Card" and "Device" in test output.
INSTANTIATE_TEST_SUITE_P(Targets, InstallSessionTest, testing::Values(TargetKind::Card, TargetKind::Device),
                         [](const auto& info) { return info.param == TargetKind::Card ? "Card" : "Device"; });

TEST_P(InstallSessionTest, SynchronisesInstallsAndUninstallsOnAFreshTarget)
{
    auto session = MakeSession();
    ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened)
        << "a target without a database starts afresh";
    EXPECT_EQ(session->State(), updaterlib::kStateIdle);
    ASSERT_EQ(session->RunSynchronize(), (SessionTaskResult{1, 0, ""}));

    // In a selection, 4 asks for an install. The target database then records status 4 for each
    // installed package.
    const auto installed = session->RunSelection({{Id("navigator"), 4}, {Id("prague"), 4}});
    EXPECT_TRUE(installed.Succeeded()) << installed.run.code;
    EXPECT_EQ(ReadFile(OnTarget("bin/Quendel.bin")), "the program");
    EXPECT_EQ(ReadFile(OnTarget("maps/prague.map")), std::string(200000, 's'));
    EXPECT_EQ(ReadFile(OnTarget("maps/prague.poi")), "pois");
    // The session also copies package.dat from the program folder onto the target.
    EXPECT_EQ(ReadFile(OnTarget("package.dat")), ReadFile(platform::ProgramFolder() + "package.dat"));
    EXPECT_EQ(TargetStatus("prague"), "4");
    EXPECT_EQ(TargetStatus("navigator"), "4");
    EXPECT_TRUE(listener.SawProgress(updaterlib::kProgressInstall));

    // 2 asks for a removal: prague's files go, its status becomes 1, and navigator is untouched.
    const auto removed = session->RunSelection({{Id("prague"), 2}});
    EXPECT_TRUE(removed.Succeeded()) << removed.run.code;
    EXPECT_FALSE(OnTargetExists("maps/prague.map"));
    EXPECT_FALSE(OnTargetExists("maps/prague.poi"));
    EXPECT_EQ(ReadFile(OnTarget("bin/Quendel.bin")), "the program");
    EXPECT_EQ(TargetStatus("prague"), "1");
    EXPECT_EQ(TargetStatus("navigator"), "4");

    // The listener followed every step.
    EXPECT_EQ(listener.Results(),
              (std::vector<SessionTaskResult>{{1, 0, ""}, {2, 0, ""}, {3, 0, ""}, {2, 0, ""}, {3, 0, ""}}));
    // Each of the five tasks moves the state away from 0 and back to 0.
    EXPECT_EQ(listener.States(), (std::vector<int32_t>{0, 1, 0, 2, 0, 3, 0, 2, 0, 3, 0}));
}

TEST_P(InstallSessionTest, OpeningAgainWorksOnTheTargetsRecordNotTheOldLocalCopy)
{
    auto session = MakeSession();
    ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened);
    ASSERT_EQ(session->RunSynchronize().code, 0);
    ASSERT_TRUE(session->RunSelection({{Id("navigator"), 4}}).Succeeded());
    // Destroys the first session before its local copy is overwritten.
    session.reset();

    // Another PC's leftovers in the local data root do not count.
    std::filesystem::remove(LocalDatabase());
    // Garbage in the local data root must be replaced by the target's database, not opened as it
    // is.
    testsupport::WriteFile(LocalDatabase(), "not a database");
    session = MakeSession();
    ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened);
    const auto rows =
        updatertest::Query(LocalDatabase(), "SELECT status FROM qnd_packages WHERE name='navigator'");
    // Status 4 can only have come from the target's database written by the first session.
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
    // With no open session, RunSynchronize reports kind -1.
    EXPECT_EQ(session->RunSynchronize().kind, -1);
}

TEST_P(InstallSessionTest, AFailedRunStillWritesTheDatabaseBack)
{
    auto session = MakeSession();
    ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened);
    ASSERT_EQ(session->RunSynchronize().code, 0);
    ASSERT_TRUE(session->RunSelection({{Id("navigator"), 4}}).Succeeded());
    // A file where the map's folder belongs: the map cannot be copied.
    testsupport::WriteFile(OnTarget("maps"), "in the way");

    const auto outcome = session->RunSelection({{Id("prague"), 4}});
    EXPECT_FALSE(outcome.Succeeded());
    EXPECT_EQ(outcome.run.kind, updaterlib::kTaskProcessing);
    EXPECT_NE(outcome.run.code, 0);
    EXPECT_TRUE(outcome.databaseWritten);
    // Even after the failure, the target's database matches the local working copy byte for byte.
    EXPECT_EQ(ReadFile(OnTarget("packages")), ReadFile(LocalDatabase()));
    EXPECT_NE(TargetStatus("prague"), "4");
    EXPECT_EQ(TargetStatus("navigator"), "4");
}

TEST_P(InstallSessionTest, ADatabaseThatCannotBeWrittenBackIsAFailure)
{
    auto session = MakeSession();
    ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened);
    ASSERT_EQ(session->RunSynchronize().code, 0);
    // A directory in place of the database blocks writing it back after the run.
    std::filesystem::create_directories(OnTarget("packages"));

    const auto outcome = session->RunSelection({{Id("navigator"), 4}});
    // The run itself reports success, yet Succeeded is false because the database was not written,
    // so Succeeded needs both.
    EXPECT_EQ(outcome.run, (SessionTaskResult{3, 0, ""}));
    EXPECT_FALSE(outcome.databaseWritten);
    EXPECT_FALSE(outcome.Succeeded());
}

} // namespace
