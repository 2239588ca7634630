/*
 * Runs the card target and the device target through the package engine: installing and removing
 * package files, copying the package database to and from the target, refusing missing or
 * mismatched local copies, and picking up after a failed run. The parameterized suites run each
 * case once per TargetKind through the fixture's Factory, which connects the target through the
 * scripted UI, and its Process, which starts a process transaction and waits for the outcome.
 * Card-only cases mount a small exFAT card and fill it to force disk-full errors.
 * DatabaseWriteBackTest wraps each factory in HookedFactory, so a callback fires after the first
 * written block and the test can look at the target mid-copy or take it away.
 */
#include "TargetFixture.h"
#include "installer/install/TargetPath.h"
#include "installer/install/WizardPackageFileTask.h"
#include "platform/FileAttributes.h"
#include "platform/LastError.h"
#include "platform/Paths.h"
#include "support/MountedCard.h"
#include "support/engine/CardAgreement.h"
#include "updaterlib/PackageDatabase.h"
#include "updaterlib/PackageTask.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using installtest::TargetKind;
using testsupport::ReadFile;
using testsupport::WriteFile;
using updaterlib::TaskError;
using namespace updaterlib;

// Each TEST_P of this suite runs twice, once per TargetKind, and uses the same fixture helpers for
// both.
class TargetPackageTasksTest : public installtest::TargetFixture,
                               public testing::WithParamInterface<TargetKind>
{};
// Builds its factories directly from chosen install paths rather than through Factory(), so no
// target is connected.
class TargetPathTest : public installtest::TargetFixture
{};
// Holds card-only cases that mount their own card and point m_cardRoot at it.
class CardTasksTest : public installtest::TargetFixture
{};

// KindName gives the "Card" and "Device" suffixes that tell the two runs apart in test names.
INSTANTIATE_TEST_SUITE_P(Targets, TargetPackageTasksTest,
                         testing::Values(TargetKind::Card, TargetKind::Device), installtest::KindName);

