/*
 * Drives a running UpdateServer over real loopback sockets and checks its HTTP answers and its
 * access log. The fixture builds a catalogue from SmallPackages into work/site, binds the server
 * to a free port, runs it on a separate thread and collects each access log line under a mutex.
 * Tests use the httplib client for ordinary requests and RawConnection for requests written byte
 * by byte, such as repeated fields, HEAD, pipelining, oversized heads and stalled readers.
 * Gunzipped and MapDisplayName turn answer bodies into values that can be compared. Start always
 * stops the previous server first, so a test may restart with other settings or another root.
 */
#include "quendel_server/UpdateServer.h"

#include "quendel_server/CatalogueBuilder.h"
#include "quendel_server/HttpDate.h"
#include "support/TempDir.h"
#include "tools/RawConnection.h"
#include "tools/SmallPackages.h"
#include "tools/XmlTree.h"
#include "updaterlib/UpdateServerAddress.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <zlib.h>

namespace {

using namespace tools_test;
using quendelserver::CatalogueBuilder;
using quendelserver::ServerSettings;
using quendelserver::UpdateServer;
using testing::HasSubstr;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The map package's first file under files/<name>/<version>/, the layout the tests expect the
// server to serve the manifest's name and version from.
constexpr const char* kMapPath = "/files/map-cz/2024.06/cz.qmp";

// A built catalogue below site/ and the server on a free loopback port, its
// access log collected.
class UpdateServerTest : public testing::Test
{
protected:
    // The base URL given to Write is not the port the server later binds; the tests request paths
    // directly and never follow catalogue URLs.
    void SetUp() override
    {
        CatalogueBuilder builder;
        // A failed ASSERT here ends SetUp before Start, so no server runs and TearDown's
        // StopServer finds none.
        ASSERT_TRUE(builder.Load(packages.Root()));
        ASSERT_TRUE(builder.Write(Site(), "http://127.0.0.1:8642/"));
        // secret.txt sits one level above the served site/ folder; tests that try to escape look
        // for its word "outside" in bodies.
        WriteFile(work / "secret.txt", "outside the served folder");
        Start(Site());
    }

    void TearDown() override { StopServer(); }

    std::string Site() const { return work / "site"; }

    // Stop comes first, then the wait on Run's future, and only then the reset, so the server is
    // never destroyed while Run still uses it on the other thread. Because server is reset to
    // null, a second call does nothing.
    void StopServer()
    {
        if (server) {
            server->Stop();
            running.wait();
            server.reset();
        }
    }

    // The log callback captures this and runs on the server's threads, so logLines is reached only
    // under logLock.
    void Start(const std::string& root, ServerSettings settings = {}, const std::string& host = "127.0.0.1")
    {
        StopServer();
        settings.accessLog = [this](const std::string& line) {
            std::lock_guard guard(logLock);
            logLines.push_back(line);
        };
        server = std::make_unique<UpdateServer>(root, settings);
        // Binding port 0 lets the system pick a free port, which Bind returns; PortInUseIsRefused
        // shows -1 is the failure value.
        port = server->Bind(host, 0);
        ASSERT_GT(port, 0);
        // std::launch::async forces a new thread; the future is kept so StopServer can wait for
        // Run to return.
        running = std::async(std::launch::async, [this] { return server->Run(); });
        // A new client each time, because a restart usually gets a different port.
        client = std::make_unique<httplib::Client>(host, port);
    }

    httplib::Result Get(const std::string& target, const httplib::Headers& headers = {})
    {
        return client->Get(target.c_str(), headers);
    }

    // One request on a connection of its own: "GET target" with `fields`
    // ("Name: value\r\n" each).
    std::optional<RawAnswer> Ask(const std::string& target, const std::string& fields = {},
                                 const std::string& method = "GET")
    {
        // Host is always "test"; the caller's fields follow it, and the final "\r\n" ends the
        // head. ReadAnswer is told whether the method is HEAD, because such an answer carries a
        // Content-Length but no body.
        RawConnection connection(port);
        if (!connection.Send(method + " " + target + " HTTP/1.1\r\nHost: test\r\n" + fields + "\r\n"))
            return std::nullopt;
        return connection.ReadAnswer(5000, method == "HEAD");
    }

