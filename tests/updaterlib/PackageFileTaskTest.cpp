/*
 * Drives PackageFileTask through the EngineFixture service. Tests add packages whose files are
 * served by a local HTTP server, start a prepare or process transaction, wait for its outcome,
 * then check status, error, files under the data root and recorded file modes. Script makes a
 * route answer from a list and notes when each request arrived, so retry counts and the wait
 * before a retry can be measured. Cases cover which HTTP and transport failures are retried once
 * after the delay, a refused range that restarts at once, a folder blocked by a file, checksum
 * rules, a missing address, the order of recorded modes, removal by file mode, and paths that
 * would leave the data root.
 */
#include "updaterlib/PackageFileTask.h"

#include "support/engine/EngineFixture.h"
#include "updaterlib/PackageTask.h"
#include "updaterlib/PackageTransaction.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

using enginetest::EngineFixture;
using updaterlib::TaskError;
using namespace updaterlib;
using Clock = std::chrono::steady_clock;

// Prepare leaves downloads beside their target with a "~" suffix; process installs them at the
// target itself.
constexpr int32_t kPrepare = PackageTransaction::kModePrepare;
constexpr int32_t kProcess = PackageTransaction::kModeProcess;
// Marks an Answer that is sent whole instead of being broken off.
constexpr size_t kWhole = std::string::npos;

// One answer of a scripted route: a status and a body, optionally broken off
// (the connection closes) after `breakAfter` bytes of the announced length.
struct Answer
{
    int status;
    std::string body;
    size_t breakAfter = kWhole;
};

class PackageFileTaskTest : public EngineFixture
{
protected:
    // Answers the n-th request for `route` with answers[n] (the last repeats)
    // and notes when each arrived.
    void Script(const std::string& route, std::vector<Answer> answers)
    {
        // The index is the number of arrivals noted so far, clamped to the last answer, so {404,
        // 200} answers 404 once and 200 to every later request. The count spans all routes, which
        // is why tests call ForgetArrivals before scripting.
        m_server.AddHandler(route, [this, answers](const httplib::Request&, httplib::Response& response) {
            size_t index = 0;
            {
                std::lock_guard lock(m_arrivalsLock);
                index = std::min(m_arrivals.size(), answers.size() - 1);
                m_arrivals.push_back(Clock::now());
            }
            const Answer& answer = answers[index];
            response.status = answer.status;
            if (answer.breakAfter == kWhole) {
                response.set_content(answer.body, "application/octet-stream");
                return;
            }
            const std::string body = answer.body;
            const size_t limit = answer.breakAfter;
            // The announced length is the full body, but returning false at limit ends the
            // response early. With limit 10, the first call writes bytes 0 to 9 and the call at
            // offset 10 aborts, so the client gets fewer bytes than announced.
            response.set_content_provider(
                body.size(), "application/octet-stream",
                [body, limit](size_t offset, size_t length, httplib::DataSink& sink) {
                    if (offset >= limit)
                        return false;
                    sink.write(body.data() + offset, std::min(length, limit - offset));
                    return true;
                });
        });
    }

    std::vector<Clock::time_point> Arrivals()
    {
        std::lock_guard lock(m_arrivalsLock);
        return m_arrivals;
    }

    void ForgetArrivals()
    {
        std::lock_guard lock(m_arrivalsLock);
        m_arrivals.clear();
    }

    // Guards m_arrivals, which server threads append to while the test thread reads or clears it.
    std::mutex m_arrivalsLock;
    std::vector<Clock::time_point> m_arrivals;
};

// Long enough that breaking off after 10 bytes leaves most of it unsent.
const std::string kContent = "the package file's content, a little longer than one line of text";

struct RetryCase
{
    // status is the outcome status (0 success, 1 failure), and requests is how often the route
    // must be hit.
    const char* name;
    std::vector<Answer> answers;
    int32_t status;
    TaskError error;
    size_t requests;
};

