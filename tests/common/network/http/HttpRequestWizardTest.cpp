/*
 * Runs requests made by HttpFactoryWizard through an HttpDownloadManager against servers on the
 * loopback interface and checks statuses, written bytes, cancellation, progress spacing, stalls,
 * proxies and the body listener. The fixture builds a manager with that factory and attaches an
 * HttpEventLog to it; Start builds a request, adds parameters, headers and a listener, and queues
 * it, and tests then wait on the log for the final status and the extra value beside it. Outputs
 * are shared streams that the request lets go of after its report, so WaitReleased polls the use
 * count. UseTransport swaps the factory before Start to apply shorter limits or a proxy setting.
 */
#include "libs/common/network/http/HttpRequestWizard.h"

#include "libs/common/file/File.h"
#include "libs/common/file/FileStreamSolid.h"
#include "libs/common/network/http/HttpDownloadManager.h"
#include "libs/common/network/http/HttpFactoryWizard.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/http/ForwardingProxy.h"
#include "support/http/HttpEventLog.h"
#include "support/http/LocalHttpServer.h"
#include "support/http/RawSocketServer.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using common::network::http::HttpBodyAction;
using common::network::http::HttpBodyStart;
using common::network::http::HttpDownloadManager;
using common::network::http::HttpEvent;
using common::network::http::HttpRequest;
using testsupport::HttpEventLog;
using testsupport::LocalHttpServer;
using testsupport::PatternBytes;
using Body = LocalHttpServer::Body;
using Entry = HttpEventLog::Entry;

// The largest size_t, which no real byte count reaches, marks a case whose written size varies
// from run to run.
constexpr size_t kKeepAny = static_cast<size_t>(-1);
constexpr const char* kNotFoundPage =
    "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>";

// The caller must pass a stream that really is a std::stringstream; the static_cast checks
// nothing.
std::string Content(const std::shared_ptr<std::iostream>& output)
{
    return static_cast<std::stringstream&>(*output).str();
}