TEST_P(TargetPackageTasksTest, InstallAndRemoveACatalogueThenWriteTheDatabaseBack)
{
    const TargetKind kind = GetParam();
    // Before the engine opens the local copy.
    auto factory = Factory(kind);
    // The target has no packages file yet, so success here means the engine is allowed to start
    // with no database.
    ASSERT_TRUE(factory->CopyDBtoTmp()) << "a target without a database starts a fresh one";
    // The map and readme sizes differ (300000 against 7 bytes), so the per-file progress check
    // below can tell which file a report belongs to.
    const std::string map(300000, 'm');
    const std::string readme = "read me";
    // Available with an Install order makes one Process call download, verify and install; the
    // size passed is 300000 + 7 = 300007, which the final install report's total must equal.
    const int id =
        Add("Map", {Served("cz.map", map, "maps"), Served("readme.txt", readme)}, PackageStatus::Available,
            PackageOrder::Install, static_cast<uint32_t>(map.size() + readme.size()));

    // Downloaded, checked and copied in one processing run.
    const auto installed = Process(*factory, {id});
    // Status 0 with a default TaskError is success.
    EXPECT_EQ(installed.status, 0);
    EXPECT_EQ(installed.error, TaskError());
    EXPECT_EQ(ReadFile(OnTarget(kind, "maps/cz.map")), map);
    EXPECT_EQ(ReadFile(OnTarget(kind, "readme.txt")), readme);
    // The local copies stay in the data root under their own names.
    EXPECT_EQ(ReadFile(Root("maps/cz.map")), map);
    // A "~" name is where a verified download waits; after installing, only the plain local name
    // remains.
    EXPECT_FALSE(std::filesystem::exists(Root("maps/cz.map~")));
    // Installing moves the package to Installed and clears its pending order.
    EXPECT_EQ(Record(id), std::make_pair(PackageStatus::Installed, PackageOrder::None));
    EXPECT_EQ(Mode("cz.map"), FileMode::Installed);

    // Install progress is counted in bytes of the package.
    std::optional<enginetest::Progress> last;
    // Only the last install-kind report is kept; it must show done equal to total.
    for (const auto& progress : Service().Published())
        if (progress.kind == kProgressInstall)
            last = progress;
    ASSERT_TRUE(last);
    EXPECT_EQ(last->total, map.size() + readme.size());
    EXPECT_EQ(last->done, last->total);
    // Each report names the file at work with that file's own bytes.
    bool sawMap = false;
    for (const auto& progress : Service().Published()) {
        // Reports with empty text name no file and carry no per-file bytes to check.
        if (progress.kind != kProgressInstall || progress.text.empty())
            continue;
        // cz.map must report 300000 bytes; any other named file is the readme with 7.
        EXPECT_EQ(progress.itemTotal, progress.text == "cz.map" ? map.size() : readme.size())
            << progress.text;
        EXPECT_LE(progress.itemDone, progress.itemTotal) << progress.text;
        sawMap = sawMap || progress.text == "cz.map";
    }
    EXPECT_TRUE(sawMap);

    // CopyDBtoTarget copies this package.dat to the target beside the database, so it must exist
    // before the write-back is checked.
    const std::string packageDat = platform::ProgramFolder() + "package.dat";
    ASSERT_TRUE(std::filesystem::exists(packageDat)) << "the build puts package.dat beside the programs";
    ASSERT_TRUE(factory->CopyDBtoTarget());
    // The target's database must match the engine's local copy byte for byte.
    EXPECT_EQ(ReadFile(OnTarget(kind, "packages")), ReadFile(DataDirectory("packages")));
    EXPECT_EQ(ReadFile(OnTarget(kind, "package.dat")), ReadFile(packageDat));

    // Removal deletes the files on the target; the next write-back records it.
    ASSERT_EQ(Service().Database()->SetPackageOperation(id, PackageOrder::Delete), DbResult::Ok);
    const auto removed = Process(*factory, {id});
    EXPECT_EQ(removed.status, 0);
    EXPECT_FALSE(std::filesystem::exists(OnTarget(kind, "maps/cz.map")));
    EXPECT_FALSE(std::filesystem::exists(OnTarget(kind, "readme.txt")));
    // Removal returns the package to Available and marks its file as having no local copy.
    EXPECT_EQ(Record(id), std::make_pair(PackageStatus::Available, PackageOrder::None));
    EXPECT_EQ(Mode("cz.map"), FileMode::NothingLocal);
    // A snapshot from before the write-back, so the next checks prove the target's database
    // changed.
    const std::string installedRecord = ReadFile(OnTarget(kind, "packages"));
    ASSERT_TRUE(factory->CopyDBtoTarget());
    EXPECT_NE(ReadFile(OnTarget(kind, "packages")), installedRecord);
    EXPECT_EQ(ReadFile(OnTarget(kind, "packages")), ReadFile(DataDirectory("packages")));
}

// The engine's copy of the target's database: the target's own, a fresh
// start when the target has none, and nothing when it cannot be had.
TEST_P(TargetPackageTasksTest, CopyingTheDatabaseFromTheTarget)
{
    const TargetKind kind = GetParam();
    auto factory = Factory(kind);

    // The stale local copy must be overwritten by the target's own database.
    WriteFile(DataDirectory("packages"), "stale local copy");
    WriteFile(OnTarget(kind, "packages"), "the target's record");
    EXPECT_TRUE(factory->CopyDBtoTmp());
    EXPECT_EQ(ReadFile(DataDirectory("packages")), "the target's record");

    // A fresh target: no copy is left for the engine, which starts anew.
    ASSERT_TRUE(std::filesystem::remove(OnTarget(kind, "packages")));
    // With no database on the target, the copy still succeeds but must delete the local copy, so
    // the engine starts fresh.
    EXPECT_TRUE(factory->CopyDBtoTmp());
    EXPECT_FALSE(std::filesystem::exists(DataDirectory("packages")));

    // A database that is there but cannot be read.
    std::filesystem::create_directories(OnTarget(kind, "packages"));
    EXPECT_FALSE(factory->CopyDBtoTmp());
    // Clears that folder so the next step starts from a target with no database.
    std::filesystem::remove(OnTarget(kind, "packages"));

    // A local copy that cannot be removed: said on the factory's own channel.
    const std::string channel =
        kind == TargetKind::Card ? "SDPackageTransactionFactory" : "RapiPackageTransactionFactory";
    // Captures error-level messages sent on the factory's channel for the check below.
    testsupport::CaptureSink log(channel, common::debug::LogError);
    // A file inside DataDirectory("packages") turns the local database path into a non-empty
    // folder, which cannot be removed as the old database file.
    WriteFile(DataDirectory("packages/in the way"), "x");
    EXPECT_FALSE(factory->CopyDBtoTmp());
    EXPECT_EQ(log.Messages(channel), (std::vector<std::string>{"Failed to remove old database file '"
                                                               + DataDirectory("packages") + "'."}));
}

