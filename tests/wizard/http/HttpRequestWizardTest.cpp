/*
 * Drives HttpRequestWizard through an HttpDownloadManager whose factory is HttpFactoryWizard,
 * against a LocalHttpServer on loopback, an httplib TLS server and a port that refuses
 * connections. Start hands an output stream, a URL and parameters to the manager and returns the
 * task id before the transfer ends. HttpEventLog follows the manager and records Progress and
 * Finished entries per id; WaitStatus blocks until the final status arrives. The statuses checked
 * are: the server's own status with Extra 0, 450 for cancellation, 451 for an unusable output, and
 * 451 plus the libcurl code for transport failures, with Extra holding that code.
 */
#include "tools/quendel_wizard/http/HttpRequestWizard.h"

#include "libs/common/file/File.h"
#include "libs/common/file/FileStreamSolid.h"
#include "libs/common/network/http/HttpDownloadManager.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/http/HttpEventLog.h"
#include "support/http/LocalHttpServer.h"
#include "tools/quendel_wizard/http/HttpFactoryWizard.h"

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using common::network::http::HttpDownloadManager;
using common::network::http::HttpRequest;
using testsupport::HttpEventLog;
using testsupport::LocalHttpServer;
using testsupport::PatternBytes;
using Body = LocalHttpServer::Body;
using Entry = HttpEventLog::Entry;

// Served with status 200 at the very start of the output, this page makes the request report 404
// and keep nothing, as the cases below show.
constexpr const char* kNotFoundPage =
    "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>";

// The static_cast is unchecked, so this may only be given outputs that are stringstreams; every
// caller here passes one.
std::string Content(const std::shared_ptr<std::iostream>& output)
{
    return static_cast<std::stringstream&>(*output).str();
}

