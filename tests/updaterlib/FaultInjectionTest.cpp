#include "support/engine/ServiceTestSupport.h"
#include "support/engine/TransactionFixture.h"
#include "support/http/LocalHttpServer.h"
#include "updaterlib/EngineRecords.h"
#include "updaterlib/UpdaterEvents.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using namespace updatertest;
using testsupport::LocalHttpServer;
using Done = ServiceEventLog::Done;
using updaterlib::PackageOrder;
using updaterlib::TaskKind;
using updaterlib::UpdaterResult;

constexpr uint64_t kFileSize = 256 * 1024;

// A download that goes wrong on the server's side, end to end through the
// service: what the preparation reports, what the database records, and what
// the data root holds; then processing clears what the preparation left.
class FaultInjectionTest : public TransactionFixture
{
protected:
    static std::string Content() { return testsupport::PatternBytes(0, kFileSize); }

    // One package of one file, served at "/fault.bin".
    void PublishFaultyPackage()
    {
        CataloguePackageText package = CataloguePackage("prague", "1", "map", {"maps"}, kFileSize);
        package.files.push_back({"prague.map", Md5Text(Content()), site.server.Url("/fault.bin"), "maps"});
        site.server.AddFixed("/", 200, CatalogueXml({package}, {{"maps", ""}}), "text/xml");
    }
    void ServeGood() { site.server.AddFixed("/fault.bin", 200, Content(), "application/octet-stream"); }
    // Downloads of the file since the last Restart (the server outlives the service).
    size_t FaultRequests() const { return site.server.RequestsFor("/fault.bin").size() - m_earlier; }
    void Restart()
    {
        TransactionFixture::Restart();
        m_earlier = site.server.RequestsFor("/fault.bin").size();
    }

private:
    size_t m_earlier = 0;
};

struct Fault
{
    const char* name;
    std::function<void(LocalHttpServer&)> serve;
    Done result;          // of the preparation when the fault persists
    size_t requests;      // downloads it makes then
    const char* mode;     // of the file afterwards
    bool partialKept;     // the "~" file is still there afterwards
    bool recoversAtRetry; // a server mended before the retry lets the preparation succeed
};

LocalHttpServer::Body Broken(bool reset)
{
    LocalHttpServer::Body body;
    body.size = kFileSize;
    body.chunk = 16 * 1024;
    body.breakAfter = kFileSize / 2;
    body.reset = reset;
    return body;
}

const Fault kFaults[] = {
    {"404",
     [](LocalHttpServer& server) { server.AddFixed("/fault.bin", 404, "not here"); },
     {TaskKind::Preparation, UpdaterResult::DownloadFailed, "download failed", 0, 404},
     2,
     "2",
     true,
     true},
    {"416",
     [](LocalHttpServer& server) { server.AddFixed("/fault.bin", 416, "no such range"); },
     {TaskKind::Preparation, UpdaterResult::DownloadFailed, "download failed", 0, 416},
     2,
     "2",
     false,
     true},
    // A server error is not tried again.
    {"500",
     [](LocalHttpServer& server) { server.AddFixed("/fault.bin", 500, "broken"); },
     {TaskKind::Preparation, UpdaterResult::DownloadFailed, "download failed", 0, 500},
     1,
     "2",
     true,
     false},
    {"reset mid-body",
     [](LocalHttpServer& server) { server.AddBody("/fault.bin", Broken(true)); },
     {TaskKind::Preparation, UpdaterResult::DownloadFailed, "download failed", 0, 507},
     2,
     "2",
     true,
     true},
    {"truncated body",
     [](LocalHttpServer& server) { server.AddBody("/fault.bin", Broken(false)); },
     {TaskKind::Preparation, UpdaterResult::DownloadFailed, "download failed", 0, 469},
     2,
     "2",
     true,
     true},
    // The mismatching download is deleted each time.
    {"checksum mismatch",
     [](LocalHttpServer& server) {
         std::string spoiled = testsupport::PatternBytes(0, kFileSize);
         spoiled[kFileSize / 3] ^= 0x55;
         server.AddFixed("/fault.bin", 200, spoiled, "application/octet-stream");
     },
     {TaskKind::Preparation, UpdaterResult::Integrity, "file integrity check failed", 0},
     2,
     "1",
     false,
     true},
};

TEST_F(FaultInjectionTest, PersistentFaultFailsThePreparationAndKeepsItsDownloadForTheNextRun)
{
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        Restart();
        PublishFaultyPackage();
        fault.serve(site.server);
        ASSERT_EQ(Synchronize().code, UpdaterResult::Ok);

        EXPECT_EQ(Prepare({{Id("prague", "1"), PackageOrder::Install}}), fault.result);
        EXPECT_EQ(FaultRequests(), fault.requests);
        // The package is available again and still asked for; nothing
        // carries the final name.
        EXPECT_EQ(Record("prague", "1"), "1/4");
        EXPECT_EQ(FileMode("prague.map"), fault.mode);
        EXPECT_FALSE(Exists("maps/prague.map"));
        EXPECT_EQ(Exists("maps/prague.map~"), fault.partialKept);
        if (fault.partialKept) {
            EXPECT_LT(testsupport::ReadFile(Data("maps/prague.map~")).size(), kFileSize);
        }
        EXPECT_EQ(rig->StoredState(), "0");

        // Processing has nothing prepared to install and leaves what the
        // failed preparation downloaded for the next one.
        EXPECT_EQ(Process(), (Done{TaskKind::Processing, UpdaterResult::Ok, "", 0}));
        EXPECT_EQ(Record("prague", "1"), "1/4");
        EXPECT_EQ(FileMode("prague.map"), fault.mode);
        EXPECT_EQ(Exists("maps/prague.map~"), fault.partialKept);
        EXPECT_FALSE(Exists("maps/prague.map"));
        EXPECT_EQ(FaultRequests(), fault.requests);
    }
}

