/*
 * Runs PackageTransaction end to end on EngineFixture. Packages are added with files served by a
 * local HTTP server, and a transaction is started in prepare or process mode. Each test then
 * checks the outcome, the log lines, the server's requests, the files under the data root, and
 * each stored status, order and file mode. The cases cover task order, packages that need no work,
 * progress arithmetic, cancelling during a download or a retry wait, revert, and destroying a
 * transaction while an install is blocked. GatedFactory and NoFileTasks replace the factory's
 * file-task creation, to hold an install or to make creation fail.
 */
#include "updaterlib/PackageTransaction.h"

#include "platform/WaitHandle.h"
#include "support/engine/EngineFixture.h"
#include "updaterlib/LocalPackageFileTask.h"
#include "updaterlib/PackageFileTask.h"
#include "updaterlib/PackageTask.h"
#include "updaterlib/PackageTransactionFactory.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using enginetest::EngineFixture;
using enginetest::Outcome;
using enginetest::Progress;
using updaterlib::PackageTransaction;
using updaterlib::TaskError;
using namespace updaterlib;

// Short names for the two modes: prepare downloads and checks into "~" copies; process also
// deletes and installs.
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
    // Captures info lines from PackageTransaction to check the order in which the steps happen.
    testsupport::CaptureSink log("PackageTransaction", common::debug::LogInfo);
    const int a =
        Add("A", {Served("a.bin", "content of A")}, PackageStatus::Available, PackageOrder::Install, 12);
    PackageFile installed = Served("b.bin", "content of B");
    installed.mode = FileMode::Installed;
    testsupport::WriteFile(Root("b.bin"), "content of B");
    const int b = Add("B", {installed}, PackageStatus::Installed, PackageOrder::Delete, 12);
    // C's file has dstdir "data", so it is requested as /files/maps/c.bin and lands at
    // data/maps/c.bin.
    const int c = Add("C", {Served("maps/c.bin", "content of C", "data")}, PackageStatus::Available,
                      PackageOrder::Install, 12);

    // The list is A, B, C, but the log shows B's deletion first; A and C then each download,
    // check, prepare and install in list order.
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
    // Only two requests are made, since B's deletion downloads nothing.
    EXPECT_EQ(Requested(), (std::vector<std::string>{"/files/a.bin", "/files/maps/c.bin"}));

    EXPECT_FALSE(common::file::FileExists(Root("b.bin")));
    EXPECT_EQ(testsupport::ReadFile(Root("a.bin")), "content of A");
    EXPECT_EQ(testsupport::ReadFile(Root("data/maps/c.bin")), "content of C");
    // No "~" staging copy is left once A is installed.
    EXPECT_FALSE(common::file::FileExists(Root("a.bin~")));
    EXPECT_EQ(Record(a), std::make_pair(PackageStatus::Installed, PackageOrder::None));
    // The deleted package returns to Available with no order, and its file's mode to NothingLocal.
    EXPECT_EQ(Record(b), std::make_pair(PackageStatus::Available, PackageOrder::None));
    EXPECT_EQ(Record(c), std::make_pair(PackageStatus::Installed, PackageOrder::None));
    EXPECT_EQ(Mode("a.bin"), FileMode::Installed);
    EXPECT_EQ(Mode("b.bin"), FileMode::NothingLocal);
    EXPECT_EQ(Service().OutcomeCount(), 1u);
}