TEST_P(TargetPackageTasksTest, MissingDownloadFailsAsInconsistentAndLeavesTheTargetAlone)
{
    const TargetKind kind = GetParam();
    const std::string channel = kind == TargetKind::Card ? "SDPackageFileTask" : "RapiPackageFileTask";
    testsupport::CaptureSink log(channel, common::debug::LogError);
    // AddPrepared writes the verified file under its "~" name; removing it leaves a Verified
    // record with no file behind it.
    const int id = AddPrepared("P", "p.bin", "content");
    ASSERT_TRUE(std::filesystem::remove(Root("p.bin~")));
    auto factory = Factory(kind);

    const auto outcome = Process(*factory, {id});
    EXPECT_EQ(outcome.status, 1);
    // A missing verified file is reported as an Internal error with code 0, not as a file system
    // error.
    EXPECT_EQ(outcome.error, TaskError::Make(ErrorCategory::Internal, 0));
    // A card's application folder holds at most the change record, which its next write-back clears.
    EXPECT_FALSE(std::filesystem::exists(OnTarget(kind, "p.bin")));
    // On a device nothing in the application folder may disagree with the record.
    EXPECT_EQ(updatertest::CardDisagreements(OnTarget(kind, "")),
              (kind == TargetKind::Card ? std::vector<std::string>{"leftover packages.journal"}
                                        : std::vector<std::string>{}));
    // The message names the "~" path, the only name a verified download is looked for under.
    EXPECT_EQ(log.Messages(channel),
              (std::vector<std::string>{"Trying to install non-existent file " + Root("p.bin~")}));
}

TEST_P(TargetPackageTasksTest, InstallingAgainReplacesTheLocalCopyAndTheReadOnlyFileOnTheTarget)
{
    const TargetKind kind = GetParam();
    // The old local copy is longer than "newer", so a write that did not truncate would leave its
    // tail behind.
    WriteFile(Root("p.bin"), "the local copy of an older install, longer than the new one");
    WriteFile(OnTarget(kind, "p.bin"), "older");
    // A read-only file on the target must not stop it being replaced.
    ASSERT_TRUE(platform::SetFileAttributes(OnTarget(kind, "p.bin"), platform::kAttributeReadOnly));
    const int id = AddPrepared("P", "p.bin", "newer");
    auto factory = Factory(kind);

    const auto outcome = Process(*factory, {id});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(ReadFile(OnTarget(kind, "p.bin")), "newer");
    // The verified "~" file is moved onto the local name, replacing the older copy.
    EXPECT_EQ(ReadFile(Root("p.bin")), "newer");
    EXPECT_FALSE(std::filesystem::exists(Root("p.bin~")));
}

TEST_P(TargetPackageTasksTest, RemovingAFileThatIsAlreadyGone)
{
    const TargetKind kind = GetParam();
    // The record claims an installed file, but nothing is written on the target; 4 is the size of
    // "gone".
    PackageFile file = Served("gone.bin", "gone");
    file.mode = FileMode::Installed;
    const int id = Add("Gone", {file}, PackageStatus::Installed, PackageOrder::Delete, 4);
    auto factory = Factory(kind);

    // A card takes a missing file as removed; the device's delete fails.
    const auto outcome = Process(*factory, {id});
    // The card treats the missing file as removed; the device fails with path-not-found and keeps
    // the file's mode as Installed.
    if (kind == TargetKind::Card) {
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(Record(id), std::make_pair(PackageStatus::Available, PackageOrder::None));
    } else {
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.error.category, ErrorCategory::FileSystem);
        EXPECT_EQ(outcome.error.code, int32_t(platform::kErrorPathNotFound));
        EXPECT_EQ(Mode("gone.bin"), FileMode::Installed);
    }
}