// The request lets go of its output right after its report, on its own thread.
template <class Stream> bool WaitReleased(const std::shared_ptr<Stream>& output)
{
    // Polls up to 1000 times at 10 ms, about ten seconds, while anyone besides the caller still
    // holds the output; false if it is still held then.
    for (int i = 0; i < 1000 && output.use_count() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return output.use_count() == 1;
}

// A port on which nothing listens while the object lives: connections to it are refused.
class RefusingPort
{
public:
    // Port 0 lets the kernel pick a free loopback port, and since the socket never listens,
    // connections to that port are refused while it stays bound and no other socket can take it;
    // m_port stays 0 if bind or getsockname fails.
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
    // Closing releases the port.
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
    // Takes at most the room left: with a 64 KiB limit and 60 KiB taken, a 16 KiB write takes 4
    // KiB and returns 4096, and the short count makes the stream set badbit; once full, every
    // write returns 0.
    std::streamsize xsputn(const char* data, std::streamsize count) override
    {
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
    explicit LimitedStream(std::streamsize limit) : std::iostream(&m_buffer), m_buffer(limit) {}

private:
    LimitedBuffer m_buffer;
};

// Limits short enough for a test to wait for.
common::network::http::HttpTransportOptions Limits(int64_t connectSeconds, int64_t stallSeconds)
{
    common::network::http::HttpTransportOptions options;
    options.connectTimeoutSeconds = connectSeconds;
    options.stallSeconds = stallSeconds;
    return options;
}

// Takes what the transport says of a body's start as a continuing output
// would: moves the output to the body's place, then answers as told.
class RecordingListener : public common::network::http::HttpBodyListener
{
public:
    // Holds the same output the request writes to, so it can move the put position.
    RecordingListener(std::shared_ptr<std::iostream> output, HttpBodyAction action)
        : m_output(std::move(output)), m_action(action)
    {}

    // Every start is recorded; for Write with a non-negative offset the put position moves there,
    // so a 206 at 40000 writes after the 40000 bytes already held, while a 200 at 0 writes from
    // the beginning.
    HttpBodyAction OnBodyStart(const HttpBodyStart& start) override
    {
        starts.push_back(start);
        if (m_action == HttpBodyAction::Write && start.offset >= 0)
            m_output->seekp(start.offset);
        return m_action;
    }
    // Only counts bytes.
    void OnBodyData(const char*, size_t size) override { bytes += size; }

    // Read after the request has reported its end.
    std::vector<HttpBodyStart> starts;
    uint64_t bytes = 0;

private:
    std::shared_ptr<std::iostream> m_output;
    const HttpBodyAction m_action;
};

// Members are built in declaration order: the server first and destroyed last, so it outlives the
// manager's transfers, and manager before log, which the log's constructor dereferences.
class HttpRequestWizardTest : public ::testing::Test
{
protected:
    HttpRequestWizardTest() : manager(HttpDownloadManager::Create()), log(*manager)
    {
        // The factory must be in place before any request is created.
        manager->SetFactory(std::make_unique<common::network::http::HttpFactoryWizard>());
    }

    // Parameters are C strings so a null value can reach AddParameter; a null listener is also
    // passed through; the task id returned by AddTask is what the log keys its entries by.
    uint64_t Start(const std::string& url, std::shared_ptr<std::iostream> output,
                   const std::vector<std::pair<const char*, const char*>>& parameters = {},
                   const std::vector<std::pair<std::string, std::string>>& headers = {},
                   std::shared_ptr<common::network::http::HttpBodyListener> listener = nullptr)
    {
        std::unique_ptr<HttpRequest> request = manager->CreateRequest(std::move(output));
        request->SetUrl(url);
        for (const auto& [name, value] : parameters)
            request->AddParameter(name, value);
        for (const auto& [name, value] : headers)
            request->AddHeader(name, value);
        request->SetBodyListener(std::move(listener));
        // Read at each Start, so a test may change checkErrorPages between requests.
        request->SetErrorPageCheck(checkErrorPages);
        return manager->AddTask(std::move(request));
    }

    // Only requests created after this call use the new options.
    void UseTransport(const common::network::http::HttpTransportOptions& options)
    {
        manager->SetFactory(std::make_unique<common::network::http::HttpFactoryWizard>(options));
    }

    // Runs one request to its end; answers its status.
    int Fetch(const std::string& url, std::shared_ptr<std::iostream> output)
    {
        // Expecting exactly one status catches a task that reports twice.
        const uint64_t id = Start(url, std::move(output));
        const int status = log.WaitStatus(id);
        EXPECT_EQ(log.Statuses(id).size(), 1u) << url;
        return status;
    }

    LocalHttpServer server;
    std::shared_ptr<HttpDownloadManager> manager;
    HttpEventLog log;
    // As the catalogue's request asks; package files do not.
    bool checkErrorPages = true;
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
    // The HTML not-found page is dropped whether served as 404 or 200, while other bodies are
    // written even under an error status, as "boom" and "no such route" show; the redirect is
    // followed to /ok's answer.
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
    for (const Case& c : cases) {
        auto output = std::make_shared<std::stringstream>();
        const uint64_t id = Start(server.Url(c.path), output);
        EXPECT_EQ(log.WaitStatus(id), c.status) << c.path;
        // An extra of 0 means the status came from the server, not from the transport.
        EXPECT_EQ(log.Extra(id), 0) << c.path; // the server's own status, 500 too
        EXPECT_EQ(Content(output), c.written) << c.path;
        // Waiting for the release ends each request before the next case starts.
        EXPECT_TRUE(WaitReleased(output)) << c.path;
    }
    for (const LocalHttpServer::Request& request : server.Requests())
        EXPECT_EQ(request.method, "GET");
}

// Only the catalogue's request takes an HTML page that says "404 Not Found"
// for a 404; a document that merely quotes the phrase is what it is.
TEST_F(HttpRequestWizardTest, OnlyAnHtmlPageCountsAsTheErrorPage)
{
    const std::string xml = "<?xml version=\"1.0\"?>\n<updates><error>404 Not Found</error></updates>";
    const std::string fragment = "<p>this map shows 404 Not Found places</p>";
    server.AddFixed("/page", 200, kNotFoundPage);
    server.AddFixed("/typed-page", 200, "<h1>404 Not Found</h1><p>nothing here</p>",
                    "text/html; charset=utf-8");
    // The XML body is labelled text/html yet still counts as a success, so the declared type alone
    // does not decide.
    server.AddFixed("/xml", 200, xml, "text/html");
    server.AddFixed("/fragment", 200, fragment, "application/octet-stream");
    struct Case
    {
        const char* path;
        bool check;
        int status;
        std::string written;
    };
    const Case cases[] = {
        {"/page", true, 404, ""},
        {"/typed-page", true, 404, ""},
        {"/xml", true, 200, xml},
        {"/fragment", true, 200, fragment},
        {"/page", false, 200, kNotFoundPage},
        {"/typed-page", false, 200, "<h1>404 Not Found</h1><p>nothing here</p>"},
    };
    // With the check off, the same pages are written exactly as served.
    for (const Case& c : cases) {
        checkErrorPages = c.check;
        auto output = std::make_shared<std::stringstream>();
        const uint64_t id = Start(server.Url(c.path), output);
        EXPECT_EQ(log.WaitStatus(id), c.status) << c.path << " " << c.check;
        EXPECT_EQ(Content(output), c.written) << c.path << " " << c.check;
    }
}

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
    // The file holds ten digits; writing from position 0 overwrites the first five ("hello56789"),
    // writing from the end appends, and a page found at the start writes nothing at all, leaving
    // the digits untouched.
    const Case cases[] = {
        {"/short", false, 200, "hello56789"},
        {"/short", true, 200, "0123456789hello"},
        // Only a page at the very start of the output counts as the error page.
        {"/page", true, 200, std::string("0123456789") + kNotFoundPage},
        {"/page", false, 404, "0123456789"},
    };
    for (const Case& c : cases) {
        // Rewriting the file for each case keeps cases from seeing each other's bytes.
        const std::string path = dir / "download~";
        testsupport::WriteFile(path, "0123456789");
        // The update mode opens the existing file without emptying it, which the overwrite case
        // depends on.
        auto output = std::make_shared<common::file::FileStreamSolid>(path, common::file::File::kUpdate);
        ASSERT_TRUE(output->IsOpen());
        if (c.atEnd)
            output->seekp(0, std::ios::end);
        EXPECT_EQ(Fetch(server.Url(c.path), output), c.status) << c.path;
        output.reset();
        EXPECT_EQ(testsupport::ReadFile(path), c.file) << c.path;
    }
}

TEST_F(HttpRequestWizardTest, TransportFailuresCarryLibcurlsCode)
{
    RefusingPort refusing;
    ASSERT_NE(refusing.Port(), 0);
    // The handshake fails on the certificate, so the transfer ends before any request is made;
    // tlsRequests staying 0 proves that.
    httplib::SSLServer tls(QND_TEST_DATA_DIR "/common/network/http/data/loopback.crt",
                           QND_TEST_DATA_DIR "/common/network/http/data/loopback.key");
    std::atomic<int> tlsRequests{0};
    tls.Get(".*", [&](const httplib::Request&, httplib::Response& response) {
        ++tlsRequests;
        response.set_content("secret", "text/plain");
    });
    // listen_after_bind runs on its own thread; spinning until the server runs keeps the first
    // connection from being refused.
    const int tlsPort = tls.bind_to_any_port("127.0.0.1");
    ASSERT_GT(tlsPort, 0);
    std::thread tlsThread([&] { tls.listen_after_bind(); });
    while (!tls.is_running())
        std::this_thread::yield();

    // Each status is 451 plus the libcurl code: 457 is 6, host not resolved; 458 is 7, could not
    // connect; 452 is 1, unsupported protocol; 511 is 60, peer certificate not verified.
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
    // stop must come before join, or listen never returns.
    tls.stop();
    tlsThread.join();
    EXPECT_EQ(tlsRequests, 0);
}

TEST_F(HttpRequestWizardTest, RedirectsToOtherProtocolsAreRefused)
{
    // The transport does not follow the redirect to a file URL, so the 302 is the final answer and
    // the output must not hold what was read from the local file.
    server.AddRedirect("/elsewhere", "file:///etc/hostname");
    auto output = std::make_shared<std::stringstream>();
    EXPECT_EQ(Fetch(server.Url("/elsewhere"), output), 302) << "the redirect is the final answer";
    EXPECT_EQ(Content(output).find("localhost"), std::string::npos);
}

TEST_F(HttpRequestWizardTest, ParametersFollowTheAddressInTheirOrder)
{
    server.AddFixed("/catalogue", 200, "<updates/>");
    // The null value goes out as "device=" and the pairs keep the order they were added in.
    const uint64_t id = Start(server.Url("/catalogue"), std::make_shared<std::stringstream>(),
                              {{"lang", "cze"}, {"device", nullptr}, {"v", "1.0"}});
    EXPECT_EQ(log.WaitStatus(id), 200);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].target, "/catalogue?lang=cze&device=&v=1.0");
}