TEST_F(PackageFileTaskTest, FailedDownloadsAreRetriedOnceAfterTheDelay)
{
    // A retried request must arrive at least this long after the first one.
    constexpr uint32_t kBaseDelayMs = 300;
    // A 404 and a truncated body are retried once; a 500 or 503 ends after a single request, even
    // though a 200 would follow.
    const std::vector<RetryCase> cases = {
        {"404 twice", {{404, "missing"}}, 1, TaskError::Make(updaterlib::ErrorCategory::Http, 404), 2},
        {"404, then found", {{404, "missing"}, {200, kContent}}, 0, TaskError(), 2},
        {"500",
         {{500, "broken"}, {200, kContent}},
         1,
         TaskError::Make(updaterlib::ErrorCategory::Http, 500),
         1},
        {"503",
         {{503, "busy"}, {200, kContent}},
         1,
         TaskError::Make(updaterlib::ErrorCategory::Http, 503),
         1},
        {"truncated, then whole", {{200, kContent, 10}, {200, kContent}}, 0, TaskError(), 2},
        // libcurl's "partial file" (18) after a success code
        {"truncated twice",
         {{200, kContent, 10}},
         1,
         TaskError::Make(updaterlib::ErrorCategory::Http, 451 + 18),
         2},
    };
    Service(kBaseDelayMs);
    int serial = 0;
    for (const RetryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own route and file name, so scripted answers and downloads do not
        // mix.
        const std::string route = "/scripted/" + std::to_string(++serial);
        ForgetArrivals();
        Script(route, c.answers);
        // The file's expected digest and the package size both come from the whole content.
        const int id =
            Add("P" + std::to_string(serial), {Remote(route, "f" + std::to_string(serial), Md5Of(kContent))},
                PackageStatus::Available, PackageOrder::Install, static_cast<uint32_t>(kContent.size()));

        ASSERT_TRUE(Service().Start(kPrepare, Packages({id})));
        const auto outcome = Service().WaitOutcome();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->status, c.status);
        EXPECT_EQ(outcome->error, c.error);
        const auto arrivals = Arrivals();
        ASSERT_EQ(arrivals.size(), c.requests);
        // Two requests mean a retry, and the retry must have waited at least the base delay.
        if (c.requests == 2) {
            EXPECT_GE(arrivals[1] - arrivals[0], std::chrono::milliseconds(kBaseDelayMs));
        }
        if (c.status == 0) {
            // A finished download sits beside its target with a "~" suffix, and the package moves
            // to Prepared.
            EXPECT_EQ(testsupport::ReadFile(Root("f" + std::to_string(serial) + "~")), kContent);
            EXPECT_EQ(Record(id), std::make_pair(PackageStatus::Prepared, PackageOrder::Install));
        }
    }
}

TEST_F(PackageFileTaskTest, RefusedRangeRestartsAtOnce)
{
    // A delay would outlast the test's patience.
    Service(60000);
    const struct
    {
        const char* name;
        std::vector<Answer> answers;
        int32_t status;
        TaskError error;
    } cases[] = {
        {"416, then whole", {{416, ""}, {200, kContent}}, 0, TaskError()},
        {"416 twice", {{416, ""}}, 1, TaskError::Make(updaterlib::ErrorCategory::Http, 416)},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string route = "/range/" + std::to_string(++serial);
        const std::string path = "r" + std::to_string(serial);
        ForgetArrivals();
        Script(route, c.answers);
        // A stale partial copy that the server refuses to continue.
        testsupport::WriteFile(Root(path + "~"), "stale");
        const int id = Add("R" + std::to_string(serial), {Remote(route, path, Md5Of(kContent))},
                           PackageStatus::Available, PackageOrder::Install);

        ASSERT_TRUE(Service().Start(kPrepare, Packages({id})));
        const auto outcome = Service().WaitOutcome();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->status, c.status);
        EXPECT_EQ(outcome->error, c.error);
        // Both cases make exactly two requests: a 416 restarts at once despite the 60 s delay, and
        // a second 416 ends the package.
        EXPECT_EQ(Arrivals().size(), 2u);
        if (c.status == 0)
            EXPECT_EQ(testsupport::ReadFile(Root(path + "~")), kContent);
        else
            EXPECT_FALSE(common::file::FileExists(Root(path + "~")));
    }
}