    // The access log lines so far, once there are at least `count` (a line
    // is written when the answer has gone out, so it may trail the client).
    std::vector<std::string> AccessLines(size_t count)
    {
        // Polls every 5 ms for up to 10 s and returns whatever is there at the deadline, even
        // fewer than `count` lines, so callers check the size. The lock is released before
        // sleeping so the server can keep logging.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        for (;;) {
            {
                std::lock_guard guard(logLock);
                if (logLines.size() >= count || Clock::now() > deadline)
                    return logLines;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Built before work, so its folder and files exist before SetUp loads them.
    SmallPackages packages;
    TempDir work;
    std::unique_ptr<UpdateServer> server;
    // Holds Run's bool result; StopServer waits on it.
    std::future<bool> running;
    int port = 0;
    std::unique_ptr<httplib::Client> client;
    // Guards logLines, which the server's threads write through the access log callback and the
    // test thread reads.
    std::mutex logLock;
    std::vector<std::string> logLines;
};

std::string Gunzipped(const std::string& compressed)
{
    z_stream stream{};
    // 16 + MAX_WBITS makes zlib expect a gzip wrapper instead of a raw zlib stream.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return "<inflateInit2 failed>";
    std::string output;
    char chunk[16384];
    // zlib's next_in is not const; inflate only reads through it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    int status = Z_OK;
    // Each round fills up to one 16 KiB chunk and appends what was written. Z_STREAM_END ends a
    // complete stream; truncated or foreign input stops with an error or Z_BUF_ERROR, and the
    // marker string is returned, which can never equal a catalogue.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        output.append(chunk, sizeof chunk - stream.avail_out);
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END ? output : "<not gzip>";
}

// Marker strings instead of empty results make a failed EXPECT_EQ show whether parsing failed or
// the package was missing.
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
    // The raw manifest value: getting it back through the XML parser shows the quotes, & and angle
    // brackets survived escaping.
    const std::string english = "Czech \"Republic\" & <Co>";
    const std::string identification =
        "/?platform=wince&appversion=&installer=1.0.0.0&installer_platform=WIN32&brand=Trevandor";
    // Each pair is a request target and the map name its catalogue must carry. Whatever the lang
    // value, unknown, empty, absent or a path escape, the answer stays a 200 catalogue with the
    // English name as the fallback, never secret.txt.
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
        // Unreadable ranges: the whole file, as if there were none.
        {"bytes=a-b", 200, "", 0, 1000},
        {"bytes", 200, "", 0, 1000},
        {"bytes=--5", 200, "", 0, 1000},
        {"pages=0-9", 200, "", 0, 1000},
        {"bytes=5-2", 200, "", 0, 1000},
    };
    for (const Case& c : cases) {
        const auto result = Get(path, {{"Range", c.range}});
        ASSERT_TRUE(result) << c.range;
        EXPECT_EQ(result->status, c.status) << c.range;
        EXPECT_EQ(result->get_header_value("Content-Range"), c.contentRange) << c.range;
        EXPECT_EQ(result->body, content.substr(c.first, c.length)) << c.range;
    }

    // Two Range fields are as unreadable as two ranges in one.
    const auto twoFields = Ask(path, "Range: bytes=0-9\r\nRange: bytes=20-29\r\n");
    ASSERT_TRUE(twoFields);
    EXPECT_EQ(twoFields->status, 200);
    EXPECT_EQ(twoFields->body, content);
    // HEAD tells what GET would send, and sends nothing.
    const auto head = Ask(path, "Range: bytes=0-9\r\n", "HEAD");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 206);
    // The length of range 0-9, not of the file, although no body follows.
    EXPECT_EQ(head->Field("content-length"), "10");
    EXPECT_EQ(head->body, "");