TEST_F(HttpRequestWizardTest, ParametersJoinAQueryOfTheAddress)
{
    server.AddFixed("/catalogue", 200, "<updates/>");
    // A parameter joins an existing query with one "&", a trailing "?" or "&" is not doubled, and
    // a fragment is dropped from the address.
    const std::pair<const char*, const char*> cases[] = {
        {"/catalogue?x=1", "/catalogue?x=1&lang=cze"},
        {"/catalogue?", "/catalogue?lang=cze"},
        {"/catalogue?x=1&", "/catalogue?x=1&lang=cze"},
        {"/catalogue#top", "/catalogue?lang=cze"},
    };
    for (const auto& [address, sent] : cases) {
        // Noting the count first lets each case find its own request at the back.
        const size_t before = server.Requests().size();
        const uint64_t id =
            Start(server.Url(address), std::make_shared<std::stringstream>(), {{"lang", "cze"}});
        EXPECT_EQ(log.WaitStatus(id), 200) << address;
        ASSERT_EQ(server.Requests().size(), before + 1) << address;
        EXPECT_EQ(server.Requests().back().target, sent) << address;
    }
}

TEST_F(HttpRequestWizardTest, CancellingBeforeTheFirstBlockEndsWith450)
{
    // The held body stays back until OpenGate.
    Body held;
    held.size = 4096;
    held.held = true;
    server.AddBody("/held", held);
    // Whether the first block arrives after the cancellation or never.
    for (const bool release : {false, true}) {
        auto output = std::make_shared<std::stringstream>();
        const size_t before = server.Requests().size();
        const uint64_t id = Start(server.Url("/held"), output);
        ASSERT_TRUE(server.WaitForRequests(before + 1));
        // RemoveTask reports false for a running transfer, yet the transfer still ends with 450.
        EXPECT_FALSE(manager->RemoveTask(id)) << "the transfer is still running";
        if (release)
            server.OpenGate();
        EXPECT_EQ(log.WaitStatus(id), 450);
        EXPECT_EQ(Content(output), "");
        // Only the Finished entry: no progress is reported before the first block.
        EXPECT_EQ(log.EntriesOf(id), (std::vector<Entry>{{Entry::Finished, id, 450}}));
    }
}