// The request lets go of its output right after its report, on its own thread.
template <class Stream> bool WaitReleased(const std::shared_ptr<Stream>& output)
{
    // Polls for up to 1000 × 10 ms, that is 10 s; true once the test's own pointer is the only
    // owner left.
    for (int i = 0; i < 1000 && output.use_count() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return output.use_count() == 1;
}

// A port on which nothing listens while the object lives: connections to it are refused.
class RefusingPort
{
public:
    // Binding to port 0 on loopback lets the kernel pick a free port. Without listen, connections
    // to it are refused, and holding the socket keeps that port from going to another listener.
    // m_port stays 0 if bind or getsockname fails, which the test asserts against.
    RefusingPort() : m_socket(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~RefusingPort() { close(m_socket); }
    int Port() const { return m_port; }

private:
    int m_socket;
    int m_port = 0;
};

// A stream that takes `limit` bytes and refuses the rest, as a full disk does.
class LimitedBuffer : public std::stringbuf
{
public:
    explicit LimitedBuffer(std::streamsize limit) : m_limit(limit) {}

protected:
    std::streamsize xsputn(const char* data, std::streamsize count) override
    {
        // Takes at most what is left of the limit. For example, with a limit of 65536, 60000
        // already taken and a count of 16384, 5536 bytes are taken and every later call takes 0. A
        // short count from sputn makes the writing stream set badbit, which is what makes the
        // request fail.
        const std::streamsize taken = std::min(count, m_limit - m_taken);
        m_taken += taken;
        return taken > 0 ? std::stringbuf::xsputn(data, taken) : 0;
    }

private:
    const std::streamsize m_limit;
    std::streamsize m_taken = 0;
};

class LimitedStream : public std::iostream
{
public:
    // The iostream only keeps the buffer's address here; the buffer receives bytes only on the
    // later writes.
    explicit LimitedStream(std::streamsize limit) : std::iostream(&m_buffer), m_buffer(limit) {}

private:
    LimitedBuffer m_buffer;
};

class HttpRequestWizardTest : public ::testing::Test
{
protected:
    // The factory is set before any request is created, so every request the tests make is a
    // wizard request. The log is built on the manager to collect its reports. server is declared
    // first, so it outlives the manager and the log.
    HttpRequestWizardTest() : manager(HttpDownloadManager::Create()), log(*manager)
    {
        manager->SetFactory(std::make_unique<wizard::HttpFactoryWizard>());
    }

    // A parameter value may be nullptr. The returned id is what the log files its entries under.
    uint64_t Start(const std::string& url, std::shared_ptr<std::iostream> output,
                   const std::vector<std::pair<const char*, const char*>>& parameters = {})
    {
        std::unique_ptr<HttpRequest> request = manager->CreateRequest(std::move(output));
        request->SetUrl(url);
        for (const auto& [name, value] : parameters)
            request->AddParameter(name, value);
        return manager->AddTask(std::move(request));
    }

    // Runs one request to its end; answers its status.
    int Fetch(const std::string& url, std::shared_ptr<std::iostream> output)
    {
        const uint64_t id = Start(url, std::move(output));
        const int status = log.WaitStatus(id);
        // Besides waiting, checks that the task reported exactly one final status.
        EXPECT_EQ(log.Statuses(id).size(), 1u) << url;
        return status;
    }

    LocalHttpServer server;
    std::shared_ptr<HttpDownloadManager> manager;
    HttpEventLog log;
};

TEST_F(HttpRequestWizardTest, StatusAndBodyOfTheServersAnswer)
{
    server.AddFixed("/ok", 200, "hello", "text/plain");
    server.AddFixed("/missing", 404, kNotFoundPage);
    server.AddFixed("/error", 500, "boom", "text/plain");
    server.AddFixed("/nothing", 204);
    server.AddFixed("/notfound-page", 200, kNotFoundPage);
    server.AddFixed("/text", 200, "this text says 404 Not Found", "text/plain");
    server.AddFixed("/tag", 200, "<p>found</p>");
    server.AddRedirect("/moved", "/ok");

    struct Case
    {
        const char* path;
        int status;
        std::string written;
    };
    const Case cases[] = {
        {"/ok", 200, "hello"},
        {"/missing", 404, ""},
        {"/error", 500, "boom"},
        {"/nothing", 204, ""},
        {"/notfound-page", 404, ""}, // an error page served as a success
        {"/text", 200, "this text says 404 Not Found"},
        {"/tag", 200, "<p>found</p>"},
        {"/moved", 200, "hello"},
        {"/no-route", 404, "no such route"},
    };
    // Each case gets a new stream. Extra is 0 even for the server's 500, because that status came
    // from the server. The request must let go of the output after reporting.
    for (const Case& c : cases) {
        auto output = std::make_shared<std::stringstream>();
        const uint64_t id = Start(server.Url(c.path), output);
        EXPECT_EQ(log.WaitStatus(id), c.status) << c.path;
        EXPECT_EQ(log.Extra(id), 0) << c.path; // the server's own status, 500 too
        EXPECT_EQ(Content(output), c.written) << c.path;
        EXPECT_TRUE(WaitReleased(output)) << c.path;
    }
    // Every request the server saw, redirects included, was a GET.
    for (const LocalHttpServer::Request& request : server.Requests())
        EXPECT_EQ(request.method, "GET");
}

// The stream is opened for update on a ten-byte file. Without the seek, writing starts at 0, so
// "hello" overwrites the first five bytes and gives "hello56789"; with it, the body is appended.
// The error page only counts at position 0: after existing content it is kept with 200, while at
// the start it yields 404 and the file keeps its ten bytes.
TEST_F(HttpRequestWizardTest, TheBodyIsWrittenFromTheOutputsPosition)
{
    server.AddFixed("/page", 200, kNotFoundPage);
    server.AddFixed("/short", 200, "hello", "text/plain");
    testsupport::TempDir dir;
    struct Case
    {
        const char* path;
        bool atEnd; // start writing after what the file holds
        int status;
        std::string file;
    };
    const Case cases[] = {
        {"/short", false, 200, "hello56789"},
        {"/short", true, 200, "0123456789hello"},
        // Only a page at the very start of the output counts as the error page.
        {"/page", true, 200, std::string("0123456789") + kNotFoundPage},
        {"/page", false, 404, "0123456789"},
    };
    for (const Case& c : cases) {
        const std::string path = dir / "download~";
        testsupport::WriteFile(path, "0123456789");
        auto output = std::make_shared<common::file::FileStreamSolid>(path, common::file::File::kUpdate);
        ASSERT_TRUE(output->IsOpen());
        if (c.atEnd)
            output->seekp(0, std::ios::end);
        EXPECT_EQ(Fetch(server.Url(c.path), output), c.status) << c.path;
        // Closing the stream puts the content on disk before the file is read back.
        output.reset();
        EXPECT_EQ(testsupport::ReadFile(path), c.file) << c.path;
    }
}

TEST_F(HttpRequestWizardTest, TransportFailuresCarryLibcurlsCode)
{
    RefusingPort refusing;
    ASSERT_NE(refusing.Port(), 0);
    // The TLS server uses a certificate that the request doesn't trust, so the handshake should
    // fail.
    httplib::SSLServer tls(QND_TEST_DATA_DIR "/wizard/http/data/loopback.crt",
                           QND_TEST_DATA_DIR "/wizard/http/data/loopback.key");
    std::atomic<int> tlsRequests{0};
    tls.Get(".*", [&](const httplib::Request&, httplib::Response& response) {
        ++tlsRequests;
        response.set_content("secret", "text/plain");
    });
    const int tlsPort = tls.bind_to_any_port("127.0.0.1");
    ASSERT_GT(tlsPort, 0);
    std::thread tlsThread([&] { tls.listen_after_bind(); });
    // Waits until the TLS server listens, so the https case can't fail just because it started too
    // early.
    while (!tls.is_running())
        std::this_thread::yield();

    const std::pair<std::string, int> cases[] = {
        {"http://update.example.invalid/updates.xml", 457},                  // host not resolved
        {"http://127.0.0.1:" + std::to_string(refusing.Port()) + "/x", 458}, // connection refused
        {"file:///etc/hostname", 452},                                // not a protocol of the installer
        {"https://127.0.0.1:" + std::to_string(tlsPort) + "/x", 511}, // a certificate nobody vouches for
    };
    for (const auto& [url, status] : cases) {
        auto output = std::make_shared<std::stringstream>();
        const uint64_t id = Start(url, output);
        EXPECT_EQ(log.WaitStatus(id), status) << url;
        // The libcurl code, which tells 511 from a server's own 511.
        EXPECT_EQ(log.Extra(id), status - 451) << url;
        EXPECT_EQ(Content(output), "") << url;
    }
    tls.stop();
    tlsThread.join();
    // No request reached the TLS handler, so the transfer stopped at the handshake.
    EXPECT_EQ(tlsRequests, 0);
}

TEST_F(HttpRequestWizardTest, RedirectsToOtherProtocolsAreRefused)
{
    server.AddRedirect("/elsewhere", "file:///etc/hostname");
    auto output = std::make_shared<std::stringstream>();
    // A redirect to a protocol other than the installer's isn't followed; the 302 is the final
    // status.
    EXPECT_EQ(Fetch(server.Url("/elsewhere"), output), 302) << "the redirect is the final answer";
    EXPECT_EQ(Content(output).find("localhost"), std::string::npos);
}

TEST_F(HttpRequestWizardTest, ParametersFollowTheAddressInTheirOrder)
{
    server.AddFixed("/catalogue", 200, "<updates/>");
    const uint64_t id = Start(server.Url("/catalogue"), std::make_shared<std::stringstream>(),
                              {{"lang", "cze"}, {"device", nullptr}, {"v", "1.0"}});
    EXPECT_EQ(log.WaitStatus(id), 200);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].target, "/catalogue?lang=cze&device=&v=1.0");
}