TEST_P(TargetPackageTasksTest, FileRecordsLeavingTheApplicationFolderTouchNothing)
{
    const TargetKind kind = GetParam();
    PackageFile file = Served("escape.bin", "escape");
    // A path with ".." points outside the application folder; the file placed there must survive
    // the removal.
    file.path = "../escape.bin";
    file.mode = FileMode::Installed;
    WriteFile(OnTarget(kind, "../escape.bin"), "outside");
    const int id = Add("Escape", {file}, PackageStatus::Installed, PackageOrder::Delete, 6);
    auto factory = Factory(kind);

    // Removing the package touches nothing there and clears its record.
    const auto outcome = Process(*factory, {id});
    // Skipping the outside path still counts as success.
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(ReadFile(OnTarget(kind, "../escape.bin")), "outside");
    EXPECT_EQ(Record(id), std::make_pair(PackageStatus::Available, PackageOrder::None));
}

// The card's file paths join the application folder and the package's
// folders with one separator, whatever the folder's name ends with.
TEST_F(TargetPathTest, DestinationsLieInsideTheApplicationFolder)
{
    // Each case gives the target kind, the install path as passed, the package's folder, and the
    // destination expected.
    const struct
    {
        TargetKind kind;
        std::string installPath;
        std::string targetDir;
        std::string destination;
    } cases[] = {
        {TargetKind::Card, "/card/Trevandor Car Navigation", "maps",
         "/card/Trevandor Car Navigation/maps/f.bin"},
        {TargetKind::Card, "/card/Trevandor Car Navigation", "", "/card/Trevandor Car Navigation/f.bin"},
        {TargetKind::Card, "/card/Program Files\\Melcora Software\\Quendel\\", "maps/cz",
         "/card/Program Files/Melcora Software/Quendel/maps/cz/f.bin"},
        {TargetKind::Device, "\\Storage Card\\Trevandor Car Navigation", "maps/cz",
         "\\Storage Card\\Trevandor Car Navigation\\maps\\cz\\f.bin"},
        {TargetKind::Device, "\\Storage Card\\RozAza\\RozAza\\", "", "\\Storage Card\\RozAza\\RozAza\\f.bin"},
    };
    // Card cases turn every backslash into '/' and drop a trailing one; device cases join with
    // backslashes.
    for (const auto& c : cases) {
        std::unique_ptr<wizard::WizardPackageTransactionFactory> factory;
        if (c.kind == TargetKind::Card)
            factory = std::make_unique<wizard::SDPackageTransactionFactory>(m_root, c.installPath);
        else
            factory = std::make_unique<wizard::RapiPackageTransactionFactory>(m_root, c.installPath);
        PackageFile file = Served("f.bin", "f", c.targetDir);
        file.mode = FileMode::Verified;
        // &c - cases is the case's index, giving distinct package names P0 to P4.
        const std::string name = "P" + std::to_string(&c - cases);
        const int id = Add(name, {file}, PackageStatus::Prepared, PackageOrder::Install, 1);
        // Build creates the transaction without running it, so the destination can be read before
        // anything is copied.
        ASSERT_TRUE(Service().Build(kProcess, Packages({id}), factory.get()));
        Service().WithTransaction([&](PackageTransaction& transaction) {
            ASSERT_EQ(transaction.Tasks().size(), 1u);
            const auto fileTasks = transaction.Tasks().front()->FileTasks();
            ASSERT_EQ(fileTasks.size(), 1u);
            // A null result means the factory made a file task of some other type.
            const auto* task = dynamic_cast<const wizard::WizardPackageFileTask*>(fileTasks.front());
            ASSERT_NE(task, nullptr);
            EXPECT_EQ(task->Destination(), c.destination) << c.installPath;
        });
    }
}