TEST_F(HttpRequestWizardTest, CancellingDuringTheBodyStopsTheTransfer)
{
    // 512 chunks of 16 KiB at 10 ms take over five seconds, leaving time to cancel during the
    // body.
    Body slow;
    slow.size = 8 * 1024 * 1024;
    slow.chunk = 16 * 1024;
    slow.delayMs = 10;
    server.AddBody("/slow", slow);
    auto output = std::make_shared<std::stringstream>();
    const uint64_t id = Start(server.Url("/slow"), output);
    ASSERT_TRUE(server.WaitForRequests(1));
    // Waits up to about ten seconds for 64 KiB to go out, so the cancellation lands mid-body.
    for (int i = 0; i < 1000 && server.Requests()[0].bodySent < 64 * 1024; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    manager->RemoveTask(id);
    EXPECT_EQ(log.WaitStatus(id), 450);
    // The server seeing its body cut short shows the transfer stopped, not only its report.
    ASSERT_TRUE(server.WaitForBodyEnd(0));
    EXPECT_FALSE(server.Requests()[0].bodyComplete);
    const std::string written = Content(output);
    EXPECT_LT(written.size(), slow.size);
    // What was written is an unbroken prefix of the pattern.
    EXPECT_EQ(written, PatternBytes(0, written.size()));
    EXPECT_EQ(log.Statuses(id).size(), 1u);
}

TEST_F(HttpRequestWizardTest, ProgressComesAtMostEvery250Milliseconds)
{
    // 64 chunks of 32 KiB, 25 ms apart, take about 1.6 seconds, enough for at least three progress
    // entries at 250 ms spacing.
    Body large;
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
        // Progress values rise strictly and never pass the body size, and the first is above zero.
        EXPECT_GT(progress[i].value, i == 0 ? 0 : progress[i - 1].value);
        EXPECT_LE(progress[i].value, static_cast<int64_t>(large.size));
        // Ticks are taken on delivery, a little after the transport's own.
        if (i > 0) {
            // The bound is 240 rather than 250 to leave 10 ms for delivery jitter.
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
    // 469 is 451 plus libcurl's 18, a partial file; 507 is 451 plus 56, a receive failure.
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
        // A whole body must arrive complete; for a broken one the check holds while no more than
        // breakAfter bytes were written.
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

    // Both a stream already in badbit and a null output end with 451 before any request is sent.
    auto failed = std::make_shared<std::stringstream>();
    failed->setstate(std::ios::badbit);
    EXPECT_EQ(Fetch(server.Url("/body"), failed), 451);
    EXPECT_EQ(Fetch(server.Url("/body"), nullptr), 451);
    EXPECT_TRUE(server.Requests().empty()) << "nothing is sent without a usable output";

    // LimitedStream takes 64 KiB of the 1 MiB body, then the short write fails the stream.
    EXPECT_EQ(Fetch(server.Url("/body"), std::make_shared<LimitedStream>(64 * 1024)), 451);
    // A full disk: the small body only fails when the stream flushes at the end.
    for (const char* path : {"/body", "/small"}) {
        // Every write to /dev/full fails, but the small body sits in the stream's buffer until the
        // flush at the end, so that is where it fails.
        auto full = std::make_shared<common::file::FileStreamSolid>("/dev/full", common::file::File::kWrite);
        ASSERT_TRUE(full->IsOpen());
        EXPECT_EQ(Fetch(server.Url(path), full), 451) << path;
    }
}

TEST_F(HttpRequestWizardTest, TheProxyOfTheEnvironmentIsUsed)
{
    LocalHttpServer proxy;
    // The proxy's route is keyed by the full address, which a proxy receives as the request
    // target; the host never resolves, so a 200 shows the proxy was used.
    proxy.AddFixed("http://update.example.invalid/updates.xml", 200, "<updates/>", "application/xml");
    testsupport::ScopedEnv proxyVariable("http_proxy", proxy.Url(""));
    // Clearing both spellings of the exception list keeps an inherited value from bypassing the
    // proxy.
    testsupport::ScopedEnv noProxy("no_proxy", std::nullopt);
    testsupport::ScopedEnv noProxyUpper("NO_PROXY", std::nullopt);
    auto output = std::make_shared<std::stringstream>();
    EXPECT_EQ(Fetch("http://update.example.invalid/updates.xml", output), 200);
    EXPECT_EQ(Content(output), "<updates/>");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0].target, "http://update.example.invalid/updates.xml");
}