    // %20 is the space and %C5%88 the UTF-8 bytes of the letter ň in the file's path; the server
    // must decode both.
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
    // A strong tag of two hex parts joined by a dash, and an IMF-fixdate such as the Last-Modified
    // field uses.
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
    // A missing file, a directory path, percent-encoded dot segments and an encoded slash; none
    // may answer with secret.txt, which the "outside" check catches.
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
    ASSERT_TRUE(Get("/?lang=1029"));
    // Waiting for each line before the next request fixes the order of the lines, since a line is
    // written only once its answer has gone out.
    AccessLines(1);
    // Starting at byte 2000 of a 1000-byte file gives the 416 with 0 bytes that the second
    // expected line shows.
    ASSERT_TRUE(Get(kMapPath, {{"Range", "bytes=2000-"}}));
    AccessLines(2);
    // Quotes and control bytes of a request cannot make lines of their own.
    ASSERT_TRUE(Ask("/a\"b\xC3\xA9"));
    // The time in brackets, always +0000. Each line then has the quoted request line, the status,
    // the bytes sent and a last decimal field.
    const std::string time = R"(\[[0-9]{2}/[A-Z][a-z]{2}/[0-9]{4}:[0-9]{2}:[0-9]{2}:[0-9]{2} \+0000\])";
    EXPECT_THAT(
        AccessLines(3),
        testing::ElementsAre(
            testing::MatchesRegex("127\\.0\\.0\\.1 - - " + time
                                  + R"( "GET /\?lang=1029 HTTP/1\.1" 200 [0-9]+ [0-9]+\.[0-9]{3})"),
            testing::MatchesRegex("127\\.0\\.0\\.1 - - " + time
                                  + R"( "GET /files/map-cz/2024\.06/cz\.qmp HTTP/1\.1" 416 0 [0-9.]+)"),
            testing::MatchesRegex("127\\.0\\.0\\.1 - - " + time
                                  + R"( "GET /a\\x22b\\xC3\\xA9 HTTP/1\.1" 404 [0-9]+ [0-9.]+)")));
}

TEST_F(UpdateServerTest, ServesOnlyRegularFilesInsideTheFolder)
{
    const fs::path site = Site();
    // An absolute link to work/, the folder that holds secret.txt outside site/.
    fs::create_symlink(work.Path(), site / "files/outlink");
    fs::create_symlink(work / "secret.txt", site / "files/secretlink");
    fs::create_symlink("../secret.txt", site / "files/relativelink");
    // A catalogue that is a link out of the folder is no catalogue.
    fs::create_symlink(work / "secret.txt", site / "updates.1040.xml");
    WriteFile(site / ".hidden", "a dot file");
    WriteFile(site / "files/.git/config", "a file in a dot folder");
    // A link inside the folder to a dot file is still refused, as the case list shows.
    fs::create_symlink(site / ".hidden", site / "files/tohidden");
    // Links from inside to inside are followed.
    fs::create_symlink("map-cz/2024.06/cz.qmp", site / "files/inside.qmp");
    fs::create_symlink(site / "files/map-cz", site / "files/dirlink");
    // Not a regular file: opening it must not wait for a writer.
    ASSERT_EQ(mkfifo((site / "files/fifo").c_str(), 0644), 0);

    struct Case
    {
        std::string target;
        int status;
    };
    std::vector<Case> cases = {
        {"/files/outlink/secret.txt", 404},
        {"/files/secretlink", 404},
        {"/files/relativelink", 404},
        {"/updates.1040.xml", 404},
        {"/.hidden", 404},
        {"/files/.git/config", 404},
        {"/files/tohidden", 404},
        {"/files/%2ehidden", 404},
        {"/files/fifo", 404},
        {"/files/inside.qmp", 200},
        {"/files/dirlink/2024.06/cz.qmp", 200},
    };
    // Links to absolute system paths are added only where /etc/passwd exists.
    if (fs::exists("/etc/passwd")) {
        fs::create_symlink("/etc", site / "files/etclink");
        fs::create_symlink("/etc/passwd", site / "files/passwdlink");
        cases.push_back({"/files/etclink/passwd", 404});
        cases.push_back({"/files/passwdlink", 404});
    }
    for (const Case& c : cases) {
        const auto answer = Get(c.target);
        ASSERT_TRUE(answer) << c.target;
        EXPECT_EQ(answer->status, c.status) << c.target;
        // Served bodies must be the map file itself; refused ones must not leak secret.txt.
        if (c.status == 200)
            EXPECT_EQ(answer->body, MapFileContent()) << c.target;
        else
            EXPECT_THAT(answer->body, testing::Not(HasSubstr("outside"))) << c.target;
    }
    const auto italian = Get("/?lang=1040");
    ASSERT_TRUE(italian);
    EXPECT_EQ(italian->status, 200);
    EXPECT_EQ(MapDisplayName(italian->body), "Czech \"Republic\" & <Co>");
}

