#include "libs/common/network/http/HttpEvent.h"
#include "support/engine/EngineFixture.h"
#include "support/http/LocalHttpServer.h"
#include "updaterlib/PackageTransaction.h"
#include "updaterlib/PartialDownload.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

// Package downloads over a real server on loopback that keeps versions of
// its files (ETag, Last-Modified, If-Range) and breaks answers off: what a
// broken download left is continued, not fetched again, and the check does
// not read what the download hashed.
namespace {

using enginetest::EngineFixture;
using testsupport::LocalHttpServer;
using namespace updaterlib;

constexpr int32_t kPrepare = PackageTransaction::kModePrepare;
constexpr uint64_t kSize = 300 * 1000;
const std::string kTag = "\"v2\"";
const std::string kModified = "Wed, 02 Dec 2026 08:30:00 GMT";

std::string Header(const LocalHttpServer::Request& request, const std::string& name)
{
    const auto found = request.headers.find(name);
    return found == request.headers.end() ? std::string() : found->second;
}

// Bytes this process has read from files so far (sockets do not count).
uint64_t BytesReadFromFiles()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    return 0;
}

class DownloadResumeTest : public EngineFixture
{
protected:
    DownloadResumeTest() : m_content(testsupport::PatternBytes(0, kSize)) {}

    LocalHttpServer::Resource Tagged() const
    {
        LocalHttpServer::Resource resource;
        resource.content = m_content;
        resource.etag = kTag;
        resource.lastModified = kModified;
        return resource;
    }

    // A package with the one file at `route`, its file recorded with `mode`.
    int AddPackage(const std::string& route, const std::string& path, FileMode mode = FileMode::NothingLocal)
    {
        PackageFile file = Remote(route, path, Md5Of(m_content));
        file.mode = mode;
        return Add("P" + path, {file}, PackageStatus::Available, PackageOrder::Install,
                   static_cast<uint32_t>(kSize));
    }

    // What an earlier run left: the first `bytes` and the validator of their version.
    void LeavePart(const std::string& path, uint64_t bytes, const std::string& validator)
    {
        testsupport::WriteFile(Root(path + "~"), m_content.substr(0, bytes));
        if (!validator.empty())
            testsupport::WriteFile(PartialDownload::ValidatorPath(Root(path + "~")), validator);
    }

    std::optional<enginetest::Outcome> Prepare(int id)
    {
        if (!Service().Start(kPrepare, Packages({id})))
            return std::nullopt;
        return Service().WaitOutcome();
    }

    std::vector<uint64_t> Published(uint32_t kind)
    {
        std::vector<uint64_t> done;
        for (const enginetest::Progress& progress : Service().Published())
            if (progress.kind == kind)
                done.push_back(progress.done);
        return done;
    }

    const std::string m_content;
};

TEST_F(DownloadResumeTest, ABrokenOffDownloadContinuesWhereItStopped)
{
    Service(50);
    LocalHttpServer::Resource resource = Tagged();
    resource.cuts = {100 * 1000};
    resource.chunk = 10 * 1000;
    // Slow enough for progress reports in the continued part.
    resource.delayMs = 40;
    m_server.AddResource("/cut", resource);
    const int id = AddPackage("/cut", "cut.bin");

    const auto outcome = Prepare(id);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 0) << outcome->error.category << "/" << outcome->error.code;
    EXPECT_EQ(testsupport::ReadFile(Root("cut.bin~")), m_content);
    EXPECT_EQ(Mode("cut.bin"), FileMode::Verified);
    EXPECT_FALSE(common::file::FileExists(PartialDownload::ValidatorPath(Root("cut.bin~"))));

    const auto requests = m_server.RequestsFor("/cut");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(Header(requests[0], "Range"), "");
    EXPECT_EQ(Header(requests[1], "Range"), "bytes=100000-");
    EXPECT_EQ(Header(requests[1], "If-Range"), kTag);
    // The break cost nothing but the second request.
    EXPECT_EQ(m_server.BodyBytesSent("/cut"), kSize);
    EXPECT_LT(static_cast<double>(m_server.BodyBytesSent("/cut")), 1.1 * kSize);

    // The continued part counts from where it continues.
    const std::vector<uint64_t> downloaded = Published(kProgressDownload);
    ASSERT_FALSE(downloaded.empty());
    EXPECT_TRUE(std::is_sorted(downloaded.begin(), downloaded.end()));
    EXPECT_GT(downloaded.back(), 100 * 1000u);
    EXPECT_LE(downloaded.back(), kSize);
}