TEST_F(HttpRequestWizardTest, DestroyingTheManagerStopsTheRunningTransfer)
{
    Body slow;
    // 64 MiB at 16 KiB per 10 ms would take minutes, so the transfer is still running when the
    // manager goes.
    slow.size = 64 * 1024 * 1024;
    slow.chunk = 16 * 1024;
    slow.delayMs = 10;
    server.AddBody("/slow", slow);
    auto output = std::make_shared<std::stringstream>();
    const uint64_t running = Start(server.Url("/slow"), output);
    const uint64_t queued = Start(server.Url("/slow"), std::make_shared<std::stringstream>());
    ASSERT_TRUE(server.WaitForRequests(1));
    // The reports are checked right after the reset without waiting, so destroying the manager
    // reports on both tasks before it returns.
    manager.reset();
    EXPECT_EQ(log.Statuses(running), std::vector<int>{450});
    EXPECT_EQ(log.EntriesOf(queued),
              (std::vector<Entry>{{Entry::Progress, queued, 0}, {Entry::Finished, queued, 450}}));

    ASSERT_TRUE(server.WaitForBodyEnd(0));
    EXPECT_FALSE(server.Requests()[0].bodyComplete);
    // The running request outlives the manager until its own thread ends.
    EXPECT_TRUE(WaitReleased(output)) << "the orphaned request has ended";
    // The queued task never reached the server.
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
    // 24 tasks cycle through the four paths; every third one is removed, 3 ms apart, so removals
    // meet tasks in different states.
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
        // /page ends as 404 through the error-page check, /missing because no route exists; a
        // removed task may end with 450 or with its normal status if it finished first.
        const int expected = i % 4 == 0 ? 200 : i % 4 == 2 ? 200 : 404;
        EXPECT_TRUE(statuses[0] == expected || (i % 3 == 0 && statuses[0] == 450))
            << ids[i] << ": " << statuses[0];
    }
}