TEST_F(UpdateServerTest, AnswersTheCatalogueInGzipWhenAsked)
{
    const auto plain = Ask("/?lang=1029");
    ASSERT_TRUE(plain);
    ASSERT_EQ(MapDisplayName(plain->body), "Česká republika");
    EXPECT_EQ(plain->Field("content-encoding"), "");
    // Even the plain answer names Accept-Encoding in Vary, since the body depends on that field.
    EXPECT_EQ(plain->Field("vary"), "Accept-Encoding");
    // Quality values decide: q=0 refuses gzip even when * follows, while * alone accepts it.
    // Matching ignores case, x-gzip counts as gzip, and q=2, being out of range, does not accept
    // it.
    const std::pair<const char*, bool> cases[] = {
        {"gzip", true},
        {"gzip, deflate, br", true},
        {"x-gzip", true},
        {"*", true},
        {"br;q=1, gzip;q=0.5", true},
        {"GZIP", true},
        {"deflate", false},
        {"gzip;q=0", false},
        {"*;q=0", false},
        {"gzip;q=0, *", false},
        {"identity", false},
        {"gzip;q=2", false},
    };
    for (const auto& [accepted, gzip] : cases) {
        const auto answer = Ask("/?lang=1029", "Accept-Encoding: " + std::string(accepted) + "\r\n");
        ASSERT_TRUE(answer) << accepted;
        EXPECT_EQ(answer->status, 200) << accepted;
        EXPECT_EQ(answer->Field("content-encoding"), gzip ? "gzip" : "") << accepted;
        EXPECT_EQ(gzip ? Gunzipped(answer->body) : answer->body, plain->body) << accepted;
        // The gzip answer carries a tag of its own; the plain one keeps its tag.
        EXPECT_EQ(answer->Field("etag") == plain->Field("etag"), !gzip) << accepted;
    }
    const auto compressed = Ask("/?lang=1029", "Accept-Encoding: gzip\r\n");
    ASSERT_TRUE(compressed);
    EXPECT_LT(compressed->body.size(), plain->body.size());
    const auto head = Ask("/?lang=1029", "Accept-Encoding: gzip\r\n", "HEAD");
    ASSERT_TRUE(head);
    // HEAD must report the compressed length, the same the GET body had.
    EXPECT_EQ(head->Field("content-length"), std::to_string(compressed->body.size()));

    // A new catalogue is compressed anew, not taken from what was kept.
    const std::string catalogue = Site() + "/updates.1029.xml";
    std::string text = ReadFile(catalogue);
    text.replace(text.find("Česká republika"), std::string("Česká republika").size(), "Česko");
    WriteFile(catalogue, text);
    // Pushing the time 5 s ahead makes it differ from the earlier answer's even if the rewrite
    // falls in the same second, the resolution of HTTP dates.
    fs::last_write_time(catalogue, fs::last_write_time(catalogue) + std::chrono::seconds(5));
    const auto changed = Ask("/?lang=1029", "Accept-Encoding: gzip\r\n");
    ASSERT_TRUE(changed);
    EXPECT_EQ(MapDisplayName(Gunzipped(changed->body)), "Česko");
    EXPECT_NE(changed->Field("etag"), compressed->Field("etag"));
}

