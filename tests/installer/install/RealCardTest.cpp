// The card rules on real card file systems: what the mount table says of
// each, and packages that such a card cannot hold refused before anything
// is downloaded.

#include "SessionFixture.h"
#include "installer/install/SDPackageFileTask.h"
#include "installer/install/TargetPath.h"
#include "support/engine/ServiceTestSupport.h"
#include "updaterlib/UpdaterEvents.h"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace sessiontest;
using testing::HasSubstr;
using updaterlib::PackageOrder;
using updaterlib::TaskKind;
using updaterlib::UpdaterResult;

class RealCardTest : public SessionFixture
{
protected:
    // Serves a catalogue of the navigator and one more package, `name`, with
    // the files given (path, claimed size); each file holds its own path.
    void PublishClaim(const std::string& name, const std::vector<std::pair<std::string, uint64_t>>& files)
    {
        site.Publish({navigator, prague}, {{"apps", ""}, {"maps", ""}});
        std::vector<updatertest::CataloguePackageText> texts = {
            updatertest::CataloguePackage("navigator", "7.1", "app", {"apps"}, 11)};
        texts[0].files.push_back({"Quendel.bin", updatertest::Md5Text("the program"),
                                  site.server.Url(site.FilePath(navigator, "Quendel.bin")), "bin"});
        updatertest::CataloguePackageText claimed =
            updatertest::CataloguePackage(name, "1", "map", {"maps"}, 1000);
        for (const auto& [path, size] : files) {
            const std::string address = "/files/" + name + "/" + path;
            claimed.files.push_back({path, updatertest::Md5Text(path), site.server.Url(address), "maps"});
            site.server.AddFixed(address, 200, path, "application/octet-stream");
        }
        texts.push_back(claimed);
        std::string xml = updatertest::CatalogueXml(texts, {{"apps", ""}, {"maps", ""}});
        for (const auto& [path, size] : files) {
            const std::string tail = "/files/" + name + "/" + path + "</url>";
            if (const size_t at = xml.find(tail); at != std::string::npos)
                xml.insert(at + tail.size(), "<size>" + std::to_string(size) + "</size>");
        }
        site.server.AddFixed("/", 200, xml, "text/xml");
    }
};

INSTANTIATE_TEST_SUITE_P(RealCards, RealCardTest,
                         testing::Values(TargetKind::ExfatCard, TargetKind::Fat32Card), TargetName);

TEST_P(RealCardTest, TheMountTableTellsTheCardsFileSystem)
{
    const wizard::CardKind kind = wizard::CardKindAt(CardFolder() + "/Trevandor Car Navigation");
    EXPECT_EQ(kind.fileSystem,
              Kind() == TargetKind::ExfatCard ? wizard::CardFileSystem::Exfat : wizard::CardFileSystem::Fat)
        << mounted->MountType();
    EXPECT_TRUE(kind.ignoresCase) << mounted->MountType();
    // And the file system does ignore case, as the rules assume.
    testsupport::WriteFile(CardFolder() + "/Case.txt", "one");
    EXPECT_EQ(ReadFile(CardFolder() + "/CASE.TXT"), "one");
}

TEST_P(RealCardTest, WhatTheCardCannotHoldIsRefusedBeforeItsDownload)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, uint64_t>> files;
        bool refusedOnExfat;
        const char* named;
    };
    const Case cases[] = {
        {"a file of 4 GiB", {{"small.map", 10}, {"big.map", 4ull << 30}}, false, "maps/big.map"},
        {"a colon", {{"cz:1.map", 10}}, true, "maps/cz:1.map"},
        {"a device name", {{"aux.map", 10}}, true, "maps/aux.map"},
        {"a trailing dot", {{"cz.", 10}}, true, "maps/cz."},
        {"letter case", {{"Prague.map", 10}, {"PRAGUE.MAP", 10}}, true, "maps/PRAGUE.MAP"},
    };
    int number = 0;
    for (const Case& c : cases) {
        // A package of its own each time, as the card keeps what a case installed.
        const std::string name = "claimed" + std::to_string(++number);
        PublishClaim(name, c.files);
        auto session = MakeSession();
        ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened) << c.what;
        ASSERT_EQ(session->RunSynchronize().code, UpdaterResult::Ok) << c.what;
        const size_t requestsBefore = site.FileRequests().size();
        const auto outcome = session->RunSelection({{Id(name), PackageOrder::Install}});
        const bool refused = Kind() == TargetKind::Fat32Card || c.refusedOnExfat;
        if (refused) {
            EXPECT_EQ(outcome.run.kind, updaterlib::TaskKind::Preparation) << c.what;
            EXPECT_EQ(outcome.run.code, updaterlib::UpdaterResult::RefusedByCard) << c.what;
            EXPECT_THAT(outcome.run.message, HasSubstr(c.named)) << c.what;
            EXPECT_EQ(site.FileRequests().size(), requestsBefore) << c.what << ": nothing was downloaded";
            EXPECT_NE(TargetStatus(name), "4") << c.what;
        } else {
            // exFAT holds files of any size (the server's is small).
            EXPECT_TRUE(outcome.Succeeded())
                << c.what << ": " << outcome.run.code << " " << outcome.run.message;
            EXPECT_EQ(TargetStatus(name), "4") << c.what;
        }
        EXPECT_TRUE(outcome.databaseWritten) << c.what;
    }
}