TEST_F(HttpRequestWizardTest, ASilentServerEndsAsStalledAfterTheStallTime)
{
    // The silent server accepts but never answers; the 30 s connect limit leaves the 1 s stall
    // limit as the only thing that can end the transfer.
    testsupport::RawSocketServer silent(testsupport::RawSocketServer::Mode::Silent);
    ASSERT_NE(silent.Port(), 0);
    UseTransport(Limits(30, 1));
    auto output = std::make_shared<std::stringstream>();
    const auto start = std::chrono::steady_clock::now();
    const uint64_t id = Start(silent.Url("/updates.xml"), output);
    // Extra 28 is libcurl's time-out; the elapsed bounds keep 100 ms of slack below the one-second
    // stall time.
    EXPECT_EQ(log.WaitStatus(id, std::chrono::seconds(20)), HttpEvent::kStalled);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    EXPECT_EQ(log.Extra(id), 28); // libcurl's time-out
    EXPECT_EQ(silent.Accepted(), 1);
    EXPECT_EQ(Content(output), "");
    EXPECT_TRUE(HttpEvent::IsStalled(HttpEvent::kStalled));
}

TEST_F(HttpRequestWizardTest, AConnectionNeverMadeEndsAsUnreachableAfterTheConnectTimeOut)
{
    // The connection is never completed, so the one-second connect limit ends it.
    testsupport::RawSocketServer unaccepting(testsupport::RawSocketServer::Mode::Unaccepting);
    ASSERT_NE(unaccepting.Port(), 0);
    UseTransport(Limits(1, 1));
    const auto start = std::chrono::steady_clock::now();
    const uint64_t id = Start(unaccepting.Url("/updates.xml"), std::make_shared<std::stringstream>());
    const int status = log.WaitStatus(id, std::chrono::seconds(20));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Not the stall: the server was never there to stop.
    EXPECT_EQ(status, HttpEvent::kNotConnected);
    EXPECT_EQ(log.Extra(id), 7);
    EXPECT_TRUE(HttpEvent::IsUnreachable(status));
    // The lower bound shows the connect limit was waited out rather than the attempt failing at
    // once.
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::seconds(10));
}

