/*
 * Tests the updater service's own behaviour: its state on start, its refusal of work after a
 * failure, its preparation texts, and finding and removing the old installation layout. Each test
 * builds a ServiceRig, starts the service thread, issues commands, and reads the results back from
 * the rig's event log and stored database state. Each state change is logged as a pair, new state
 * first and previous state second. Commands answer through the log's task-done list, so a test
 * waits for the expected count before comparing.
 */
#include "libs/common/file/FileSystem.h"
#include "platform/FileAttributes.h"
#include "support/CaptureSink.h"
#include "support/TempDir.h"
#include "support/engine/ServiceTestSupport.h"
#include "updaterlib/EngineRecords.h"
#include "updaterlib/GroupModel.h"
#include "updaterlib/PackageModel.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace updatertest;
using updaterlib::UpdaterService;
using Done = ServiceEventLog::Done;
using StateChange = ServiceEventLog::StateChange;
using updaterlib::PackageOrder;
using updaterlib::TaskKind;
using updaterlib::UpdaterResult;
using State = updaterlib::UpdaterState;

TEST(UpdaterServiceTest, StartsIdleWithTheStateStored)
{
    // A fresh rig is only constructed; Start brings it to Idle, and Idle is stored in the database
    // as "0".
    ServiceRig rig;
    EXPECT_EQ(rig.service->State(), updaterlib::UpdaterState::Constructed);
    ASSERT_TRUE(rig.Start());
    EXPECT_EQ(rig.service->State(), updaterlib::UpdaterState::Idle);
    EXPECT_EQ(rig.StoredState(), "0");
    EXPECT_EQ(rig.log->States(), (std::vector<StateChange>{{State::Idle, State::Constructed}}));
    // The catalogue cache lives under the data root in updates/updates.xml.
    EXPECT_EQ(rig.service->CacheFile(), rig.DataRoot() + "/updates/updates.xml");
}

// A data directory that cannot hold the database: one state change to -1,
// and every command is refused from then on.
TEST(UpdaterServiceTest, UnusableDataDirectoryRefusesAllWork)
{
    testsupport::CaptureSink sink("UpdaterService");
    testsupport::TempDir other;
    // A plain file named blocker makes blocker/data impossible to create, so the database cannot
    // be opened there.
    testsupport::WriteFile(other / "blocker", "a file where the data folder should be");
    ServiceRig::Options options;
    options.dataRoot = other / "blocker/data";
    ServiceRig rig(std::move(options));

    // CreateThread is used instead of Start because the rig's Start would expect Idle, and this
    // service can only reach Failed.
    ASSERT_TRUE(rig.service->CreateThread());
    ASSERT_TRUE(rig.log->WaitStates(1));
    EXPECT_EQ(rig.service->State(), updaterlib::UpdaterState::Failed);
    EXPECT_EQ(sink.Messages("UpdaterService", common::debug::LogError),
              std::vector<std::string>{"Failed to initialize package database on service start."});

    // Four commands are sent, but only three answers are expected: a refused PreparePackages is
    // answered as a Processing task, and Cancel adds no answer of its own.
    rig.service->Synchronize();
    rig.service->PreparePackages({{1, PackageOrder::Install}});
    rig.service->StartProcessing();
    rig.service->Cancel();
    ASSERT_TRUE(rig.log->WaitTaskDone(3));
    EXPECT_EQ(rig.log->TaskDone(), (std::vector<Done>{{TaskKind::Synchronization, UpdaterResult::Busy, "", 0},
                                                      {TaskKind::Processing, UpdaterResult::Busy, "", 0},
                                                      {TaskKind::Processing, UpdaterResult::Busy, "", 0}}));
    // A refused preparation still sends one prepare progress event, and the cancel sends one
    // cancel progress event.
    EXPECT_EQ(rig.log->ProgressOf(updaterlib::kProgressPrepare).size(), 1u);
    EXPECT_EQ(rig.log->ProgressOf(updaterlib::kProgressCancel).size(), 1u);
    EXPECT_EQ(rig.log->States(), (std::vector<StateChange>{{State::Failed, State::Constructed}}));

    // With no database, the models are empty rather than missing, both for a package group and for
    // the group list with parent -1.
    EXPECT_EQ(rig.service->CreatePackageModel(1, UpdaterService::kVariantInstall)->GetRowCount(), 0);
    EXPECT_EQ(rig.service->CreateGroupModel(-1, UpdaterService::kVariantInstall)->GetRowCount(), 0);
}