TEST_F(UpdateServerTest, AnswersAVersionTheClientHoldsWithNotModified)
{
    const auto plain = Ask("/?lang=1029");
    const auto compressed = Ask("/?lang=1029", "Accept-Encoding: gzip\r\n");
    const auto file = Ask(kMapPath);
    ASSERT_TRUE(plain && compressed && file);
    const std::string tag = plain->Field("etag");
    const std::string gzipTag = compressed->Field("etag");
    const std::string date = plain->Field("last-modified");
    ASSERT_THAT(tag, testing::MatchesRegex("\"[0-9a-f]+-[0-9a-f]+\""));
    ASSERT_EQ(compressed->Field("last-modified"), date);
    const std::optional<std::time_t> modified = quendelserver::ParseHttpDate(date);
    ASSERT_TRUE(modified) << date;
    // One second before and one hour after the catalogue's Last-Modified, for If-Modified-Since
    // cases either side of it.
    const std::string earlier = quendelserver::FormatHttpDate(*modified - 1);
    const std::string later = quendelserver::FormatHttpDate(*modified + 3600);

    struct Case
    {
        std::string target;
        std::string fields;
        int status;
        std::string etag; // of the answer
    };
    // Each case gives the fields sent, the status expected and the tag the answer must carry.
    // Lists, weak forms and * match; a date equal to or later than Last-Modified gives 304, an
    // earlier or unreadable one 200; a plain tag does not match the gzip answer, or the map
    // file's.
    const Case cases[] = {
        {"/?lang=1029", "If-None-Match: " + tag + "\r\n", 304, tag},
        {"/?lang=1029", "If-None-Match: \"other\", " + tag + "\r\n", 304, tag},
        {"/?lang=1029", "If-None-Match: W/" + tag + "\r\n", 304, tag},
        {"/?lang=1029", "If-None-Match: *\r\n", 304, tag},
        {"/?lang=1029", "If-None-Match: \"other\"\r\n", 200, tag},
        // A list longer than what is kept of it names nothing, even a tag that follows.
        {"/?lang=1029", "If-None-Match: \"" + std::string(1100, 'x') + "\"\r\nIf-None-Match: " + tag + "\r\n",
         200, tag},
        {"/?lang=1029", "If-None-Match: " + gzipTag + "\r\nAccept-Encoding: gzip\r\n", 304, gzipTag},
        // The tag of the other representation is not this one's.
        {"/?lang=1029", "If-None-Match: " + tag + "\r\nAccept-Encoding: gzip\r\n", 200, gzipTag},
        {"/?lang=1029", "If-Modified-Since: " + date + "\r\n", 304, tag},
        {"/?lang=1029", "If-Modified-Since: " + later + "\r\n", 304, tag},
        {"/?lang=1029", "If-Modified-Since: " + earlier + "\r\n", 200, tag},
        {"/?lang=1029", "If-Modified-Since: yesterday\r\n", 200, tag},
        // A tag, when sent, decides alone.
        {"/?lang=1029", "If-None-Match: \"other\"\r\nIf-Modified-Since: " + date + "\r\n", 200, tag},
        {"/?lang=1029", "If-None-Match: " + tag + "\r\nIf-Modified-Since: " + earlier + "\r\n", 304, tag},
        {kMapPath, "If-None-Match: " + file->Field("etag") + "\r\n", 304, file->Field("etag")},
        {kMapPath, "If-Modified-Since: " + file->Field("last-modified") + "\r\n", 304, file->Field("etag")},
        {kMapPath, "If-None-Match: " + tag + "\r\n", 200, file->Field("etag")},
    };
    for (const Case& c : cases) {
        const auto answer = Ask(c.target, c.fields);
        ASSERT_TRUE(answer) << c.target << " " << c.fields;
        EXPECT_EQ(answer->status, c.status) << c.target << " " << c.fields;
        EXPECT_EQ(answer->Field("etag"), c.etag) << c.target << " " << c.fields;
        // A 304 has an empty body, a 200 always has one.
        EXPECT_EQ(answer->body.empty(), c.status == 304) << c.target << " " << c.fields;
    }

    // A catalogue written again is another version.
    const std::string catalogue = Site() + "/updates.1029.xml";
    // Only the time changes: both the old tag and the old date now name a past version, so the
    // full body comes with a new tag.
    fs::last_write_time(catalogue, fs::last_write_time(catalogue) + std::chrono::seconds(5));
    const auto changed =
        Ask("/?lang=1029", "If-None-Match: " + tag + "\r\nIf-Modified-Since: " + date + "\r\n");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_NE(changed->Field("etag"), tag);
    EXPECT_EQ(changed->body, plain->body);
}