TEST_F(PackageFileTaskTest, ConnectionResetMidBodyIsRetriedAndEndsWithTheTransportsCode)
{
    Service(300);
    testsupport::LocalHttpServer::Body broken;
    // The body announces 256 KiB, is sent in 16 KiB chunks and is cut with a connection reset
    // after 64 KiB.
    broken.size = 256 * 1024;
    broken.chunk = 16 * 1024;
    broken.breakAfter = 64 * 1024;
    broken.reset = true;
    m_server.AddBody("/reset", broken);
    const int id = Add("P", {Remote("/reset", "p.bin", Md5Of(testsupport::PatternBytes(0, broken.size)))},
                       PackageStatus::Available, PackageOrder::Install);

    ASSERT_TRUE(Service().Start(kPrepare, Packages({id})));
    const auto outcome = Service().WaitOutcome();
    ASSERT_TRUE(outcome);
    // libcurl's receive failure (56) arrives as 451 + 56 = 507, inside the
    // range of server errors; it is a transport failure all the same, and
    // tried again once.
    EXPECT_EQ(outcome->status, 1);
    EXPECT_EQ(outcome->error, TaskError::Make(updaterlib::ErrorCategory::Http, 451 + 56));
    EXPECT_EQ(m_server.RequestsFor("/reset").size(), 2u);
    // The cut download stays recorded as started.
    EXPECT_EQ(Mode("p.bin"), FileMode::DownloadStarted);
}

TEST_F(PackageFileTaskTest, DownloadThatCannotStartIsTriedAgainAfterTheDelay)
{
    const struct
    {
        const char* name;
        bool mended;
        int32_t status;
    } cases[] = {{"mended while waiting", true, 0}, {"still blocked", false, 1}};
    Service(400);
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A file where the package's folder should be.
        const std::string folder = "blocked" + std::to_string(++serial);
        // A file with the folder's name keeps the download from creating that folder.
        testsupport::WriteFile(Root(folder), "in the way");
        const int id = Add("B" + std::to_string(serial), {Served("b.bin", kContent, folder)},
                           PackageStatus::Available, PackageOrder::Install);

        ASSERT_TRUE(Service().Start(kPrepare, Packages({id})));
        size_t pending = 0;
        // Polls up to 200 times, 5 ms apart, until the transaction holds its one retry timer, so
        // the folder is mended only while the task waits.
        for (int i = 0; i < 200 && pending == 0; ++i) {
            Service().WithTransaction([&](PackageTransaction& t) { pending = t.PendingTimerCount(); });
            if (pending == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(pending, 1u);
        if (c.mended) {
            // Removing the blocking file during the 400 ms wait lets the retry create the folder
            // and finish.
            ASSERT_TRUE(common::file::DeleteFile(Root(folder)));
        }
        const auto outcome = Service().WaitOutcome();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->status, c.status);
        if (c.mended) {
            EXPECT_EQ(testsupport::ReadFile(Root(folder + "/b.bin~")), kContent);
        } else {
            // Still blocked, the task ends with a file-system error whose code is not zero.
            EXPECT_EQ(outcome->error.category, updaterlib::ErrorCategory::FileSystem);
            EXPECT_NE(outcome->error.code, 0);
        }
    }
}

