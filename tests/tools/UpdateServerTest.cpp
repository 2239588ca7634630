#include "quendel_server/UpdateServer.h"

#include "libs/common/debug/Log.h"
#include "quendel_server/CatalogueBuilder.h"
#include "support/CaptureSink.h"
#include "support/TempDir.h"
#include "tools/SmallPackages.h"
#include "tools/XmlTree.h"
#include "updaterlib/UpdateServerAddress.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

namespace {

using namespace tools_test;
using quendelserver::CatalogueBuilder;
using quendelserver::UpdateServer;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// A built catalogue below site/ and the server on a free loopback port.
class UpdateServerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CatalogueBuilder builder;
        ASSERT_TRUE(builder.Load(packages.Root()));
        ASSERT_TRUE(builder.Write(work / "site", "http://127.0.0.1:8642/"));
        WriteFile(work / "secret.txt", "outside the served folder");
        Start(work / "site");
    }

    void TearDown() override
    {
        if (server) {
            server->Stop();
            running.wait();
        }
    }

    void Start(const std::string& root)
    {
        server = std::make_unique<UpdateServer>(root);
        port = server->Bind("127.0.0.1", 0);
        ASSERT_GT(port, 0);
        running = std::async(std::launch::async, [this] { return server->Run(); });
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
    }

    httplib::Result Get(const std::string& target, const httplib::Headers& headers = {})
    {
        return client->Get(target.c_str(), headers);
    }

    SmallPackages packages;
    TempDir work;
    std::unique_ptr<UpdateServer> server;
    std::future<bool> running;
    int port = 0;
    std::unique_ptr<httplib::Client> client;
};

std::string MapDisplayName(const std::string& catalogue)
{
    const auto document = ParseXml(catalogue);
    if (!document)
        return "<not well-formed>";
    for (const XmlNode* package : document->One("packages")->All("package"))
        if (package->Attribute("name") == "map-cz")
            return package->TextOf("display-name");
    return "<no map-cz>";
}

TEST_F(UpdateServerTest, CatalogueFollowsTheLangParameter)
{
    const std::string english = "Czech \"Republic\" & <Co>";
    const std::string identification =
        "/?platform=wince&appversion=&installer=1.0.0.0&installer_platform=WIN32&brand=Trevandor";
    const std::pair<std::string, std::string> cases[] = {
        {identification + "&lang=1029", "Česká republika"},
        {identification + "&lang=1033", english},
        // German has no map name of its own: the English one stands in.
        {identification + "&lang=1031", english},
        {"/?lang=cs", "Česká republika"},
        {"/", english},
        {"/?lang=", english},
        // Known to the builder but written in no manifest.
        {"/?lang=1045", english},
        {"/?lang=4242", english},
        {"/?lang=..%2F..%2Fsecret.txt", english},
    };
    for (const auto& [target, name] : cases) {
        const auto result = Get(target);
        ASSERT_TRUE(result) << target;
        EXPECT_EQ(result->status, 200) << target;
        EXPECT_THAT(result->get_header_value("Content-Type"), testing::StartsWith("application/xml"))
            << target;
        EXPECT_EQ(MapDisplayName(result->body), name) << target;
    }
}

TEST_F(UpdateServerTest, ServesFilesWholeAndInSingleRanges)
{
    const std::string content = MapFileContent();
    const std::string path = "/files/map-cz/2024.06/cz.qmp";
    const auto whole = Get(path);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, content);
    EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");

    struct Case
    {
        const char* range;
        int status;
        const char* contentRange;
        size_t first;
        size_t length;
    };
    const Case cases[] = {
        {"bytes=0-9", 206, "bytes 0-9/1000", 0, 10},
        {"bytes=990-", 206, "bytes 990-999/1000", 990, 10},
        {"bytes=-3", 206, "bytes 997-999/1000", 997, 3},
        {"bytes=500-5000", 206, "bytes 500-999/1000", 500, 500},
        {"bytes=1000-", 416, "bytes */1000", 0, 0},
        {"bytes=5000-6000", 416, "bytes */1000", 0, 0},
        {"bytes=0-1,5-6", 200, "", 0, 1000},
    };
    for (const Case& c : cases) {
        const auto result = Get(path, {{"Range", c.range}});
        ASSERT_TRUE(result) << c.range;
        EXPECT_EQ(result->status, c.status) << c.range;
        EXPECT_EQ(result->get_header_value("Content-Range"), c.contentRange) << c.range;
        EXPECT_EQ(result->body, content.substr(c.first, c.length)) << c.range;
    }

    const auto encoded = Get("/files/map-cz/2024.06/sub%20dir/Plze%C5%88.idx");
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->status, 200);
    EXPECT_EQ(encoded->body, "index of Plzeň\n");
}