// A state that cannot be written ends all work: the service turns to -1 for
// good and refuses the command that could not begin.
TEST(UpdaterServiceTest, StateThatCannotBeStoredIsFinal)
{
    testsupport::CaptureSink sink("UpdaterService");
    ServiceRig rig;
    ASSERT_TRUE(rig.Start());
    // Deleting the app_info row leaves nowhere to write the state, so the next state change fails.
    ASSERT_TRUE(Exec(rig.DatabasePath(), "DELETE FROM app_info"));

    // Synchronize is refused as Busy because its state could not be stored; the log shows the
    // service moving from Idle to Failed instead of to Synchronizing.
    rig.service->Synchronize();
    ASSERT_TRUE(rig.log->WaitTaskDone(1));
    EXPECT_EQ(rig.log->States(),
              (std::vector<StateChange>{{State::Idle, State::Constructed}, {State::Failed, State::Idle}}));
    EXPECT_EQ(rig.log->TaskDone(),
              (std::vector<Done>{{TaskKind::Synchronization, UpdaterResult::Busy, "", 0}}));
    EXPECT_EQ(sink.Messages("UpdaterService", common::debug::LogError),
              std::vector<std::string>{"Failed to store updater state 1 (7)."});

    // Putting the row back does not revive the service: both later commands are still refused, and
    // no further state change is logged.
    ASSERT_TRUE(Exec(rig.DatabasePath(), "INSERT INTO app_info (db_version, updater_state) VALUES (6, 0)"));
    rig.service->StartProcessing();
    rig.service->Synchronize();
    ASSERT_TRUE(rig.log->WaitTaskDone(3));
    EXPECT_EQ(rig.log->TaskDone()[1], (Done{TaskKind::Processing, UpdaterResult::Busy, "", 0}));
    EXPECT_EQ(rig.log->TaskDone()[2], (Done{TaskKind::Synchronization, UpdaterResult::Busy, "", 0}));
    EXPECT_EQ(rig.log->States().size(), 2u);
    EXPECT_EQ(rig.service->State(), updaterlib::UpdaterState::Failed);
}

TEST(UpdaterServiceTest, PreparationMessages)
{
    // Pairs of result code and expected text; the code is cast straight to UpdaterResult, so codes
    // missing from the enum are checked as well.
    const std::pair<int32_t, const char*> cases[] = {
        {0, ""},
        {1, "internal error"},
        {5, "internal error"},
        {6, "download failed"},
        {7, ""},
        {8, "internal error"},
        {9, "internal error"},
        {13, "internal error"},
        {14, ""},
        {16, "internal error"},
        {17, "something went wrong and we don't know what"},
        {18, ""},
        {19, "file integrity check failed"},
        {20, "I/O"},
        {21, "not enough free space"},
        {22, "cancelled"},
        {23, ""},
        {24, "unknown"},
        {25, "network access was denied"},
        {26, "version change check"},
        {27, ""},
    };
    // Codes the engine never makes have texts too, so the table walks the numbers.
    for (const auto& [code, message] : cases)
        EXPECT_STREQ(updaterlib::PreparationMessage(static_cast<UpdaterResult>(code)), message) << code;
}

TEST(UpdaterServiceTest, DetectOldLayout)
{
    testsupport::TempDir dir;
    // An empty folder, and a folder where defs is a file, both give the same -1 pair; only a defs
    // directory changes the answer.
    EXPECT_EQ(UpdaterService::DetectOldLayout(dir.Path()), (std::pair<int, int>{-1, -1}));
    testsupport::WriteFile(dir / "defs", "a file, not a folder");
    EXPECT_EQ(UpdaterService::DetectOldLayout(dir.Path()), (std::pair<int, int>{-1, -1}));
    ASSERT_TRUE(common::file::DeleteFile(dir / "defs"));
    ASSERT_TRUE(common::file::CreateDirectory(dir / "defs"));
    EXPECT_EQ(UpdaterService::DetectOldLayout(dir.Path()), (std::pair<int, int>{3, 1}));
}

// Fixture that fills a temporary folder with every folder of the old layout, each holding
// sub/file.bin, plus the old program and an unrelated keep folder.
class OldLayoutTest : public ::testing::Test
{
protected:
    // Ten folders; with the program that makes the eleven entries Remaining can report.
    static constexpr const char* kFolders[] = {"fonts",   "gps",   "history", "loc",    "maps",
                                               "scripts", "skins", "traces",  "voices", "defs"};

    void SetUp() override
    {
        for (const char* folder : kFolders)
            testsupport::WriteFile(dir / folder + "/sub/file.bin", folder);
        testsupport::WriteFile(dir / "Quendel.exe", "program");
        testsupport::WriteFile(dir / "keep/data.bin", "not part of the old layout");
    }