TEST_F(PackageTransactionTest, PackagesAlreadyAsRequestedGiveNoWork)
{
    const struct
    {
        PackageStatus status;
        PackageOrder order;
    } cases[] = {
        {PackageStatus::Installed, PackageOrder::Install},
        {PackageStatus::Available, PackageOrder::Delete},
        {PackageStatus::Prepared, PackageOrder::None},
        {PackageStatus::Available, PackageOrder::Undefined},
    };
    std::vector<int> ids;
    for (size_t i = 0; i < std::size(cases); ++i)
        ids.push_back(Add("P" + std::to_string(i), {Served("p" + std::to_string(i), "p")}, cases[i].status,
                          cases[i].order));

    for (int32_t mode : {kPrepare, kProcess}) {
        // Start returns false but a transaction is still built; unlike the prepared case below, no
        // outcome arrives within 200 ms.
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
    file.mode = FileMode::Verified;
    testsupport::WriteFile(Root("p.bin~"), "prepared content");
    const int p = Add("P", {file}, PackageStatus::Prepared, PackageOrder::Install, 16);

    // Nothing is left to start: the transaction ends at once, successfully.
    EXPECT_FALSE(Service().Start(kPrepare, Packages({p})));
    ASSERT_TRUE(Service().Built());
    auto outcome = Service().WaitOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 0);
    EXPECT_EQ(Record(p), std::make_pair(PackageStatus::Prepared, PackageOrder::Install));
    EXPECT_EQ(Mode("p.bin"), FileMode::Verified);
    EXPECT_TRUE(common::file::FileExists(Root("p.bin~")));
    EXPECT_FALSE(common::file::FileExists(Root("p.bin")));

    // In process mode the same package is installed from its "~" copy without any download.
    ASSERT_TRUE(Service().Start(kProcess, Packages({p})));
    outcome = Service().WaitOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 0);
    EXPECT_EQ(Record(p), std::make_pair(PackageStatus::Installed, PackageOrder::None));
    EXPECT_EQ(Mode("p.bin"), FileMode::Installed);
    EXPECT_EQ(testsupport::ReadFile(Root("p.bin")), "prepared content");
    EXPECT_FALSE(common::file::FileExists(Root("p.bin~")));
    // Neither transaction downloaded anything.
    EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(PackageTransactionTest, DownloadAndCheckEachCountAsHalfOfAPackage)
{
    PackageFile first = Served("first.bin", std::string(100, 'a'));
    first.mode = FileMode::Verified;
    testsupport::WriteFile(Root("first.bin~"), std::string(100, 'a'));
    const int a = Add("A", {first}, PackageStatus::Prepared, PackageOrder::Install, 100);
    const int b = Add("B", {Served("second.bin", std::string(300, 'b'))}, PackageStatus::Available,
                      PackageOrder::Install, 300);

    // B has downloaded 150 bytes, then checked 100, while A is prepared. The
    // bytes count what is downloaded: A whole, B's 150, then B whole once it
    // is checked.
    const struct
    {
        uint32_t kind;
        uint64_t fileDone;
        uint64_t done;
        uint64_t itemDone;
        uint64_t bytesDone;
    } cases[] = {
        {kProgressDownload, 150, 350, 150, 250},
        {kProgressCheck, 100, 600, 400, 400},
    };
    // Worked numbers: total 800 is twice A's 100 plus B's 300, one half for the download and one
    // for the check. itemTotal 600 is B's share alone. bytesTotal 400 is the plain sum of sizes.
    // In the download case, done is A's 200 plus B's 150 = 350, and bytesDone is 100 + 150 = 250.
    // In the check case, done is 200 + 300 + 100 = 600, itemDone is 300 + 100 = 400, and bytesDone
    // is 100 + 300 = 400.
    for (const auto& c : cases) {
        // Clears earlier publications so exactly one record comes from this event.
        Service().ClearRecords();
        Service().Run([&] {
            auto transaction =
                PackageTransactionFactory().CreateTransaction(Service(), kPrepare, Packages({a, b}));
            ASSERT_TRUE(transaction);
            // Tasks follow the list order, so index 1 is B's task.
            ASSERT_EQ(transaction->Tasks().size(), 2u);
            ProgressEvent event(c.kind, c.fileDone, 0, "second.bin");
            event.fileDone = c.fileDone;
            event.fileTotal = 300;
            // The event goes straight to B's task, with no download running; the transaction
            // publishes its totals from it.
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
        EXPECT_EQ(published[0].bytesDone, c.bytesDone);
        EXPECT_EQ(published[0].bytesTotal, 400u);
        EXPECT_EQ(published[0].fileDone, c.fileDone) << "the file at work";
        EXPECT_EQ(published[0].fileTotal, 300u);
    }
}

TEST_F(PackageTransactionTest, PreparingPublishesDownloadAndCheckAsHalvesOfTheWork)
{
    // The catalogue gives each file's size.
    PackageFile fileA = Served("a.bin", std::string(100, 'a'));
    fileA.size = 100;
    PackageFile fileB = Served("b.bin", std::string(300, 'b'));
    fileB.size = 300;
    const int a = Add("A", {fileA}, PackageStatus::Available, PackageOrder::Install, 100);
    const int b = Add("B", {fileB}, PackageStatus::Available, PackageOrder::Install, 300);

    ASSERT_TRUE(Service().Start(kPrepare, Packages({a, b})));
    const auto outcome = Service().WaitOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 0);

    const std::vector<Progress> published = Service().Published();
    ASSERT_FALSE(published.empty());
    uint64_t done = 0;
    uint64_t bytes = 0;
    for (const Progress& progress : published) {
        EXPECT_TRUE(progress.kind == kProgressDownload || progress.kind == kProgressCheck);
        // Each event carries the whole 800 (2 × (100 + 300)), however far the work has got.
        EXPECT_EQ(progress.total, 800u);
        EXPECT_GE(progress.done, done);
        done = progress.done;
        // The bytes grow with the downloads alone, and stay within the sizes.
        EXPECT_EQ(progress.bytesTotal, 400u);
        EXPECT_GE(progress.bytesDone, bytes);
        EXPECT_LE(progress.bytesDone, 400u);
        bytes = progress.bytesDone;
        EXPECT_EQ(progress.fileTotal, progress.text == "a.bin" ? 100u : 300u) << progress.text;
        EXPECT_LE(progress.fileDone, progress.fileTotal) << progress.text;
    }
    const Progress& last = published.back();
    // The last event is B's check at 300 of 300, so done reaches 800 and itemDone 600 (2 × 300).
    EXPECT_EQ(last.kind, kProgressCheck);
    EXPECT_EQ(last.done, 800u);
    EXPECT_EQ(last.itemDone, 600u);
    EXPECT_EQ(last.itemTotal, 600u);
    EXPECT_EQ(last.text, "b.bin");
    EXPECT_EQ(last.bytesDone, 400u);
    EXPECT_EQ(last.fileDone, 300u);
}

TEST_F(PackageTransactionTest, InstallAndRemovalProgressIsPublishedPerFile)
{
    PackageFile old = Served("old.bin", "old");
    old.mode = FileMode::Installed;
    testsupport::WriteFile(Root("old.bin"), "old");
    const int d = Add("D", {old}, PackageStatus::Installed, PackageOrder::Delete);
    std::vector<PackageFile> files;
    for (const char* name : {"i1.bin", "i2.bin"}) {
        files.push_back(Served(name, name));
        files.back().mode = FileMode::Verified;
        testsupport::WriteFile(Root(std::string(name) + "~"), name);
    }
    const int i = Add("I", files, PackageStatus::Prepared, PackageOrder::Install);

    ASSERT_TRUE(Service().Start(kProcess, Packages({d, i})));
    const auto outcome = Service().WaitOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 0);

    // Files are the unit of the data root's own tasks; the text is the file
    // the install step works on next.
    std::vector<std::tuple<uint64_t, uint64_t, std::string>> installs;
    std::vector<std::tuple<uint64_t, uint64_t, std::string>> removals;
    for (const Progress& progress : Service().Published()) {
        if (progress.kind == kProgressInstall)
            installs.emplace_back(progress.done, progress.total, progress.text);
        else if (progress.kind == kProgressRemove)
            removals.emplace_back(progress.done, progress.total, progress.text);
    }
    using Row = std::tuple<uint64_t, uint64_t, std::string>;
    // Total is the package's file count: 2 for I, 1 for D. Install events fire before the first
    // file, after each file with the next file's name, and at the end with empty text. D's removal
    // publishes 1 of 1 three times with no text.
    EXPECT_EQ(installs, (std::vector<Row>{{0, 2, ""}, {1, 2, "i2.bin"}, {2, 2, ""}}));
    EXPECT_EQ(removals, (std::vector<Row>{{1, 1, ""}, {1, 1, ""}, {1, 1, ""}}));
}