TEST_F(PackageFileTaskTest, ChecksumMismatchDeletesTheFileAndDownloadsAgain)
{
    constexpr uint32_t kBaseDelayMs = 300;
    testsupport::CaptureSink log("PackageFileTask", common::debug::LogDebug);
    Service(kBaseDelayMs);
    const std::string wrong = "not what the catalogue describes";
    Script("/mismatch", {{200, wrong}, {200, kContent}});
    const int id = Add("P", {Remote("/mismatch", "m.bin", Md5Of(kContent))}, PackageStatus::Available,
                       PackageOrder::Install);

    ASSERT_TRUE(Service().Start(kPrepare, Packages({id})));
    const auto outcome = Service().WaitOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 0);
    const auto arrivals = Arrivals();
    ASSERT_EQ(arrivals.size(), 2u);
    // The mismatching download is deleted and fetched again only after the delay, like an HTTP
    // retry.
    EXPECT_GE(arrivals[1] - arrivals[0], std::chrono::milliseconds(kBaseDelayMs));
    EXPECT_EQ(testsupport::ReadFile(Root("m.bin~")), kContent);
    EXPECT_EQ(Mode("m.bin"), FileMode::Verified);

    const auto warnings = log.Messages("PackageFileTask", common::debug::LogWarning);
    // The warning names the downloaded digest first and the expected one second.
    const std::string mismatch = "Failed MD5 check of file m.bin: downloaded file has " + Md5Of(wrong)
                                 + ", should have " + Md5Of(kContent);
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), mismatch), warnings.end());
    const auto infos = log.Messages("PackageFileTask", common::debug::LogInfo);
    EXPECT_NE(std::find(infos.begin(), infos.end(), "Deleted file m.bin because invalid checksum"),
              infos.end());
}

TEST_F(PackageFileTaskTest, ChecksumRules)
{
    const std::string digest = Md5Of(kContent);
    // "ABCDEF" is not the content's digest, a digest with extra characters after it fails, and an
    // empty digest accepts any file. Each failure is retried once, so two requests, and ends with
    // the same Integrity error.
    const struct
    {
        const char* name;
        std::string md5;
        int32_t status;
        size_t requests;
    } cases[] = {
        {"matching", digest, 0, 1},
        {"matching in upper case", "ABCDEF", 1, 2},
        {"empty: any file", "", 0, 1},
        {"longer than a digest, beginning with it", digest + "00", 1, 2},
        {"another digest", Md5Of("something else"), 1, 2},
    };
    // A short delay keeps the retried cases quick.
    Service(50);
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string route = "/sum/" + std::to_string(++serial);
        ForgetArrivals();
        Script(route, {{200, kContent}});
        const int id = Add("S" + std::to_string(serial), {Remote(route, "s" + std::to_string(serial), c.md5)},
                           PackageStatus::Available, PackageOrder::Install);
        ASSERT_TRUE(Service().Start(kPrepare, Packages({id})));
        const auto outcome = Service().WaitOutcome();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->status, c.status);
        if (c.status != 0) {
            EXPECT_EQ(outcome->error, TaskError::Make(updaterlib::ErrorCategory::Integrity, 1027));
        }
        EXPECT_EQ(Arrivals().size(), c.requests);
    }
}