// Each copy is read back from the card after its pages left the PC's cache;
// a byte changed on the card between the copy and the check fails the run
// and says so. Without verification the same change goes unnoticed.
TEST_P(RealCardTest, VerificationReadsTheCopyBackFromTheCard)
{
    struct HookScope
    {
        ~HookScope() { wizard::SDPackageFileTask::SetBeforeVerifyHook(nullptr); }
    } hookScope;
    std::vector<std::string> checked;
    wizard::SDPackageFileTask::SetBeforeVerifyHook([&checked](const std::string& path) {
        checked.push_back(path);
        if (path.find("prague.map") == std::string::npos)
            return;
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(1000);
        file.put('X');
    });
    auto session = MakeSession();
    ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened);
    ASSERT_EQ(session->RunSynchronize().code, UpdaterResult::Ok);

    const auto outcome = session->RunSelection(
        {{Id("navigator"), PackageOrder::Install}, {Id("prague"), PackageOrder::Install}});
    EXPECT_FALSE(outcome.Succeeded());
    EXPECT_EQ(outcome.run.kind, updaterlib::TaskKind::Processing);
    EXPECT_THAT(outcome.run.cause, HasSubstr("CARD_FAIL_VERIFY: maps/prague.map"));
    EXPECT_TRUE(outcome.databaseWritten);
    EXPECT_NE(TargetStatus("prague"), "4");
    EXPECT_FALSE(OnTargetExists("maps/prague.map"));
    EXPECT_FALSE(checked.empty());

    // Turned off, nothing is read back.
    session.reset();
    checked.clear();
    auto options = Options();
    options.verifyAfterCopy = false;
    InstallSession unchecked(&settings, &language, ui, &listener, options);
    ASSERT_EQ(unchecked.Open(), InstallSession::OpenResult::Opened);
    EXPECT_TRUE(unchecked.RunSelection({{Id("prague"), PackageOrder::Install}}).Succeeded());
    EXPECT_TRUE(checked.empty());
    EXPECT_EQ(TargetStatus("prague"), "4");
}

// A write that fails says which file and why.
TEST_P(RealCardTest, AFailedWriteNamesTheFileAndTheCause)
{
    if (Kind() != TargetKind::ExfatCard)
        GTEST_SKIP() << "fusefat reports no sizes, and the same copy runs on both";
    // More than the card holds.
    const SitePackage atlas{"atlas", "1",   "map", {"maps"}, {{"atlas.map", std::string(80u << 20, 'a')}},
                            0,       "maps"};
    site.Publish({navigator, prague, atlas}, {{"apps", ""}, {"maps", ""}});
    auto session = MakeSession();
    ASSERT_EQ(session->Open(), InstallSession::OpenResult::Opened);
    ASSERT_EQ(session->RunSynchronize().code, UpdaterResult::Ok);
    const auto full = session->RunSelection({{Id("atlas"), PackageOrder::Install}});
    EXPECT_FALSE(full.Succeeded());
    EXPECT_EQ(full.run.cause, "CARD_FAIL_NO_SPACE: maps/atlas.map");
    EXPECT_FALSE(OnTargetExists("maps/atlas.map"));

    // The card taken out while the map is copied.
    listener.OnNextInstallProgress([this] { mounted->Unmount(); });
    const auto removed = session->RunSelection({{Id("prague"), PackageOrder::Install}});
    EXPECT_FALSE(removed.Succeeded());
    EXPECT_THAT(removed.run.cause, HasSubstr("CARD_FAIL_REMOVED: maps/prague."));
}

} // namespace