// The partial download stays, with its mode, for the next run; so does the
// order, which the user gave and the next run takes up.
TEST_F(PackageTransactionTest, AbortDuringADownloadEndsCancelledAndKeepsThePartialFile)
{
    testsupport::LocalHttpServer::Body held;
    held.size = 1024 * 1024;
    // The server holds this 1 MiB body back, so the download stays open until the cancel.
    held.held = true;
    m_server.AddBody("/held", held);
    const int id = Add("P", {Remote("/held", "h.bin", Md5Of(testsupport::PatternBytes(0, held.size)))},
                       PackageStatus::Available, PackageOrder::Install);

    ASSERT_TRUE(Service().Start(kPrepare, Packages({id})));
    ASSERT_TRUE(m_server.WaitForRequests(1));
    // While the download runs, the file is marked DownloadStarted and its "~" copy already exists.
    EXPECT_EQ(Mode("h.bin"), FileMode::DownloadStarted);
    EXPECT_TRUE(common::file::FileExists(Root("h.bin~")));
    Service().Cancel();

    const auto outcome = Service().WaitOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 1);
    // A cancelled run ends with status 1 and this cancelled-category error.
    EXPECT_EQ(outcome->error, TaskError::Make(updaterlib::ErrorCategory::Cancelled, 1028));
    EXPECT_TRUE(common::file::FileExists(Root("h.bin~")));
    // The record and the "~" file stay as they were, so the next run can take the download up
    // again.
    EXPECT_EQ(Record(id), std::make_pair(PackageStatus::Available, PackageOrder::Install));
    EXPECT_EQ(Mode("h.bin"), FileMode::DownloadStarted);
    EXPECT_EQ(Service().OutcomeCount(), 1u);
    EXPECT_EQ(m_server.Requests().size(), 1u);
}