// The fault happens once; the retry finds the server mended, except after a
// server error, which is not retried.
TEST_F(FaultInjectionTest, FaultOnceThenMended)
{
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        Restart();
        // Long enough to mend the server between the two downloads.
        rig->service->SetRetryBaseDelayMs(800);
        PublishFaultyPackage();
        const bool immediateRetry = std::string(fault.name) == "416";
        if (immediateRetry) {
            // Retried at once: the server answers 416 to the first request only.
            auto asked = std::make_shared<std::atomic<int>>(0);
            site.server.AddHandler("/fault.bin",
                                   [asked](const httplib::Request&, httplib::Response& response) {
                                       if (asked->fetch_add(1) == 0)
                                           response.status = 416;
                                       else
                                           response.set_content(Content(), "application/octet-stream");
                                   });
        } else {
            fault.serve(site.server);
        }
        ASSERT_EQ(Synchronize().code, UpdaterResult::Ok);

        if (immediateRetry) {
            rig->service->PreparePackages({{Id("prague", "1"), PackageOrder::Install}});
        } else {
            const size_t before = site.server.Requests().size();
            rig->service->PreparePackages({{Id("prague", "1"), PackageOrder::Install}});
            ASSERT_TRUE(site.server.WaitForRequests(before + 1));
            ServeGood();
        }
        ASSERT_TRUE(rig->log->WaitTaskDone(2));
        const Done prepared = rig->log->TaskDone().back();
        if (!fault.recoversAtRetry) {
            EXPECT_EQ(prepared, fault.result);
            EXPECT_EQ(Record("prague", "1"), "1/4");
            continue;
        }
        EXPECT_EQ(prepared, (Done{TaskKind::Preparation, UpdaterResult::Ok, "", 0}));
        EXPECT_EQ(Record("prague", "1"), "3/4");
        EXPECT_EQ(FileMode("prague.map"), "4");
        EXPECT_TRUE(testsupport::ReadFile(Data("maps/prague.map~")) == Content());
        EXPECT_FALSE(Exists("maps/prague.map"));

        EXPECT_EQ(Process(), (Done{TaskKind::Processing, UpdaterResult::Ok, "", 0}));
        EXPECT_EQ(Record("prague", "1"), "4/1");
        EXPECT_EQ(FileMode("prague.map"), "5");
        EXPECT_TRUE(testsupport::ReadFile(Data("maps/prague.map")) == Content());
        EXPECT_FALSE(Exists("maps/prague.map~"));
    }
}

// A download that waits before its next try announces the wait, with its
// length and the file, so that a window can say why nothing moves (a file
// that failed its check is downloaded again after such a wait); what is
// retried at once (a refused range) or not at all announces nothing.
TEST_F(FaultInjectionTest, ARetryWaitIsAnnouncedWithItsLengthAndFile)
{
    constexpr uint32_t kBaseMs = 40;
    const std::pair<const char*, bool> announced[] = {
        {"404", true},
        {"416", false},
        {"500", false},
        {"reset mid-body", true},
        {"truncated body", true},
        {"checksum mismatch", true},
    };
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        const auto expected =
            std::find_if(std::begin(announced), std::end(announced),
                         [&](const auto& entry) { return entry.first == std::string(fault.name); });
        ASSERT_NE(expected, std::end(announced));
        Restart();
        rig->service->SetRetryBaseDelayMs(kBaseMs);
        PublishFaultyPackage();
        fault.serve(site.server);
        ASSERT_EQ(Synchronize().code, UpdaterResult::Ok);
        EXPECT_EQ(Prepare({{Id("prague", "1"), PackageOrder::Install}}), fault.result);

        const auto waits = rig->log->ProgressOf(updaterlib::kProgressRetryWait);
        if (!expected->second) {
            EXPECT_TRUE(waits.empty());
            continue;
        }
        // The file's first retry waits 1² times the base.
        ASSERT_FALSE(waits.empty());
        EXPECT_EQ(waits.front().total, kBaseMs);
        EXPECT_EQ(waits.front().done, 0u);
        EXPECT_EQ(waits.front().text, "prague.map");
    }
}

// A cancellation while a failed download waits for its next try ends the
// preparation at once, not when the wait is over.
TEST_F(FaultInjectionTest, ACancelDuringARetryWaitEndsAtOnce)
{
    rig->service->SetRetryBaseDelayMs(60000);
    PublishFaultyPackage();
    site.server.AddFixed("/fault.bin", 404, "not here");
    ASSERT_EQ(Synchronize().code, UpdaterResult::Ok);
    rig->service->PreparePackages({{Id("prague", "1"), PackageOrder::Install}});
    ASSERT_TRUE(rig->log->WaitProgress([](const ServiceEventLog::Progress& progress) {
        return progress.kind == updaterlib::kProgressRetryWait;
    }));
    const auto asked = std::chrono::steady_clock::now();
    rig->service->Cancel();
    ASSERT_TRUE(rig->log->WaitTaskDone(2, std::chrono::seconds(10)));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
    EXPECT_EQ(rig->log->TaskDone().back().code, updaterlib::UpdaterResult::Cancelled);
    EXPECT_EQ(rig->StoredState(), "0");
}

} // namespace