TEST_F(DownloadResumeTest, ARunThatFailsLeavesItsPartToTheNext)
{
    Service(50);
    LocalHttpServer::Resource resource = Tagged();
    resource.cuts = {50 * 1000, 50 * 1000};
    resource.chunk = 10 * 1000;
    m_server.AddResource("/twice", resource);
    const int id = AddPackage("/twice", "twice.bin");

    // Both attempts of the first run break off; each continues the last.
    const auto failed = Prepare(id);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 1);
    EXPECT_EQ(testsupport::ReadFile(Root("twice.bin~")), m_content.substr(0, 100 * 1000));
    EXPECT_EQ(Mode("twice.bin"), FileMode::DownloadStarted);

    const auto next = Prepare(id);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 0);
    EXPECT_EQ(testsupport::ReadFile(Root("twice.bin~")), m_content);
    EXPECT_EQ(Mode("twice.bin"), FileMode::Verified);
    const auto requests = m_server.RequestsFor("/twice");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(Header(requests[1], "Range"), "bytes=50000-");
    EXPECT_EQ(Header(requests[2], "Range"), "bytes=100000-");
    EXPECT_EQ(m_server.BodyBytesSent("/twice"), kSize);
}

TEST_F(DownloadResumeTest, WhatAnEarlierRunLeftIsContinuedByTheValidatorItKept)
{
    Service(50);
    LocalHttpServer::Resource tagged = Tagged();
    // Slow enough for progress reports.
    tagged.chunk = 10 * 1000;
    tagged.delayMs = 30;
    LocalHttpServer::Resource dated = tagged;
    dated.etag.clear();
    m_server.AddResource("/tagged", tagged);
    m_server.AddResource("/dated", dated);
    const struct
    {
        const char* name;
        const char* route;
        std::string kept; // the validator an earlier run kept
        uint64_t left;    // the bytes it left
        std::string range;
        uint64_t sent; // body bytes the server sent
    } cases[] = {
        {"by its ETag", "/tagged", kTag, 120 * 1000, "bytes=120000-", kSize - 120 * 1000},
        {"by its date", "/dated", kModified, 200 * 1000, "bytes=200000-", kSize - 200 * 1000},
        // The server has changed the file since: all of it comes again.
        {"by an old version's tag", "/tagged", "\"v1\"", 120 * 1000, "bytes=120000-", kSize},
        // Nothing names the part's version: it is not continued.
        {"without a validator", "/tagged", "", 120 * 1000, "", kSize},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "early" + std::to_string(++serial) + ".bin";
        const size_t before = m_server.RequestsFor(c.route).size();
        const uint64_t sentBefore = m_server.BodyBytesSent(c.route);
        LeavePart(path, c.left, c.kept);
        Service().ClearRecords();
        const int id = AddPackage(c.route, path, FileMode::DownloadStarted);

        const auto outcome = Prepare(id);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->status, 0);
        EXPECT_EQ(testsupport::ReadFile(Root(path + "~")), m_content);
        EXPECT_EQ(Mode(path), FileMode::Verified);
        const auto requests = m_server.RequestsFor(c.route);
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(Header(requests.back(), "Range"), c.range);
        EXPECT_EQ(Header(requests.back(), "If-Range"), c.range.empty() ? "" : c.kept);
        EXPECT_EQ(m_server.BodyBytesSent(c.route) - sentBefore, c.sent);
        // The part is counted once, as the place where the download goes on.
        const std::vector<uint64_t> downloaded = Published(kProgressDownload);
        ASSERT_FALSE(downloaded.empty());
        if (c.sent < kSize) {
            EXPECT_GE(downloaded.front(), c.left);
        }
        EXPECT_TRUE(std::is_sorted(downloaded.begin(), downloaded.end()));
        EXPECT_LE(downloaded.back(), kSize);
    }
}

TEST_F(DownloadResumeTest, APartTheServerCannotContinueIsDeletedAndFetchedAgain)
{
    // A part as long as the file (the end was never recorded): 416.
    Service(60000);
    m_server.AddResource("/whole", Tagged());
    LeavePart("whole.bin", kSize, kTag);
    const int id = AddPackage("/whole", "whole.bin", FileMode::DownloadStarted);

    const auto outcome = Prepare(id);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 0);
    EXPECT_EQ(testsupport::ReadFile(Root("whole.bin~")), m_content);
    const auto requests = m_server.RequestsFor("/whole");
    ASSERT_EQ(requests.size(), 2u) << "416 is tried again at once";
    EXPECT_EQ(Header(requests[0], "Range"), "bytes=300000-");
    EXPECT_EQ(Header(requests[1], "Range"), "");
}