// A cancellation does not wait for a retry's timer: the task reports it at
// once and the timer goes.
TEST_F(PackageTransactionTest, AbortWhileARetryWaitsEndsAtOnce)
{
    constexpr auto kDelay = std::chrono::milliseconds(5000);
    m_server.AddFixed("/missing", 404, "missing");
    // The fixture's service is built with 5000 ms, the wait before a retry, so the time check
    // below shows the cancel did not wait it out.
    Service(static_cast<uint32_t>(kDelay.count()));
    const int id =
        Add("P", {Remote("/missing", "m.bin", Md5Of("x"))}, PackageStatus::Available, PackageOrder::Install);

    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(Service().Start(kPrepare, Packages({id})));
    size_t pending = 0;
    // Polls for up to 200 × 5 ms = 1 s until the 404 has left one retry timer pending.
    for (int i = 0; i < 200 && pending == 0; ++i) {
        Service().WithTransaction([&](PackageTransaction& t) { pending = t.PendingTimerCount(); });
        if (pending == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(pending, 1u);
    Service().Cancel();
    const auto outcome = Service().WaitOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kDelay);
    EXPECT_EQ(outcome->status, 1);
    EXPECT_EQ(outcome->error, TaskError::Make(updaterlib::ErrorCategory::Cancelled, 1028));
    // One request only: the retry was never sent.
    EXPECT_EQ(m_server.Requests().size(), 1u);
    EXPECT_EQ(Record(id), std::make_pair(PackageStatus::Available, PackageOrder::Install));
    // Cancelling also removes the pending timer instead of leaving it to fire.
    Service().WithTransaction([](PackageTransaction& t) { EXPECT_EQ(t.PendingTimerCount(), 0u); });
}

TEST_F(PackageTransactionTest, AbortAfterAnInstallKeepsItAndTheNextPackagesDownload)
{
    testsupport::CaptureSink log("PackageTask", common::debug::LogWarning);
    PackageFile removed = Served("d.bin", "d");
    removed.mode = FileMode::Installed;
    testsupport::WriteFile(Root("d.bin"), "d");
    const int d = Add("D", {removed}, PackageStatus::Installed, PackageOrder::Delete);
    PackageFile prepared = Served("a.bin", "a");
    prepared.mode = FileMode::Verified;
    testsupport::WriteFile(Root("a.bin~"), "a");
    const int a = Add("A", {prepared}, PackageStatus::Prepared, PackageOrder::Install);
    testsupport::LocalHttpServer::Body held;
    held.size = 512 * 1024;
    held.held = true;
    m_server.AddBody("/held", held);
    const int b = Add("B", {Remote("/held", "b.bin", Md5Of(testsupport::PatternBytes(0, held.size)))},
                      PackageStatus::Available, PackageOrder::Install);

    // Deletions run first, so D is gone and A installed from its "~" copy before B's download
    // starts and is held.
    ASSERT_TRUE(Service().Start(kProcess, Packages({a, b, d})));
    ASSERT_TRUE(m_server.WaitForRequests(1));
    Service().Cancel();
    const auto outcome = Service().WaitOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 1);
    EXPECT_EQ(outcome->error, TaskError::Make(updaterlib::ErrorCategory::Cancelled, 1028));

    // A was installed: it stays installed and recorded.
    EXPECT_EQ(Record(a), std::make_pair(PackageStatus::Installed, PackageOrder::None));
    EXPECT_EQ(Mode("a.bin"), FileMode::Installed);
    EXPECT_TRUE(common::file::FileExists(Root("a.bin")));
    // B keeps its partial download and its order for the next run.
    EXPECT_EQ(Record(b), std::make_pair(PackageStatus::Available, PackageOrder::Install));
    EXPECT_EQ(Mode("b.bin"), FileMode::DownloadStarted);
    EXPECT_TRUE(common::file::FileExists(Root("b.bin~")));
    // D was deleted before: that stays done.
    EXPECT_EQ(Record(d), std::make_pair(PackageStatus::Available, PackageOrder::None));
    EXPECT_FALSE(common::file::FileExists(Root("d.bin")));
    // Only D's revert warns, because its deletion cannot be undone; A keeps its install without a
    // warning from PackageTask.
    EXPECT_EQ(log.Messages("PackageTask", common::debug::LogWarning),
              std::vector<std::string>{"Cannot revert delete task D, it is already done."});
}