TEST_F(UpdateServerTest, KeepsAConnectionForManyRequests)
{
    const std::string request = std::string("GET ") + kMapPath + " HTTP/1.1\r\nHost: test\r\n\r\n";
    RawConnection connection(port);
    // Every answer on a kept connection carries no Connection field, read as "".
    for (int i = 0; i < 150; ++i) {
        ASSERT_TRUE(connection.Send(request)) << "request " << i;
        const auto answer = connection.ReadAnswer();
        ASSERT_TRUE(answer) << "request " << i;
        ASSERT_EQ(answer->status, 200) << "request " << i;
        ASSERT_EQ(answer->body, MapFileContent()) << "request " << i;
        ASSERT_EQ(answer->Field("connection"), "") << "request " << i;
    }
    // Requests sent one after the other without waiting are answered in order.
    std::string pipelined;
    for (int i = 0; i < 20; ++i)
        pipelined += i % 2 ? request : "GET /?lang=1029 HTTP/1.1\r\nHost: test\r\n\r\n";
    ASSERT_TRUE(connection.Send(pipelined));
    for (int i = 0; i < 20; ++i) {
        const auto answer = connection.ReadAnswer();
        ASSERT_TRUE(answer) << "pipelined " << i;
        EXPECT_EQ(i % 2 ? answer->body : MapDisplayName(answer->body),
                  i % 2 ? MapFileContent() : "Česká republika");
    }
    ASSERT_TRUE(connection.Send("GET / HTTP/1.1\r\nHost: test\r\nConnection: close\r\n\r\n"));
    const auto last = connection.ReadAnswer();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Field("connection"), "close");
    EXPECT_TRUE(connection.ClosedWithin(5000));
    // 150 single requests, 20 pipelined and the closing one: 171 lines.
    EXPECT_EQ(AccessLines(171).size(), 171u);

    // HTTP/1.0 keeps the connection only when asked to.
    RawConnection old(port);
    // Two HTTP/1.0 requests in one send: the first asks to keep the connection, the second does
    // not, so the server closes after it.
    ASSERT_TRUE(old.Send("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET / HTTP/1.0\r\n\r\n"));
    const auto kept = old.ReadAnswer();
    const auto closed = old.ReadAnswer();
    ASSERT_TRUE(kept && closed);
    EXPECT_EQ(kept->Field("connection"), "keep-alive");
    EXPECT_EQ(closed->Field("connection"), "close");
    EXPECT_TRUE(old.ClosedWithin(5000));

    // After its last allowed request, a connection is closed.
    ServerSettings settings;
    settings.keepAliveRequests = 3;
    // Start replaces the server with one that allows three requests per connection, bound to a new
    // port.
    Start(Site(), settings);
    RawConnection limited(port);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(limited.Send(request));
        const auto answer = limited.ReadAnswer();
        ASSERT_TRUE(answer);
        // The third and last allowed answer announces close.
        EXPECT_EQ(answer->Field("connection"), i == 3 ? "close" : "") << i;
    }
    EXPECT_TRUE(limited.ClosedWithin(5000));
}

// A head padded with one field to exactly `bytes`, request line and final empty line included.
std::string HeadOfSize(size_t bytes)
{
    // The start is 35 bytes and the end 4, so the padding is bytes - 39; HeadOfSize(16 * 1024)
    // pads 16345 'p's. Fewer than 39 bytes would wrap the size_t subtraction.
    const std::string start = "GET / HTTP/1.1\r\nHost: test\r\nX-Pad: ";
    return start + std::string(bytes - start.size() - 4, 'p') + "\r\n\r\n";
}

std::string HeadWithFields(int fields)
{
    std::string head = "GET / HTTP/1.1\r\nHost: test\r\n";
    // Host counts as the first field, so HeadWithFields(100) writes Host plus 99 X-Field lines.
    for (int i = 1; i < fields; ++i)
        head += "X-Field-" + std::to_string(i) + ": value\r\n";
    return head + "\r\n";
}