TEST_F(PackageFileTaskTest, FileWithoutAddressEndsItsPackage)
{
    testsupport::CaptureSink log("PackageFileTask", common::debug::LogError);
    PackageFile file = Served("n.bin", kContent);
    // Without a URL, the package ends with an Internal error and one logged line, and no request
    // is sent.
    file.url.clear();
    const int id = Add("N", {file}, PackageStatus::Available, PackageOrder::Install);

    ASSERT_TRUE(Service().Start(kPrepare, Packages({id})));
    // A bounded wait, so a package that never ends fails the test instead of hanging it.
    const auto outcome = Service().WaitOutcome(std::chrono::seconds(5));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 1);
    EXPECT_EQ(outcome->error, TaskError::Make(updaterlib::ErrorCategory::Internal, 0));
    EXPECT_EQ(log.Messages("PackageFileTask", common::debug::LogError),
              std::vector<std::string>{"File n.bin has no download address."});
    EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(PackageFileTaskTest, ModesAreRecordedAtEveryStage)
{
    const int id = Add("P", {Served("p.bin", kContent)}, PackageStatus::Available, PackageOrder::Install);
    const std::shared_ptr<updaterlib::PackageDatabase> database = Service().Database();
    // Records the statements the database runs, so the file modes written can be read from the
    // UPDATE texts.
    updatertest::StatementWatch watch(*database);
    // Keeps only file-mode updates and parses the number right after the prefix.
    const auto modes = [&] {
        std::vector<int> written;
        const std::string prefix = "UPDATE qnd_package_files SET mode= ";
        for (const std::string& sql : watch.Statements())
            if (sql.compare(0, prefix.size(), prefix) == 0)
                written.push_back(std::stoi(sql.substr(prefix.size())));
        return written;
    };

    ASSERT_TRUE(Service().Start(kPrepare, Packages({id})));
    ASSERT_TRUE(Service().WaitOutcome());
    // Prepare writes its three modes once each, in this order.
    EXPECT_EQ(modes(), (std::vector<int>{2, 3, 4}));

    ASSERT_TRUE(Service().Start(kProcess, Packages({id})));
    const auto outcome = Service().WaitOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 0);
    // Processing adds exactly one more mode write.
    EXPECT_EQ(modes(), (std::vector<int>{2, 3, 4, 5}));
    // The install job records 5 in the database alone.
    Service().WithTransaction([](PackageTransaction& transaction) {
        ASSERT_EQ(transaction.Tasks().size(), 1u);
        const auto files = transaction.Tasks()[0]->FileTasks();
        ASSERT_EQ(files.size(), 1u);
        // The in-memory file keeps Verified while the task reports itself done.
        EXPECT_EQ(files[0]->File().mode, FileMode::Verified);
        EXPECT_EQ(files[0]->State(), FileTaskDone);
    });
    EXPECT_EQ(testsupport::ReadFile(Root("p.bin")), kContent);
}

// Only a file recorded as installed is where it is installed; any other has
// at most its download, whatever the package's status says (an interrupted
// copy leaves installed files in a prepared package).
TEST_F(PackageFileTaskTest, RemovalTakesTheCopyTheFilesModeNames)
{
    // Each row pairs a package status with a file mode and names the copy that must go and the one
    // that must stay; d3 shows that the file mode decides even in a Prepared package.
    const struct
    {
        PackageStatus status;
        FileMode mode;
        const char* removed;
        const char* kept;
    } cases[] = {
        {PackageStatus::Installed, FileMode::Installed, "d0.bin", "d0.bin~"},
        {PackageStatus::Prepared, FileMode::Verified, "d1.bin~", "d1.bin"},
        {PackageStatus::Preparing, FileMode::DownloadStarted, "d2.bin~", "d2.bin"},
        {PackageStatus::Prepared, FileMode::Installed, "d3.bin", "d3.bin~"},
    };
    std::vector<int> ids;
    for (size_t i = 0; i < std::size(cases); ++i) {
        PackageFile file = Served("d" + std::to_string(i) + ".bin", kContent);
        file.mode = cases[i].mode;
        // Both the installed name and its "~" download exist beforehand, so the test can see which
        // one the removal took.
        testsupport::WriteFile(Root(cases[i].removed), "local");
        testsupport::WriteFile(Root(cases[i].kept), "local");
        ids.push_back(Add("D" + std::to_string(i), {file}, cases[i].status, PackageOrder::Delete));
    }
    // The removals run under the prepare mode, with all four packages in one transaction.
    ASSERT_TRUE(Service().Start(kPrepare, Packages(ids)));
    const auto outcome = Service().WaitOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_FALSE(common::file::FileExists(Root(cases[i].removed))) << cases[i].removed;
        EXPECT_TRUE(common::file::FileExists(Root(cases[i].kept))) << cases[i].kept;
        // Each removed package returns to Available with no operation, and its file to
        // NothingLocal.
        EXPECT_EQ(Record(ids[i]), std::make_pair(PackageStatus::Available, PackageOrder::None));
        EXPECT_EQ(Mode("d" + std::to_string(i) + ".bin"), FileMode::NothingLocal);
    }
}