// After a failed or stopped run: nothing that was not installed stays
// "preparing", installs keep their order and their local copies, deletions
// go back to where they were.
TEST_F(PackageTransactionTest, RevertReturnsEveryPackageToARecordOfWhatIsThere)
{
    // Each row holds a status, an order and a file mode, and what the record must become after
    // Revert. File modes and files stay untouched in every row.
    const struct
    {
        const char* name;
        PackageStatus status;
        PackageOrder order;
        FileMode mode;
        std::pair<PackageStatus, PackageOrder> reverted;
    } cases[] = {
        {"preparing",
         PackageStatus::Preparing,
         PackageOrder::Install,
         FileMode::DownloadStarted,
         {PackageStatus::Available, PackageOrder::Install}},
        {"prepared",
         PackageStatus::Prepared,
         PackageOrder::Install,
         FileMode::Verified,
         {PackageStatus::Prepared, PackageOrder::Install}},
        {"installed, to delete",
         PackageStatus::Installed,
         PackageOrder::Delete,
         FileMode::Installed,
         {PackageStatus::Installed, PackageOrder::None}},
        {"prepared, to delete",
         PackageStatus::Prepared,
         PackageOrder::Delete,
         FileMode::Verified,
         {PackageStatus::Prepared, PackageOrder::None}},
        {"interrupted, to delete",
         PackageStatus::Preparing,
         PackageOrder::Delete,
         FileMode::DownloadStarted,
         {PackageStatus::Available, PackageOrder::None}},
    };
    std::vector<int> ids;
    for (const auto& c : cases) {
        PackageFile file = Served(std::string(c.name) + ".bin", c.name);
        file.mode = c.mode;
        // An installed file sits at its path; every other mode keeps its "~" staging copy.
        testsupport::WriteFile(Root(file.path + (c.mode == FileMode::Installed ? "" : "~")), c.name);
        ids.push_back(Add(c.name, {file}, c.status, c.order));
    }
    // Built but not started, so Revert runs on tasks that never did any work.
    ASSERT_TRUE(Service().Build(kProcess, Packages(ids)));
    Service().WithTransaction([&](PackageTransaction& t) {
        for (const auto& task : t.Tasks())
            task->Revert();
    });

    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Record(ids[i]), c.reverted);
        EXPECT_EQ(Mode(std::string(c.name) + ".bin"), c.mode);
        EXPECT_TRUE(common::file::FileExists(
            Root(std::string(c.name) + ".bin" + (c.mode == FileMode::Installed ? "" : "~"))));
    }
}