TEST(HoldingFolderTest, TheFolderThatHoldsTheApplicationFolder)
{
    // The last component is dropped, with a trailing separator of either kind ignored; the root
    // "/" is kept, and a path with no separator or an empty one gives "".
    const std::pair<std::string, std::string> cases[] = {
        {"/media/card/Trevandor Car Navigation", "/media/card"},
        {"/media/card/RozAza\\RozAza\\", "/media/card/RozAza"},
        {"/Trevandor Car Navigation/", "/"},
        {"\\Storage Card\\Trevandor Car Navigation", "\\Storage Card"},
        {"Trevandor Car Navigation", ""},
        {"", ""},
    };
    for (const auto& [installPath, holder] : cases)
        EXPECT_EQ(wizard::HoldingFolder(installPath), holder) << installPath;
}

TEST_F(CardTasksTest, CardFillingUpFailsTheCopyWithTheDiskFullErrorAndALaterRunFinishesIt)
{
    // A small exFAT card is mounted; where mounting is not possible the test is skipped.
    testsupport::MountedCard small(testsupport::MountedCard::FileSystem::Exfat, 8);
    if (!small.Ok())
        GTEST_SKIP() << small.SkipReason();
    // Must be set before Factory and AddPrepared's callers use the card, since InstallPathOf and
    // OnTarget both read m_cardRoot.
    m_cardRoot = small.Path();
    testsupport::CaptureSink log("MelcoraWizard", common::debug::LogError);
    const std::string content(300000, 'c');
    const int id = AddPrepared("P", "p.bin", content, "maps");
    // The card is full where the copy is written, beside its destination.
    std::filesystem::create_directories(OnTarget(TargetKind::Card, "maps"));
    // Leaves 64 * 1024 = 65536 bytes free, less than the 300000-byte copy.
    testsupport::FillLeaving(small.Path() + "/filler.bin", 64 * 1024);
    auto factory = Factory(TargetKind::Card);

    const auto failed = Process(*factory, {id});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.error, TaskError::Make(ErrorCategory::FileSystem, int32_t(platform::kErrorDiskFull)));
    // The copy goes from the plain local name, because the "~" file was already moved, to a
    // ".qnd-new" name beside the destination.
    const std::string copyFailure = "Failed copying file: " + Root("maps/p.bin") + " to "
                                    + OnTarget(TargetKind::Card, "maps/p.bin.qnd-new");
    EXPECT_EQ(log.Messages("MelcoraWizard"), (std::vector<std::string>{copyFailure}));
    // The package stays Prepared so a later run can install it.
    EXPECT_EQ(Record(id)->first, PackageStatus::Prepared);
    // Neither the copy nor what stood for it is left on the card.
    EXPECT_FALSE(std::filesystem::exists(
        std::filesystem::symlink_status(OnTarget(TargetKind::Card, "maps/p.bin.qnd-new"))));
    EXPECT_FALSE(std::filesystem::exists(OnTarget(TargetKind::Card, "maps/p.bin")));

    // Once there is room, processing again copies the verified file that the
    // failed run had already moved onto its local name.
    std::filesystem::remove(small.Path() + "/filler.bin");
    // The same factory is reused; no reconnect is needed after the card gets room.
    const auto retried = Process(*factory, {id});
    EXPECT_EQ(retried.status, 0);
    EXPECT_EQ(ReadFile(OnTarget(TargetKind::Card, "maps/p.bin")), content);
    EXPECT_EQ(Record(id)->first, PackageStatus::Installed);
}

TEST_P(TargetPackageTasksTest, LocalCopyThatNoLongerMatchesItsRecordIsNotInstalled)
{
    const TargetKind kind = GetParam();
    const int id = AddPrepared("P", "p.bin", "what was verified");
    // With the "~" file gone and a different plain local file in place, the local copy no longer
    // matches what was verified.
    ASSERT_TRUE(std::filesystem::remove(Root("p.bin~")));
    WriteFile(Root("p.bin"), "another version of the file");
    auto factory = Factory(kind);

    const auto outcome = Process(*factory, {id});
    EXPECT_EQ(outcome.status, 1);
    // The mismatch is an Internal error with code 0, and nothing reaches the target.
    EXPECT_EQ(outcome.error, TaskError::Make(ErrorCategory::Internal, 0));
    EXPECT_FALSE(std::filesystem::exists(OnTarget(kind, "p.bin")));
}