TEST_F(UpdateServerTest, ContinuesOnlyTheVersionIfRangeNames)
{
    const std::string content = MapFileContent();
    const std::string path = "/files/map-cz/2024.06/cz.qmp";
    const auto whole = Get(path);
    ASSERT_TRUE(whole);
    const std::string etag = whole->get_header_value("ETag");
    const std::string date = whole->get_header_value("Last-Modified");
    ASSERT_THAT(etag, testing::MatchesRegex("\"[0-9a-f]+-[0-9a-f]+\""));
    ASSERT_THAT(date, testing::MatchesRegex("[A-Z][a-z][a-z], [0-9][0-9] [A-Z][a-z][a-z] [0-9]{4} "
                                            "[0-9][0-9]:[0-9][0-9]:[0-9][0-9] GMT"));
    const struct
    {
        std::string ifRange;
        int status;
        size_t first;
    } cases[] = {
        {etag, 206, 600},
        {date, 206, 600},
        {"\"another\"", 200, 0},
        {"W/" + etag, 200, 0},
    };
    for (const auto& c : cases) {
        const auto result = Get(path, {{"Range", "bytes=600-"}, {"If-Range", c.ifRange}});
        ASSERT_TRUE(result) << c.ifRange;
        EXPECT_EQ(result->status, c.status) << c.ifRange;
        EXPECT_EQ(result->body, content.substr(c.first)) << c.ifRange;
    }

    // A file written again is another version: the old tag gets all of it.
    std::filesystem::last_write_time(work / ("site" + path),
                                     std::filesystem::last_write_time(work / ("site" + path))
                                         + std::chrono::seconds(5));
    const auto changed = Get(path, {{"Range", "bytes=600-"}, {"If-Range", etag}});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_NE(changed->get_header_value("ETag"), etag);
    EXPECT_EQ(changed->body, content);
}

TEST_F(UpdateServerTest, AnswersNotFoundOutsideTheFilesItHas)
{
    const char* targets[] = {
        "/files/map-cz/2024.06/missing.qmp",
        "/files/map-cz/2024.06/",
        "/files/%2e%2e/%2e%2e/secret.txt",
        "/files/..%2F..%2Fsecret.txt",
        "/nothing",
    };
    for (const char* target : targets) {
        const auto result = Get(target);
        ASSERT_TRUE(result) << target;
        EXPECT_EQ(result->status, 404) << target;
        EXPECT_EQ(result->body.find("outside"), std::string::npos) << target;
    }
    // Static paths of the output folder are served like any file.
    const auto catalogue = Get("/updates.1029.xml");
    ASSERT_TRUE(catalogue);
    EXPECT_EQ(catalogue->status, 200);
    EXPECT_EQ(MapDisplayName(catalogue->body), "Česká republika");
}

TEST_F(UpdateServerTest, LogsEachRequestWithItsAnswer)
{
    testsupport::CaptureSink sink("UpdateServer", common::debug::LogInfo);
    // The line is written once the answer has gone out, so it may trail the
    // client: each request waits for the line of the one before.
    const auto awaitLines = [&sink](size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (sink.Messages("UpdateServer").size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    ASSERT_TRUE(Get("/?lang=1029"));
    awaitLines(1);
    ASSERT_TRUE(Get("/files/map-cz/2024.06/cz.qmp", {{"Range", "bytes=2000-"}}));
    awaitLines(2);
    EXPECT_THAT(sink.Messages("UpdateServer", common::debug::LogInfo),
                testing::ElementsAre("127.0.0.1 GET /?lang=1029 -> 200",
                                     "127.0.0.1 GET /files/map-cz/2024.06/cz.qmp (bytes=2000-) -> 416"));
}

TEST_F(UpdateServerTest, FolderWithoutCatalogueAnswersNotFound)
{
    server->Stop();
    running.wait();
    TempDir empty;
    Start(empty.Path());
    const auto result = Get("/?lang=1029");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404);
}

// The installer asks this server when its settings name none.
TEST(UpdateServerDefaultsTest, ServerListensWhereTheInstallerAsks)
{
    EXPECT_EQ(std::string(updaterlib::kDefaultUpdateServerUrl),
              "http://" + std::string(quendelserver::kDefaultHost) + ":"
                  + std::to_string(quendelserver::kDefaultPort) + "/");
}

TEST(UpdateServerStopTest, StopBeforeRunStillEndsRun)
{
    TempDir root;
    UpdateServer server(root.Path());
    ASSERT_GT(server.Bind("127.0.0.1", 0), 0);
    server.Stop();
    auto running = std::async(std::launch::async, [&] { return server.Run(); });
    EXPECT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(UpdateServerStopTest, StopRightAfterRunBeganEndsRun)
{
    for (int i = 0; i < 20; ++i) {
        TempDir root;
        UpdateServer server(root.Path());
        ASSERT_GT(server.Bind("127.0.0.1", 0), 0);
        auto running = std::async(std::launch::async, [&] { return server.Run(); });
        server.Stop();
        ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "round " << i;
    }
}

TEST(UpdateServerStopTest, PortInUseIsRefused)
{
    TempDir root;
    UpdateServer first(root.Path());
    const int port = first.Bind("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    UpdateServer second(root.Path());
    EXPECT_EQ(second.Bind("127.0.0.1", port), -1);
}

} // namespace