    // Lists, in kFolders order and then the program, the old-layout entries still present; keep is
    // never listed, so it is checked on its own.
    std::vector<std::string> Remaining() const
    {
        std::vector<std::string> names;
        for (const char* folder : kFolders) {
            if (common::file::FileExists(dir / folder))
                names.push_back(folder);
        }
        if (common::file::FileExists(dir / "Quendel.exe"))
            names.push_back("Quendel.exe");
        return names;
    }

    testsupport::TempDir dir;
};

TEST_F(OldLayoutTest, RemovesEveryFolderAndTheProgram)
{
    // Variant 1 is the only one that removes anything; the keep folder must survive.
    EXPECT_TRUE(UpdaterService::RemoveOldLayout(dir.Path(), 1));
    EXPECT_TRUE(Remaining().empty());
    EXPECT_TRUE(common::file::FileExists(dir / "keep/data.bin"));

    testsupport::TempDir empty;
    // A folder with none of the old entries still counts as success.
    EXPECT_TRUE(UpdaterService::RemoveOldLayout(empty.Path(), 1));
}

TEST_F(OldLayoutTest, RecordedFilesAndTheFoldersHoldingThemStay)
{
    testsupport::WriteFile(dir / "defs/defaults.cfg", "installed");
    testsupport::WriteFile(dir / "maps/CZ.map", "installed");
    testsupport::WriteFile(dir / "maps/old.map", "old layout");
    // The recorded paths differ from the files on disk in case and separator: "MAPS\\cz.map" still
    // protects maps/CZ.map, so matching ignores case and accepts backslashes.
    EXPECT_TRUE(UpdaterService::RemoveOldLayout(dir.Path(), 1, {"defs/defaults.cfg", "MAPS\\cz.map"}));
    EXPECT_EQ(testsupport::ReadFile(dir / "defs/defaults.cfg"), "installed");
    EXPECT_EQ(testsupport::ReadFile(dir / "maps/CZ.map"), "installed");
    // Only the recorded files and their folders stay; siblings such as old.map and sub, and the
    // other old folders, are removed.
    for (const char* gone : {"maps/old.map", "maps/sub", "defs/sub", "fonts", "voices", "Quendel.exe"})
        EXPECT_FALSE(common::file::FileExists(dir / gone)) << gone;
    EXPECT_TRUE(common::file::FileExists(dir / "keep/data.bin"));
}

TEST_F(OldLayoutTest, LinksAreRemovedNotFollowed)
{
    testsupport::TempDir outside;
    testsupport::WriteFile(outside / "photos/holiday.jpg", "precious");
    // traces is replaced by a link to a folder outside, and maps/sub gets a link to a file
    // outside.
    ASSERT_TRUE(common::file::DeleteTree(dir / "traces"));
    std::filesystem::create_directory_symlink(outside / "photos", dir / "traces");
    std::filesystem::create_symlink(outside / "photos/holiday.jpg", dir / "maps/sub/linked.jpg");

    // Removing the links must not delete what they point to; the outside file is read back
    // unchanged.
    EXPECT_TRUE(UpdaterService::RemoveOldLayout(dir.Path(), 1));
    EXPECT_TRUE(Remaining().empty());
    EXPECT_EQ(testsupport::ReadFile(outside / "photos/holiday.jpg"), "precious");
}

TEST_F(OldLayoutTest, OtherVariantsRemoveNothing)
{
    // Every variant other than 1 returns false and leaves all eleven entries in place.
    for (int variant : {-1, 0, 2, 3})
        EXPECT_FALSE(UpdaterService::RemoveOldLayout(dir.Path(), variant)) << variant;
    EXPECT_EQ(Remaining().size(), 11u);
}

TEST_F(OldLayoutTest, FirstFailureStopsTheRemoval)
{
    // A read-only file inside maps stops the removal there.
    ASSERT_TRUE(platform::SetFileAttributes(dir / "maps/sub/file.bin", platform::kAttributeReadOnly));
    EXPECT_FALSE(UpdaterService::RemoveOldLayout(dir.Path(), 1));
    // fonts, gps, history and loc come before maps and are gone; maps and everything after it in
    // kFolders order, with the program, remain, so the folders are removed in that order.
    EXPECT_EQ(Remaining(), (std::vector<std::string>{"maps", "scripts", "skins", "traces", "voices", "defs",
                                                     "Quendel.exe"}));
    EXPECT_TRUE(common::file::FileExists(dir / "maps/sub/file.bin"));
    // The attribute is reset so that the temporary folder can be deleted afterwards.
    platform::SetFileAttributes(dir / "maps/sub/file.bin", platform::kAttributeNormal);
}

} // namespace