TEST_F(HttpRequestWizardTest, CancellingBeforeTheFirstBlockEndsWith450)
{
    Body held;
    held.size = 4096;
    held.held = true;
    // The server holds this body until OpenGate.
    server.AddBody("/held", held);
    // Whether the first block arrives after the cancellation or never.
    for (const bool release : {false, true}) {
        auto output = std::make_shared<std::stringstream>();
        const size_t before = server.Requests().size();
        const uint64_t id = Start(server.Url("/held"), output);
        ASSERT_TRUE(server.WaitForRequests(before + 1));
        // RemoveTask answers false while the transfer runs; the cancellation then ends it with
        // 450.
        EXPECT_FALSE(manager->RemoveTask(id)) << "the transfer is still running";
        if (release)
            server.OpenGate();
        EXPECT_EQ(log.WaitStatus(id), 450);
        EXPECT_EQ(Content(output), "");
        // Either way the only entry is Finished with 450: no Progress is reported and nothing is
        // written.
        EXPECT_EQ(log.EntriesOf(id), (std::vector<Entry>{{Entry::Finished, id, 450}}));
    }
}

TEST_F(HttpRequestWizardTest, CancellingDuringTheBodyStopsTheTransfer)
{
    Body slow;
    slow.size = 8 * 1024 * 1024;
    slow.chunk = 16 * 1024;
    slow.delayMs = 10;
    server.AddBody("/slow", slow);
    auto output = std::make_shared<std::stringstream>();
    const uint64_t id = Start(server.Url("/slow"), output);
    ASSERT_TRUE(server.WaitForRequests(1));
    // Waits up to 10 s for 64 KiB to be sent, so the cancellation falls in the middle of the body.
    for (int i = 0; i < 1000 && server.Requests()[0].bodySent < 64 * 1024; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    manager->RemoveTask(id);
    EXPECT_EQ(log.WaitStatus(id), 450);
    ASSERT_TRUE(server.WaitForBodyEnd(0));
    EXPECT_FALSE(server.Requests()[0].bodyComplete);
    const std::string written = Content(output);
    EXPECT_LT(written.size(), slow.size);
    // What arrived before the cancellation is kept, and it is an exact prefix of the server's
    // pattern.
    EXPECT_EQ(written, PatternBytes(0, written.size()));
    EXPECT_EQ(log.Statuses(id).size(), 1u);
}

TEST_F(HttpRequestWizardTest, ProgressComesAtMostEvery250Milliseconds)
{
    Body large;
    // 2 MiB in 32 KiB chunks every 25 ms is 64 chunks, about 1.6 s, which leaves room for at least
    // three reports 250 ms apart.
    large.size = 2 * 1024 * 1024;
    large.chunk = 32 * 1024;
    large.delayMs = 25;
    server.AddBody("/large", large);
    auto output = std::make_shared<std::stringstream>();
    const uint64_t id = Start(server.Url("/large"), output);
    EXPECT_EQ(log.WaitStatus(id), 200);
    EXPECT_EQ(Content(output), PatternBytes(0, large.size));

    std::vector<Entry> progress = log.EntriesOf(id);
    ASSERT_EQ(progress.back().kind, Entry::Finished);
    progress.pop_back();
    ASSERT_GE(progress.size(), 3u) << "about 1.6 s of transfer";
    for (size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].kind, Entry::Progress);
        // Progress values strictly increase and never pass the body's size.
        EXPECT_GT(progress[i].value, i == 0 ? 0 : progress[i - 1].value);
        EXPECT_LE(progress[i].value, static_cast<int64_t>(large.size));
        // Ticks are taken on delivery, a little after the transport's own.
        if (i > 0) {
            // The tick difference is taken in int32, so an unsigned tick that wraps still gives a
            // small difference; 240 leaves 10 ms of slack below 250.
            EXPECT_GE(static_cast<int32_t>(progress[i].tick - progress[i - 1].tick), 240) << i;
        }
    }
}