TEST_F(HttpRequestWizardTest, OnlyATransferThatStopsMovingStalls)
{
    struct Case
    {
        const char* name;
        Body body;
        int status;
        size_t written; // bytes the output got
    };
    // 1000 bytes every 100 ms, while crawling sends 100 bytes every 500 ms and so would take 15
    // seconds.
    Body moving; // 10 kB/s for 3 s
    moving.size = 30000;
    moving.chunk = 1000;
    moving.delayMs = 100;
    Body crawling; // 200 bytes/s
    crawling.size = 3000;
    crawling.chunk = 100;
    crawling.delayMs = 500;
    // A start at full speed, then nothing. libcurl's rate covers the last
    // five seconds, so a large start would only delay the verdict.
    Body stopping;
    stopping.size = 64 * 1024;
    stopping.holdAfter = 1000;
    // The crawling transfer's size at the stall varies, so only its falling short of the whole
    // body is checked.
    const Case cases[] = {
        {"moving", moving, 200, 30000},
        {"crawling", crawling, HttpEvent::kStalled, kKeepAny},
        {"stopping", stopping, HttpEvent::kStalled, 1000},
    };
    // libcurl measures the rate once a second; two seconds leave the moving
    // transfer a whole measurement.
    UseTransport(Limits(30, 2));
    for (const Case& c : cases) {
        server.AddBody(std::string("/") + c.name, c.body);
        auto output = std::make_shared<std::stringstream>();
        const uint64_t id = Start(server.Url(std::string("/") + c.name), output);
        EXPECT_EQ(log.WaitStatus(id, std::chrono::seconds(30)), c.status) << c.name;
        const std::string written = Content(output);
        EXPECT_EQ(written, PatternBytes(0, written.size())) << c.name;
        if (c.written != kKeepAny)
            EXPECT_EQ(written.size(), c.written) << c.name;
        else
            EXPECT_LT(written.size(), c.body.size) << c.name;
    }
}

TEST_F(HttpRequestWizardTest, TheProxySettingStandsForTheWholeEnvironment)
{
    testsupport::ForwardingProxy proxy;
    ASSERT_TRUE(proxy.IsRunning());
    RefusingPort dead;
    // Nothing listens behind the dead proxy, so any fetch through it would fail; a 200 shows it
    // was bypassed.
    const std::string deadProxy = "http://127.0.0.1:" + std::to_string(dead.Port());
    server.AddFixed("/file", 200, "the file", "text/plain");
    struct Case
    {
        const char* name;
        std::optional<std::string> httpProxy; // the environment's
        std::optional<std::string> noProxy;   // the environment's
        std::optional<std::string> setting;   // "Proxy" in "Updater"
        bool viaProxy;
    };
    // A set proxy overrides both the environment's proxy and its exception list, and an empty
    // setting means a direct connection even when the environment names a dead proxy.
    const Case cases[] = {
        {"the environment's proxy", proxy.Url(), std::nullopt, std::nullopt, true},
        {"the environment's exception", proxy.Url(), "127.0.0.1", std::nullopt, false},
        {"the setting over a dead proxy", deadProxy, std::nullopt, proxy.Url(), true},
        {"the setting over the exception", deadProxy, "127.0.0.1", proxy.Url(), true},
        {"an empty setting: no proxy", deadProxy, std::nullopt, std::string(), false},
    };
    for (const Case& c : cases) {
        testsupport::ScopedEnv httpProxy("http_proxy", c.httpProxy);
        testsupport::ScopedEnv noProxy("no_proxy", c.noProxy);
        testsupport::ScopedEnv noProxyUpper("NO_PROXY", std::nullopt);
        common::network::http::HttpTransportOptions options;
        // With no setting, the environment decides.
        options.proxy = c.setting;
        UseTransport(options);
        const size_t before = proxy.Targets().size();
        auto output = std::make_shared<std::stringstream>();
        EXPECT_EQ(Fetch(server.Url("/file"), output), 200) << c.name;
        EXPECT_EQ(Content(output), "the file") << c.name;
        // One more target at the proxy shows the request passed through it.
        EXPECT_EQ(proxy.Targets().size(), before + (c.viaProxy ? 1 : 0)) << c.name;
        if (c.viaProxy && proxy.Targets().size() > before) {
            EXPECT_EQ(proxy.Targets().back(), server.Url("/file")) << c.name;
        }
    }
}