TEST_P(TargetPackageTasksTest, FilesCopiedByAnEarlierFailedRunCountAsInPlace)
{
    const TargetKind kind = GetParam();
    // The first file reached the target before the run failed on the second.
    PackageFile first = Served("first.bin", "first");
    // The first file is already Installed and identical on the target, so only the Verified second
    // file needs copying.
    first.mode = FileMode::Installed;
    WriteFile(Root("first.bin"), "first");
    WriteFile(OnTarget(kind, "first.bin"), "first");
    PackageFile second = Served("second.bin", "second");
    second.mode = FileMode::Verified;
    WriteFile(Root("second.bin~"), "second");
    // 11 is the 5 + 6 bytes of the two files.
    const int id = Add("P", {first, second}, PackageStatus::Prepared, PackageOrder::Install, 11);
    auto factory = Factory(kind);

    const auto outcome = Process(*factory, {id});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(ReadFile(OnTarget(kind, "second.bin")), "second");
    EXPECT_EQ(Record(id)->first, PackageStatus::Installed);
}

} // namespace

namespace {

// A target factory whose database write-back runs `hook` once, after its
// first block: the moment a card is pulled or fills up.
template <class Factory> class HookedFactory : public Factory
{
public:
    using Factory::Factory;
    // Public so the fixture can set it through a pointer; a write-back with no hook set behaves
    // like the plain factory.
    std::function<void()> hook;

protected:
    // std::exchange clears the hook before running it, so it fires only once even if later blocks
    // follow; the base's result is returned unchanged.
    bool _OnDatabaseBlock(uint64_t done, uint64_t size) override
    {
        if (auto run = std::exchange(hook, nullptr))
            run();
        return Factory::_OnDatabaseBlock(done, size);
    }
};

// Runs each write-back case on the card and on the device, starting from a small old record on the
// target and a large local database.
class DatabaseWriteBackTest : public installtest::TargetFixture,
                              public testing::WithParamInterface<TargetKind>
{
protected:
    // More than one block of either copy.
    static constexpr size_t kDatabaseSize = 3 * 1024 * 1024 + 5;

    // The hooked factory replaces what Factory() would build, so tests can reach its hook.
    void SetUp() override
    {
        installtest::TargetFixture::SetUp();
        WriteFile(OnTarget(GetParam(), "packages"), "the old record");
        WriteFile(DataDirectory("packages"), std::string(kDatabaseSize, 'n'));
        if (GetParam() == TargetKind::Card) {
            auto factory = std::make_unique<HookedFactory<wizard::SDPackageTransactionFactory>>(
                m_root, InstallPathOf(TargetKind::Card));
            // The pointer is taken before the move; moving the unique_ptr keeps the object at the
            // same address, so it stays valid while m_factory lives.
            hook = &factory->hook;
            m_factory = std::move(factory);
        } else {
            auto factory = std::make_unique<HookedFactory<wizard::RapiPackageTransactionFactory>>(
                m_root, InstallPathOf(TargetKind::Device));
            hook = &factory->hook;
            m_factory = std::move(factory);
        }
        // Write-back needs a connected target.
        ASSERT_TRUE(m_factory->ConnectTarget(m_ui));
    }

    // Nothing of a write-back is left beside the database.
    void ExpectNoLeftovers() const
    {
        // A leftover ".new" must not exist, even as a link that points nowhere.
        EXPECT_FALSE(
            std::filesystem::exists(std::filesystem::symlink_status(OnTarget(GetParam(), "packages.new"))));
        EXPECT_FALSE(std::filesystem::exists(OnTarget(GetParam(), "packages.old")));
    }

    std::unique_ptr<wizard::WizardPackageTransactionFactory> m_factory;
    std::function<void()>* hook = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Targets, DatabaseWriteBackTest,
                         testing::Values(TargetKind::Card, TargetKind::Device), installtest::KindName);

TEST_P(DatabaseWriteBackTest, TheOldDatabaseStaysWholeUntilTheNewOneIsComplete)
{
    std::string duringCopy;
    *hook = [&] { duringCopy = ReadFile(OnTarget(GetParam(), "packages")); };
    ASSERT_TRUE(m_factory->CopyDBtoTarget());
    EXPECT_EQ(duringCopy, "the old record");
    // Compared with == rather than EXPECT_EQ so that a failure does not print two strings of
    // several megabytes.
    EXPECT_TRUE(ReadFile(OnTarget(GetParam(), "packages")) == std::string(kDatabaseSize, 'n'));
    ExpectNoLeftovers();

    // Again over the database just written (read-only on a device), and
    // over a stale new copy of an earlier, failed write-back.
    WriteFile(DataDirectory("packages"), "a later record");
    // A stale ".new" from an earlier run must be replaced, not block the write-back.
    WriteFile(OnTarget(GetParam(), "packages.new"), "stale");
    // The hook was used up by the first call, so this write-back runs without it.
    ASSERT_TRUE(m_factory->CopyDBtoTarget());
    EXPECT_EQ(ReadFile(OnTarget(GetParam(), "packages")), "a later record");
    ExpectNoLeftovers();
}

TEST_P(DatabaseWriteBackTest, TargetFillingUpKeepsTheOldDatabase)
{
    // A card full after a block: its new database is written to the full
    // device; a device's storage takes a block and a half.
    std::optional<wizardtest::ScopedEnv> room;
    std::unique_ptr<testsupport::MountedCard> small;
    if (GetParam() == TargetKind::Card) {
        // SetUp built the factory for m_card, so the record and factory are remade on the mounted
        // card.
        small = std::make_unique<testsupport::MountedCard>(testsupport::MountedCard::FileSystem::Exfat, 8);
        if (!small->Ok())
            GTEST_SKIP() << small->SkipReason();
        m_cardRoot = small->Path();
        WriteFile(OnTarget(GetParam(), "packages"), "the old record");
        auto factory = std::make_unique<HookedFactory<wizard::SDPackageTransactionFactory>>(
            m_root, InstallPathOf(TargetKind::Card));
        hook = &factory->hook;
        m_factory = std::move(factory);
        ASSERT_TRUE(m_factory->ConnectTarget(m_ui));
        // Fills the card after connecting, leaving 1536 * 1024 = 1572864 bytes, less than the
        // roughly 3 MB database.
        testsupport::FillLeaving(small->Path() + "/filler.bin", 1536 * 1024);
    } else {
        // ScopedEnv keeps QND_DEVICE_ROOM_BYTES at 100000 until the test ends; the device is
        // connected again after the value is in place.
        room.emplace("QND_DEVICE_ROOM_BYTES", "100000");
        ASSERT_TRUE(m_factory->ConnectTarget(m_ui));
    }

    // The write-back must fail and keep the old database intact.
    EXPECT_FALSE(m_factory->CopyDBtoTarget());
    EXPECT_EQ(ReadFile(OnTarget(GetParam(), "packages")), "the old record");
    ExpectNoLeftovers();
}

TEST_P(DatabaseWriteBackTest, TargetGoneMidCopyWritesNothingInItsPlace)
{
    if (GetParam() == TargetKind::Card) {
        // The card is pulled: its folder goes, and nothing may bring it back.
        *hook = [&] { std::filesystem::remove_all(m_card.Path()); };
        EXPECT_FALSE(m_factory->CopyDBtoTarget());
        // A failing write-back must not recreate the removed folder.
        EXPECT_FALSE(std::filesystem::exists(m_card.Path()));
    } else {
        // The device's link goes; its storage keeps the old database.
        *hook = [] { wizard::Rapi().CeRapiUninit(); };
        EXPECT_FALSE(m_factory->CopyDBtoTarget());
        EXPECT_EQ(ReadFile(OnTarget(GetParam(), "packages")), "the old record");
    }
}

} // namespace