// Holds the install call of each file until the test lets it go.
class GatedFileTask : public LocalPackageFileTask
{
public:
    // Holds the handles by reference; they belong to the factory, which must outlive every task it
    // makes.
    GatedFileTask(PackageTask& task, const PackageFile& file, platform::WaitHandle& entered,
                  platform::WaitHandle& release)
        : LocalPackageFileTask(task, file), m_entered(entered), m_release(release)
    {}

protected:
    // Signals that the install has been reached, waits with no time limit for the release, then
    // performs the real install.
    TaskError InstallImpl() override
    {
        m_entered.Set();
        m_release.Wait(-1);
        return LocalPackageFileTask::InstallImpl();
    }

private:
    platform::WaitHandle& m_entered;
    platform::WaitHandle& m_release;
};

class GatedFactory : public PackageTransactionFactory
{
public:
    platform::WaitHandle entered{true};
    platform::WaitHandle release{true};

protected:
    // Every file task this factory makes shares the same pair of handles.
    std::unique_ptr<PackageFileTask> _CreatePackageFileTask(PackageTask& task,
                                                            const PackageFile& file) override
    {
        return std::make_unique<GatedFileTask>(task, file, entered, release);
    }
};

TEST_F(PackageTransactionTest, DestroyingATransactionWaitsForAnInstallUnderWay)
{
    PackageFile file = Served("g.bin", "gated");
    file.mode = FileMode::Verified;
    testsupport::WriteFile(Root("g.bin~"), "gated");
    const int id = Add("G", {file}, PackageStatus::Prepared, PackageOrder::Install);
    GatedFactory factory;

    ASSERT_TRUE(Service().Start(kProcess, Packages({id}), &factory));
    // Waits up to 20 s until the install is blocked inside InstallImpl.
    ASSERT_TRUE(factory.entered.Wait(20000));
    std::atomic<bool> released{false};
    // Sets the flag before the release 300 ms later, so a destruction that returns early would
    // find it still false.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        released = true;
        factory.release.Set();
    });
    // Must block until the held install returns; the flag checked next shows it did.
    Service().DestroyTransaction();
    EXPECT_TRUE(released);
    releaser.join();
    // The install went through; the finished job has nobody to report to.
    EXPECT_EQ(testsupport::ReadFile(Root("g.bin")), "gated");
    // The install finished, but no outcome arrives because the transaction is gone.
    EXPECT_FALSE(Service().WaitOutcome(std::chrono::milliseconds(300)));
}

class NoFileTasks : public PackageTransactionFactory
{
protected:
    std::unique_ptr<PackageFileTask> _CreatePackageFileTask(PackageTask&, const PackageFile&) override
    {
        // Every file task fails to be made.
        return nullptr;
    }
};

TEST_F(PackageTransactionTest, NoTransactionWhenAFileTaskCannotBeMade)
{
    const int with = Add("W", {Served("w.bin", "w")}, PackageStatus::Available, PackageOrder::Install);
    const int without = Add("E", {}, PackageStatus::Available, PackageOrder::Install);
    NoFileTasks factory;
    // W's file cannot get a task, so Build fails for the whole list, even though E alone builds.
    EXPECT_FALSE(Service().Build(kPrepare, Packages({without, with}), &factory));
    // A package without files needs no file task.
    EXPECT_TRUE(Service().Build(kPrepare, Packages({without}), &factory));
}

} // namespace