TEST_F(HttpRequestWizardTest, TheBodyListenerLearnsWhereEachAnswerStarts)
{
    const std::string content = PatternBytes(0, 100 * 1024);
    const std::string etag = "\"v1\"";
    const std::string modified = "Tue, 01 Dec 2026 10:00:00 GMT";
    LocalHttpServer::Resource tagged;
    tagged.content = content;
    tagged.etag = etag;
    tagged.lastModified = modified;
    server.AddResource("/tagged", tagged);
    LocalHttpServer::Resource weak = tagged;
    weak.etag = "W/\"v1\"";
    server.AddResource("/weak", weak);
    server.AddFixed("/missing", 404, "not here", "text/plain");
    testsupport::ForwardingProxy proxy;
    ASSERT_TRUE(proxy.IsRunning());

    using Headers = std::vector<std::pair<std::string, std::string>>;
    // The rest is sent from byte 40000 only while the If-Range tag still matches.
    const Headers rest = {{"Range", "bytes=40000-"}, {"If-Range", etag}};
    struct Case
    {
        const char* name;
        const char* path;
        Headers headers;
        HttpBodyAction action;
        bool viaProxy;
        int status;
        HttpBodyStart start;
        std::string file; // what the output holds afterwards, over "stale" bytes
    };
    // 40000 stale bytes stand for an earlier partial download: a 206 keeps them as the prefix,
    // while a 200 writes from 0 and, being 100 KiB long, replaces them all.
    const std::string stale(40000, 'x');
    // The validator is the strong tag, or the Last-Modified value when the tag is weak; a
    // mismatched If-Range brings the whole 200, a range past the end brings 416, and Refuse ends
    // with 451 with nothing written.
    const Case cases[] = {
        {"whole", "/tagged", {}, HttpBodyAction::Write, false, 200, {200, 0, etag}, content},
        {"the rest",
         "/tagged",
         rest,
         HttpBodyAction::Write,
         false,
         206,
         {206, 40000, etag},
         stale + content.substr(40000)},
        {"the rest through a proxy",
         "/tagged",
         rest,
         HttpBodyAction::Write,
         true,
         206,
         {206, 40000, etag},
         stale + content.substr(40000)},
        {"another version",
         "/tagged",
         {{"Range", "bytes=40000-"}, {"If-Range", "\"v0\""}},
         HttpBodyAction::Write,
         false,
         200,
         {200, 0, etag},
         content},
        {"past the end",
         "/tagged",
         {{"Range", "bytes=200000-"}, {"If-Range", etag}},
         HttpBodyAction::Discard,
         false,
         416,
         {416, 0, etag},
         stale},
        {"a weak tag names nothing",
         "/weak",
         {},
         HttpBodyAction::Write,
         false,
         200,
         {200, 0, modified},
         content},
        {"an error page", "/missing", {}, HttpBodyAction::Discard, false, 404, {404, 0, ""}, stale},
        {"refused", "/tagged", {}, HttpBodyAction::Refuse, false, 451, {200, 0, etag}, stale},
    };
    for (const Case& c : cases) {
        testsupport::ScopedEnv httpProxy("http_proxy",
                                         c.viaProxy ? std::optional(proxy.Url()) : std::nullopt);
        testsupport::ScopedEnv noProxy("no_proxy", std::nullopt);
        // A stringstream built from a string puts its put position at 0, so without a seek a Write
        // answer would overwrite from the start.
        auto output = std::make_shared<std::stringstream>(stale);
        auto listener = std::make_shared<RecordingListener>(output, c.action);
        const uint64_t id = Start(server.Url(c.path), output, {}, c.headers, listener);
        EXPECT_EQ(log.WaitStatus(id), c.status) << c.name;
        // The listener also holds the output, so the test waits for the request to let go of the
        // listener before reading what it recorded.
        ASSERT_TRUE(WaitReleased(listener)) << c.name;
        ASSERT_EQ(listener->starts.size(), 1u) << c.name;
        EXPECT_EQ(listener->starts[0].status, c.start.status) << c.name;
        EXPECT_EQ(listener->starts[0].offset, c.start.offset) << c.name;
        EXPECT_EQ(listener->starts[0].validator, c.start.validator) << c.name;
        EXPECT_EQ(Content(output), c.file) << c.name;
        // For the rest, 102400 - 40000 = 62400 bytes pass through the listener; Discard and Refuse
        // pass none.
        EXPECT_EQ(listener->bytes, c.action == HttpBodyAction::Write ? c.file.size() - c.start.offset : 0)
            << c.name;
    }
    // The headers went to the server as given.
    const auto requests = server.RequestsFor("/tagged");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[1].headers.find("Range")->second, "bytes=40000-");
    EXPECT_EQ(requests[1].headers.find("If-Range")->second, etag);
}

} // namespace