TEST_F(UpdateServerTest, RefusesRequestsBeyondTheLimits)
{
    struct Case
    {
        const char* what;
        std::string request;
        int status;
        bool closes;
    };
    // Each limit is tested at its edge and one past it: 100 fields and 16 KiB heads pass, 101
    // fields or 16 KiB + 1 give 431. A target of "/" plus 8191 characters, 8 KiB, is read and not
    // found, while one more character gives 414. Refusals that end the request close the
    // connection; the 405 for POST keeps it and names GET and HEAD in Allow.
    const Case cases[] = {
        {"100 fields", HeadWithFields(100), 200, false},
        {"101 fields", HeadWithFields(101), 431, true},
        {"16 KiB head", HeadOfSize(16 * 1024), 200, false},
        {"16 KiB + 1 head", HeadOfSize(16 * 1024 + 1), 431, true},
        {"17 KiB in line and fields",
         "GET /" + std::string(7000, 'a') + " HTTP/1.1\r\nX: " + std::string(10000, 'b') + "\r\n\r\n", 431,
         true},
        {"8 KiB target", "GET /" + std::string(8 * 1024 - 1, 'a') + " HTTP/1.1\r\n\r\n", 404, false},
        {"8 KiB + 1 target", "GET /" + std::string(8 * 1024, 'a') + " HTTP/1.1\r\n\r\n", 414, true},
        {"a body", "GET / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", 413, true},
        {"another method", "POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405, false},
        {"not HTTP", "HELLO\r\n\r\n", 400, true},
        {"a broken escape", "GET /files/%zz HTTP/1.1\r\n\r\n", 400, true},
        {"an escaped NUL", "GET /files/%00 HTTP/1.1\r\n\r\n", 400, true},
    };
    for (const Case& c : cases) {
        RawConnection connection(port);
        ASSERT_TRUE(connection.Send(c.request)) << c.what;
        const auto answer = connection.ReadAnswer();
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, c.status) << c.what;
        EXPECT_EQ(answer->Field("connection") == "close", c.closes) << c.what;
        if (c.status == 405) {
            EXPECT_EQ(answer->Field("allow"), "GET, HEAD");
        }
        if (c.closes) {
            EXPECT_TRUE(connection.ClosedWithin(5000)) << c.what;
        }
    }

    // A head of a million lines is refused once the limit is reached, and
    // the answer reaches the client while it is still sending.
    RawConnection bomb(port);
    std::atomic<bool> stop = false;
    // Sends batches of 10000 field lines, up to 100 of them, about a million lines, until stop is
    // set or a send fails once the server has closed.
    std::thread sender([&] {
        bomb.Send("GET / HTTP/1.1\r\n");
        std::string lines;
        for (int i = 0; i < 10000; ++i)
            lines += "X-Bomb: " + std::to_string(i) + "\r\n";
        for (int i = 0; i < 100 && !stop && bomb.Send(lines); ++i) {
        }
    });
    const auto refused = bomb.ReadAnswer(10000);
    // stop is set before the join, so the sender ends before bomb, which it uses by reference,
    // goes away.
    stop = true;
    sender.join();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 431);
}

TEST_F(UpdateServerTest, SlowHeadsNeitherHoldUpOthersNorStay)
{
    ServerSettings settings;
    // Heads must be complete within 1.5 s; the trickling clients below never finish theirs.
    settings.headerDeadline = std::chrono::milliseconds(1500);
    Start(Site(), settings);
    // 100 clients that send their heads a field at a time, every 100 ms.
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 100; ++i) {
        slow.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(slow.back()->Connected());
        slow.back()->Send(std::string("GET ") + kMapPath + " HTTP/1.1\r\n");
    }
    const auto opened = Clock::now();
    std::atomic<bool> stop = false;
    std::thread trickle([&] {
        while (!stop) {
            for (auto& connection : slow)
                connection->Send("X-Slow: 1\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    const auto asked = Clock::now();
    // The 2 s read timeout bounds the check that the slow clients do not delay other requests.
    client->set_read_timeout(std::chrono::seconds(2));
    const auto served = Get("/?lang=1029");
    const auto took = Clock::now() - asked;
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_LT(took, std::chrono::seconds(2));

    // However they trickle, they are closed at the deadline.
    int closed = 0;
    for (auto& connection : slow) {
        // Whatever is left of a 5 s budget from opening, at least 0, is how long each connection
        // may take to close.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            opened + std::chrono::seconds(5) - Clock::now());
        closed += connection->ClosedWithin(static_cast<int>(std::max<long long>(left.count(), 0))) ? 1 : 0;
    }
    stop = true;
    trickle.join();
    EXPECT_EQ(closed, 100);
    EXPECT_LT(Clock::now() - opened, std::chrono::seconds(5));
    // 100 timeout lines with status 408 and 0 bytes, plus one for the catalogue request.
    const std::vector<std::string> lines = AccessLines(101);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("HTTP/1.1\" 408 0 ") != std::string::npos;
                            }),
              100);
}