TEST_F(HttpRequestWizardTest, ABodyThatBreaksOffIsNoSuccess)
{
    struct Case
    {
        const char* path;
        std::optional<uint64_t> breakAfter;
        bool reset;
        int status;
    };
    // A body closed after 100 KiB ends with 451 + 18 = 469, and a reset ends with 451 + 56 = 507.
    const Case cases[] = {
        {"/whole", std::nullopt, false, 200},
        {"/truncated", 100 * 1024, false, 451 + 18}, // closed early: partial file
        {"/reset", 100 * 1024, true, 451 + 56},      // reset: receive failure
    };
    for (const Case& c : cases) {
        Body body;
        body.size = 1024 * 1024;
        body.chunk = 16 * 1024;
        body.breakAfter = c.breakAfter;
        body.reset = c.reset;
        server.AddBody(c.path, body);
        auto output = std::make_shared<std::stringstream>();
        const uint64_t id = Start(server.Url(c.path), output);
        EXPECT_EQ(log.WaitStatus(id), c.status) << c.path;
        EXPECT_EQ(log.Extra(id), c.status == 200 ? 0 : c.status - 451) << c.path;
        const std::string written = Content(output);
        EXPECT_EQ(written, PatternBytes(0, written.size())) << c.path;
        // For a broken body, min(written, breakAfter) equals written only if no more than 100 KiB
        // was kept; the whole body must arrive at its full 1 MiB.
        EXPECT_EQ(written.size(), c.breakAfter ? std::min<size_t>(written.size(), *c.breakAfter) : body.size)
            << c.path;
    }
}

TEST_F(HttpRequestWizardTest, AnUnusableOutputEndsWith451)
{
    Body body;
    body.size = 1024 * 1024;
    server.AddBody("/body", body);
    server.AddFixed("/small", 200, "fits in the stream's buffer", "text/plain");

    auto failed = std::make_shared<std::stringstream>();
    // A stream already in a bad state and a null output both end with 451 before anything is sent.
    failed->setstate(std::ios::badbit);
    EXPECT_EQ(Fetch(server.Url("/body"), failed), 451);
    EXPECT_EQ(Fetch(server.Url("/body"), nullptr), 451);
    EXPECT_TRUE(server.Requests().empty()) << "nothing is sent without a usable output";

    // The limited stream refuses everything after 64 KiB, so the 1 MiB body fails with 451.
    EXPECT_EQ(Fetch(server.Url("/body"), std::make_shared<LimitedStream>(64 * 1024)), 451);
    // A full disk: the small body only fails when the stream flushes at the end.
    for (const char* path : {"/body", "/small"}) {
        // /dev/full takes buffered writes and fails when they are flushed, so even the small body
        // ends with 451.
        auto full = std::make_shared<common::file::FileStreamSolid>("/dev/full", common::file::File::kWrite);
        ASSERT_TRUE(full->IsOpen());
        EXPECT_EQ(Fetch(server.Url(path), full), 451) << path;
    }
}