TEST_F(DownloadResumeTest, AStalledDownloadIsRetriedAndContinued)
{
    m_transport.stallSeconds = 1;
    Service(50);
    LocalHttpServer::Resource resource = Tagged();
    resource.cuts = {1000};
    resource.chunk = 1000;
    resource.hold = true;
    m_server.AddResource("/stalls", resource);
    const int id = AddPackage("/stalls", "stalls.bin");

    const auto outcome = Prepare(id);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 0);
    EXPECT_EQ(testsupport::ReadFile(Root("stalls.bin~")), m_content);
    const auto requests = m_server.RequestsFor("/stalls");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(Header(requests[1], "Range"), "bytes=1000-");
}

TEST_F(DownloadResumeTest, AStalledDownloadFailsAsStalledWhenTheRetryStallsToo)
{
    m_transport.stallSeconds = 1;
    Service(50);
    LocalHttpServer::Resource resource = Tagged();
    resource.cuts = {1000, 1000};
    resource.chunk = 1000;
    resource.hold = true;
    m_server.AddResource("/stalls", resource);
    const int id = AddPackage("/stalls", "stalls.bin");

    const auto outcome = Prepare(id);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 1);
    EXPECT_EQ(outcome->error,
              TaskError::Make(ErrorCategory::Http, common::network::http::HttpEvent::kStalled));
    // Both attempts' bytes stay for the next run.
    EXPECT_EQ(testsupport::ReadFile(Root("stalls.bin~")), m_content.substr(0, 2000));
}

TEST_F(DownloadResumeTest, TheCheckReadsOnlyWhatTheDownloadDidNotHash)
{
    Service(50);
    m_server.AddResource("/fresh", Tagged());
    const struct
    {
        const char* name;
        FileMode mode;    // the file's mode when the transaction starts
        uint64_t left;    // bytes of it on disk then
        uint64_t minRead; // bytes read from files during the preparation
        uint64_t maxRead;
    } cases[] = {
        {"downloaded now", FileMode::NothingLocal, 0, 0, kSize / 2},
        // The part there is read once, to hash it; the rest not at all.
        {"continued now", FileMode::DownloadStarted, 200 * 1000, 200 * 1000, 200 * 1000 + kSize / 2},
        // Not fetched again, and its digest is not known: the check reads it.
        {"downloaded by an earlier run", FileMode::Downloaded, kSize, kSize, 2 * kSize},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "check" + std::to_string(++serial) + ".bin";
        if (c.left > 0)
            LeavePart(path, c.left, c.mode == FileMode::DownloadStarted ? kTag : "");
        Service().ClearRecords();
        const int id = AddPackage("/fresh", path, c.mode);

        const size_t requests = m_server.RequestsFor("/fresh").size();
        const uint64_t before = BytesReadFromFiles();
        const auto outcome = Prepare(id);
        const uint64_t read = BytesReadFromFiles() - before;
        EXPECT_EQ(m_server.RequestsFor("/fresh").size(), requests + (c.mode == FileMode::Downloaded ? 0 : 1));
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->status, 0);
        EXPECT_EQ(Mode(path), FileMode::Verified);
        EXPECT_EQ(testsupport::ReadFile(Root(path + "~")), m_content);
        EXPECT_GE(read, c.minRead);
        EXPECT_LT(read, c.maxRead);
        // The check reports its progress all the same: the transaction's
        // check half goes from the package's size to twice that.
        const std::vector<uint64_t> checked = Published(kProgressCheck);
        ASSERT_FALSE(checked.empty());
        EXPECT_EQ(checked.back(), 2 * kSize);
    }
}

TEST_F(DownloadResumeTest, TheChecksumStaysTheGuardOfAContinuedFile)
{
    // A continuation that goes wrong on the server's side (another version
    // answered as the rest of this one) leaves a file that does not match:
    // the check catches it, and the download starts over from nothing.
    Service(50);
    LocalHttpServer::Resource other = Tagged();
    other.content = testsupport::PatternBytes(7, kSize);
    m_server.AddResource("/changed", other);
    LeavePart("changed.bin", 100 * 1000, kTag);
    const int id = AddPackage("/changed", "changed.bin", FileMode::DownloadStarted);

    const auto outcome = Prepare(id);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 1);
    EXPECT_EQ(outcome->error, TaskError::Make(ErrorCategory::Integrity, kCodeChecksum));
    const auto requests = m_server.RequestsFor("/changed");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(Header(requests[0], "Range"), "bytes=100000-");
    EXPECT_EQ(Header(requests[1], "Range"), "") << "the mismatching file was deleted";
}

} // namespace