TEST_F(PackageFileTaskTest, InstallRefusesAFileThatIsNotVerified)
{
    testsupport::CaptureSink log("LocalPackageFileTask", common::debug::LogError);
    PackageFile file = Served("u.bin", kContent);
    // The file is Downloaded but not Verified; even with a copy of the right content present, it
    // counts as not ready.
    file.mode = FileMode::Downloaded;
    testsupport::WriteFile(Root("u.bin~"), kContent);
    const int id = Add("U", {file}, PackageStatus::Prepared, PackageOrder::Install);

    ASSERT_TRUE(Service().Start(kProcess, Packages({id})));
    const auto outcome = Service().WaitOutcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 1);
    EXPECT_EQ(outcome->error, TaskError::Make(updaterlib::ErrorCategory::Internal, 0));
    EXPECT_EQ(log.Messages("LocalPackageFileTask", common::debug::LogError),
              std::vector<std::string>{"Database state is not consistent, package intended to be installed "
                                       "constains files not prepared for installation!"});
    // Nothing is installed at the target, and the download is left in place.
    EXPECT_FALSE(common::file::FileExists(Root("u.bin")));
    EXPECT_TRUE(common::file::FileExists(Root("u.bin~")));
}

TEST_F(PackageFileTaskTest, PathsLeavingTheDataRootAreRefused)
{
    testsupport::CaptureSink log("PackageFileTask", common::debug::LogError);
    // Written as someone else's database might have it: the files outside stay untouched.
    const std::string outside = m_dir / "outside.bin";
    const struct
    {
        const char* path;
        const char* targetDir;
    } cases[] = {
        {"../outside.bin", ""},  {"outside.bin", ".."}, {"outside.bin", "sub/../../"},
        {"..\\outside.bin", ""}, {"sub/", ""},          {"/outside.bin", ""},
    };
    for (PackageOrder order : {PackageOrder::Delete, PackageOrder::Install}) {
        int serial = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.path) + " in '" + c.targetDir + "'");
            // Both files are rewritten before each case, so no case depends on an earlier one
            // having left them intact.
            testsupport::WriteFile(outside, "keep me");
            testsupport::WriteFile(outside + "~", "keep me too");
            PackageFile file = Served("harmless.bin", kContent);
            file.path = c.path;
            file.targetDir = c.targetDir;
            // Delete gets an installed file and Install a verified one, matching what each order
            // expects of its file.
            file.mode = order == PackageOrder::Delete ? FileMode::Installed : FileMode::Verified;
            // The name joins the order's value and a serial, so it is unique across both loops.
            const int id = Add(
                "H" + std::to_string(ValueOf(order)) + "_" + std::to_string(++serial), {file},
                order == PackageOrder::Delete ? PackageStatus::Installed : PackageStatus::Available, order);
            // Clears the lines logged by earlier cases, so exactly one refusal is counted for this
            // one.
            log.Clear();
            ASSERT_TRUE(Service().Start(kProcess, Packages({id})));
            const auto outcome = Service().WaitOutcome();
            ASSERT_TRUE(outcome);
            // Such a file cannot be installed; its removal touches nothing
            // there and lets the package's record go.
            if (order == PackageOrder::Install) {
                EXPECT_EQ(outcome->status, 1);
                EXPECT_EQ(outcome->error, TaskError::Make(updaterlib::ErrorCategory::Internal, 0));
            } else {
                EXPECT_EQ(outcome->status, 0);
            }
            EXPECT_EQ(testsupport::ReadFile(outside), "keep me");
            EXPECT_EQ(testsupport::ReadFile(outside + "~"), "keep me too");
            EXPECT_EQ(log.Messages("PackageFileTask", common::debug::LogError).size(), 1u);
        }
    }
    // No case ever got as far as a download request.
    EXPECT_TRUE(m_server.Requests().empty());
}

} // namespace
