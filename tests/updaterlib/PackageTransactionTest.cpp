#include "updaterlib/PackageTransaction.h"

#include "EngineFixture.h"
#include "updaterlib/PackageFileTask.h"
#include "updaterlib/PackageTask.h"
#include "updaterlib/PackageTransactionFactory.h"

#include <gtest/gtest.h>

namespace {

using enginetest::EngineFixture;
using enginetest::Outcome;
using enginetest::Progress;
using updaterlib::PackageTransaction;
using updaterlib::TaskError;
using namespace updaterlib;

constexpr int32_t kPrepare = PackageTransaction::kModePrepare;
constexpr int32_t kProcess = PackageTransaction::kModeProcess;

class PackageTransactionTest : public EngineFixture
{
protected:
    // The paths of the files the server was asked for, in order.
    std::vector<std::string> Requested() const
    {
        std::vector<std::string> paths;
        for (const auto& request : m_server.Requests())
            paths.push_back(request.path);
        return paths;
    }
};

TEST_F(PackageTransactionTest, DeletionsRunFirstThenInstallsInListOrder)
{
    testsupport::CaptureSink log("PackageTransaction", common::debug::LogInfo);
    const int a =
        Add("A", {Served("a.bin", "content of A")}, PackageStatusAvailable, PackageOrderInstall, 12);
    PackageFile installed = Served("b.bin", "content of B");
    installed.mode = FileModeInstalled;
    testsupport::WriteFile(Root("b.bin"), "content of B");
    const int b = Add("B", {installed}, PackageStatusInstalled, PackageOrderDelete, 12);
    const int c = Add("C", {Served("maps/c.bin", "content of C", "data")}, PackageStatusAvailable,
                      PackageOrderInstall, 12);

    ASSERT_TRUE(Service().Start(kProcess, Packages({a, b, c})));
    const auto outcome = Service().WaitOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 0);
    EXPECT_EQ(outcome->error, TaskError());

    const std::vector<std::string> done = {
        "Package B is uninstalled.", "Package A is downloaded, starting check.", "Package A is prepared.",
        "Package A is installed.",   "Package C is downloaded, starting check.", "Package C is prepared.",
        "Package C is installed.",
    };
    EXPECT_EQ(log.Messages("PackageTransaction", common::debug::LogInfo), done);
    EXPECT_EQ(Requested(), (std::vector<std::string>{"/files/a.bin", "/files/maps/c.bin"}));

    EXPECT_FALSE(common::file::FileExists(Root("b.bin")));
    EXPECT_EQ(testsupport::ReadFile(Root("a.bin")), "content of A");
    EXPECT_EQ(testsupport::ReadFile(Root("data/maps/c.bin")), "content of C");
    EXPECT_FALSE(common::file::FileExists(Root("a.bin~")));
    EXPECT_EQ(Record(a), std::make_pair(4, 1));
    EXPECT_EQ(Record(b), std::make_pair(1, 1));
    EXPECT_EQ(Record(c), std::make_pair(4, 1));
    EXPECT_EQ(Mode("a.bin"), FileModeInstalled);
    EXPECT_EQ(Mode("b.bin"), FileModeNothingLocal);
    EXPECT_EQ(Service().OutcomeCount(), 1u);
}

TEST_F(PackageTransactionTest, PackagesAlreadyAsRequestedGiveNoWork)
{
    const struct
    {
        int status;
        int order;
    } cases[] = {
        {PackageStatusInstalled, PackageOrderInstall},
        {PackageStatusAvailable, PackageOrderDelete},
        {PackageStatusPrepared, PackageOrderNone},
        {PackageStatusAvailable, PackageOrderUndefined},
    };
    std::vector<int> ids;
    for (size_t i = 0; i < std::size(cases); ++i)
        ids.push_back(Add("P" + std::to_string(i), {Served("p" + std::to_string(i), "p")}, cases[i].status,
                          cases[i].order));

    for (int32_t mode : {kPrepare, kProcess}) {
        EXPECT_FALSE(Service().Start(mode, Packages(ids)));
        EXPECT_TRUE(Service().Built());
        EXPECT_FALSE(Service().WaitOutcome(std::chrono::milliseconds(200)));
    }
    EXPECT_TRUE(m_server.Requests().empty());
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Record(ids[i]), std::make_pair(cases[i].status, cases[i].order));
}

TEST_F(PackageTransactionTest, PreparedPackagesAreSkippedWhenPreparingAndInstalledWhenProcessing)
{
    PackageFile file = Served("p.bin", "prepared content");
    file.mode = FileModeVerified;
    testsupport::WriteFile(Root("p.bin~"), "prepared content");
    const int p = Add("P", {file}, PackageStatusPrepared, PackageOrderInstall, 16);

    // Nothing is left to start: the transaction ends at once, successfully.
    EXPECT_FALSE(Service().Start(kPrepare, Packages({p})));
    ASSERT_TRUE(Service().Built());
    auto outcome = Service().WaitOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 0);
    EXPECT_EQ(Record(p), std::make_pair(3, 4));
    EXPECT_EQ(Mode("p.bin"), FileModeVerified);
    EXPECT_TRUE(common::file::FileExists(Root("p.bin~")));
    EXPECT_FALSE(common::file::FileExists(Root("p.bin")));

    ASSERT_TRUE(Service().Start(kProcess, Packages({p})));
    outcome = Service().WaitOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 0);
    EXPECT_EQ(Record(p), std::make_pair(4, 1));
    EXPECT_EQ(Mode("p.bin"), FileModeInstalled);
    EXPECT_EQ(testsupport::ReadFile(Root("p.bin")), "prepared content");
    EXPECT_FALSE(common::file::FileExists(Root("p.bin~")));
    // Neither transaction downloaded anything.
    EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(PackageTransactionTest, DownloadAndCheckEachCountAsHalfOfAPackage)
{
    PackageFile first = Served("first.bin", std::string(100, 'a'));
    first.mode = FileModeVerified;
    testsupport::WriteFile(Root("first.bin~"), std::string(100, 'a'));
    const int a = Add("A", {first}, PackageStatusPrepared, PackageOrderInstall, 100);
    const int b = Add("B", {Served("second.bin", std::string(300, 'b'))}, PackageStatusAvailable,
                      PackageOrderInstall, 300);

    // B has downloaded 150 bytes, then checked 100, while A is prepared.
    const struct
    {
        uint32_t kind;
        uint64_t fileDone;
        uint64_t done;
        uint64_t itemDone;
    } cases[] = {
        {kProgressDownload, 150, 350, 150},
        {kProgressCheck, 100, 600, 400},
    };
    for (const auto& c : cases) {
        Service().ClearRecords();
        Service().Run([&] {
            auto transaction =
                PackageTransactionFactory().CreateTransaction(Service(), kPrepare, Packages({a, b}));
            ASSERT_TRUE(transaction);
            ASSERT_EQ(transaction->Tasks().size(), 2u);
            ProgressEvent event(c.kind, c.fileDone, 0, "second.bin");
            transaction->Tasks()[1]->OnFileProgress(event);
        });
        const std::vector<Progress> published = Service().Published();
        ASSERT_EQ(published.size(), 1u);
        EXPECT_EQ(published[0].kind, c.kind);
        EXPECT_EQ(published[0].total, 800u);
        EXPECT_EQ(published[0].done, c.done);
        EXPECT_EQ(published[0].itemDone, c.itemDone);
        EXPECT_EQ(published[0].itemTotal, 600u);
        EXPECT_EQ(published[0].text, "second.bin");
    }
}

} // namespace