TEST_F(UpdateServerTest, CutsOffOnlyAReaderThatStallsLongerThanAllowed)
{
    ServerSettings settings;
    // A send that makes no progress for more than 1.5 s cuts the connection.
    settings.sendStall = std::chrono::milliseconds(1500);
    Start(Site(), settings);
    // Larger than what the sockets on both ends can hold.
    const size_t size = 32 * 1024 * 1024;
    std::string content(size, 'x');
    // Each 4096-byte block starts with a byte from its own index, so a lost or repeated block
    // makes the body differ.
    for (size_t i = 0; i < size; i += 4096)
        content[i] = static_cast<char>(i / 4096);
    WriteFile(Site() + "/files/large.bin", content);
    const std::string request = "GET /files/large.bin HTTP/1.1\r\nHost: test\r\n\r\n";

    // Pauses shorter than the stall time: the whole file comes.
    RawConnection patient(port, 64 * 1024);
    // A second request is pipelined behind the large file, so after the transfer the connection
    // must still answer it.
    ASSERT_TRUE(patient.Send(request + "GET /?lang=1029 HTTP/1.1\r\nHost: test\r\n\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto whole = patient.ReadAnswer(20000);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->body.size(), size);
    EXPECT_TRUE(whole->body == content);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(patient.ReadAnswer()) << "the connection was not kept";

    // A reader that takes nothing for longer is cut off.
    RawConnection stalled(port, 64 * 1024);
    ASSERT_TRUE(stalled.Send(request));
    // 3 s without reading is longer than the allowed 1.5 s stall.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    const long long received = stalled.ReadUntilClosed(20000);
    // A negative result means the connection never closed within the 20 s.
    EXPECT_GE(received, 0) << "the connection was not closed";
    EXPECT_LT(received, static_cast<long long>(size));
    // Two lines for the patient connection's requests, a third for the stalled one.
    const std::vector<std::string> lines = AccessLines(3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[2], HasSubstr("\"GET /files/large.bin HTTP/1.1\" 200 "));
    // The cut transfer is still logged with 200, but its byte count must not be the full size.
    EXPECT_THAT(lines[2], testing::Not(HasSubstr(" 200 " + std::to_string(size) + " ")));
}

TEST_F(UpdateServerTest, ServesOverIpv6)
{
    StopServer();
    UpdateServer probe(Site());
    // A failed bind to the IPv6 loopback skips the test instead of failing it.
    if (probe.Bind("::1", 0) < 0)
        GTEST_SKIP() << "no IPv6 loopback here";
    Start(Site(), {}, "::1");
    const auto answer = Get(kMapPath);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, MapFileContent());
    // The client address appears in the log in its IPv6 form.
    EXPECT_THAT(AccessLines(1), testing::ElementsAre(testing::StartsWith("::1 - - [")));
}

TEST_F(UpdateServerTest, FolderWithoutCatalogueAnswersNotFound)
{
    server->Stop();
    running.wait();
    TempDir empty;
    // A root with no catalogue: the lang request must answer 404, not a catalogue.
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
    // Stop before Run begins: Run must still return, within 10 s.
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
        // running is declared after server, so it is destroyed first and the std::async future's
        // destructor waits for Run before the server goes. Stop right after launching races with
        // Run's start, and 20 rounds try both orders.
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
    // While first still holds the port, binding it again must fail with -1.
    EXPECT_EQ(second.Bind("127.0.0.1", port), -1);
}

} // namespace