TEST_F(HttpRequestWizardTest, TheProxyOfTheEnvironmentIsUsed)
{
    LocalHttpServer proxy;
    proxy.AddFixed("http://update.example.invalid/updates.xml", 200, "<updates/>", "application/xml");
    // http_proxy points at the second server, and both spellings of no_proxy are unset, so no
    // exception can skip the proxy. The .invalid host is never contacted; the proxy answers for
    // it.
    testsupport::ScopedEnv proxyVariable("http_proxy", proxy.Url(""));
    testsupport::ScopedEnv noProxy("no_proxy", std::nullopt);
    testsupport::ScopedEnv noProxyUpper("NO_PROXY", std::nullopt);
    auto output = std::make_shared<std::stringstream>();
    EXPECT_EQ(Fetch("http://update.example.invalid/updates.xml", output), 200);
    EXPECT_EQ(Content(output), "<updates/>");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    // The proxy sees the absolute URL as the request target.
    EXPECT_EQ(proxy.Requests()[0].target, "http://update.example.invalid/updates.xml");
}

TEST_F(HttpRequestWizardTest, DestroyingTheManagerStopsTheRunningTransfer)
{
    Body slow;
    slow.size = 64 * 1024 * 1024;
    slow.chunk = 16 * 1024;
    slow.delayMs = 10;
    server.AddBody("/slow", slow);
    auto output = std::make_shared<std::stringstream>();
    const uint64_t running = Start(server.Url("/slow"), output);
    const uint64_t queued = Start(server.Url("/slow"), std::make_shared<std::stringstream>());
    ASSERT_TRUE(server.WaitForRequests(1));
    // Resetting the manager while one task runs and another waits ends them both with 450. The
    // waiting one first reports Progress 0, and it never reaches the server.
    manager.reset();
    EXPECT_EQ(log.Statuses(running), std::vector<int>{450});
    EXPECT_EQ(log.EntriesOf(queued),
              (std::vector<Entry>{{Entry::Progress, queued, 0}, {Entry::Finished, queued, 450}}));

    ASSERT_TRUE(server.WaitForBodyEnd(0));
    EXPECT_FALSE(server.Requests()[0].bodyComplete);
    // The request that was still running lets go of its output once its transfer has stopped.
    EXPECT_TRUE(WaitReleased(output)) << "the orphaned request has ended";
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpRequestWizardTest, EveryTaskReportsExactlyOnce)
{
    server.AddFixed("/ok", 200, "fine", "text/plain");
    server.AddFixed("/page", 200, kNotFoundPage);
    Body slow;
    slow.size = 256 * 1024;
    slow.chunk = 16 * 1024;
    slow.delayMs = 2;
    server.AddBody("/slow", slow);
    const char* paths[] = {"/ok", "/page", "/slow", "/missing"};
    std::vector<uint64_t> ids;
    // 24 tasks cycle over the four paths; every third one, starting with the first, is removed 3
    // ms after the previous removal.
    for (int i = 0; i < 24; ++i)
        ids.push_back(Start(server.Url(paths[i % 4]), std::make_shared<std::stringstream>()));
    for (size_t i = 0; i < ids.size(); i += 3) {
        manager->RemoveTask(ids[i]);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    ASSERT_TRUE(log.WaitFinishedCount(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) {
        const std::vector<int> statuses = log.Statuses(ids[i]);
        ASSERT_EQ(statuses.size(), 1u) << ids[i];
        // /ok and /slow answer 200, while /page (the error page) and /missing (no route) answer
        // 404. A removed task may instead end with 450, depending on whether it finished first;
        // for example i = 6 is /slow and may give 200 or 450.
        const int expected = i % 4 == 0 ? 200 : i % 4 == 2 ? 200 : 404;
        EXPECT_TRUE(statuses[0] == expected || (i % 3 == 0 && statuses[0] == 450))
            << ids[i] << ": " << statuses[0];
    }
}

} // namespace
