#include "platform/ProcessInfo.h"
#include "support/TempDir.h"
#include "tools/RawConnection.h"
#include "tools/SmallPackages.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <poll.h>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using namespace tools_test;
using testing::HasSubstr;
using testsupport::TempDir;
using testsupport::WriteFile;

struct Outcome
{
    int exitCode = -1;
    std::string output; // standard output and standard error together
};

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

Outcome RunProgram(const std::string& arguments)
{
    Outcome outcome;
    FILE* pipe = popen((Quoted(QND_SERVER_PROGRAM) + " " + arguments + " 2>&1").c_str(), "r");
    if (!pipe)
        return outcome;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        outcome.output.append(buffer, got);
    const int status = pclose(pipe);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// `quendel-server serve` of a folder in a process of its own, on a free
// port, for as long as the object lives; its standard output is read line by
// line (standard error is dropped).
class ServerProgram
{
public:
    explicit ServerProgram(const std::string& site, const std::string& options = "")
    {
        // The shell reports its process id and then becomes the server.
        m_pipe = popen(("echo $$; exec " + Quoted(QND_SERVER_PROGRAM) + " serve " + Quoted(site)
                        + " --port 0 " + options + " 2>/dev/null")
                           .c_str(),
                       "r");
        if (!m_pipe)
            return;
        m_pid = std::atoi(NextLine().c_str());
        m_listening = NextLine();
        if (std::sscanf(m_listening.c_str(), "Listening on http://127.0.0.1:%d/", &m_port) != 1)
            m_port = 0;
    }
    ~ServerProgram()
    {
        if (m_pid > 0)
            kill(m_pid, SIGTERM);
        if (m_pipe)
            pclose(m_pipe);
    }

    int Port() const { return m_port; }
    const std::string& Listening() const { return m_listening; }

    // The next line of its standard output; empty when none came within `timeoutMs`.
    std::string NextLine(int timeoutMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        size_t end;
        while ((end = m_output.find('\n')) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd wait{fileno(m_pipe), POLLIN, 0};
            char buffer[4096];
            ssize_t got = 0;
            if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0
                || (got = read(fileno(m_pipe), buffer, sizeof buffer)) <= 0)
                return {};
            m_output.append(buffer, static_cast<size_t>(got));
        }
        const std::string line = m_output.substr(0, end);
        m_output.erase(0, end + 1);
        return line;
    }

    // The most memory the server has held so far (VmHWM), in KiB; -1 when unknown.
    long PeakResidentKiB() const
    {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with("VmHWM:"))
                return std::atol(line.c_str() + 6);
        return -1;
    }

private:
    FILE* m_pipe = nullptr;
    pid_t m_pid = 0;
    int m_port = 0;
    std::string m_listening;
    std::string m_output;
};

// A catalogue of the small packages, built for the default address.
std::string BuildSmallSite(const SmallPackages& packages, const TempDir& out)
{
    const Outcome build = RunProgram("build " + Quoted(packages.Root()) + " " + Quoted(out.Path())
                                     + " --base-url http://127.0.0.1:8642/");
    return build.exitCode == 0 ? std::string() : build.output;
}

// The most memory the server may hold whatever clients send.
constexpr long kMemoryBoundKiB = 64 * 1024;

// A sanitizer's shadow memory and bookkeeping multiply what a process holds:
// the bound is for the program as it ships, and a sanitized build only runs
// the attacks.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QND_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QND_SANITIZED_BUILD 1
#endif
#endif
#ifdef QND_SANITIZED_BUILD
constexpr bool kMemoryMeasurable = false;
#else
constexpr bool kMemoryMeasurable = true;
#endif

TEST(ProgramTest, BuildsAndServesACatalogue)
{
    SmallPackages packages;
    TempDir out;
    const Outcome build = RunProgram("build " + Quoted(packages.Root()) + " " + Quoted(out.Path())
                                     + " --base-url http://127.0.0.1:8642/");
    ASSERT_EQ(build.exitCode, 0) << build.output;
    EXPECT_THAT(build.output, HasSubstr("Wrote 2 packages in 3 groups"));
    EXPECT_THAT(build.output, HasSubstr("updates.1029.xml (cs, lang=1029)"));

    ServerProgram server(out.Path());
    ASSERT_GT(server.Port(), 0) << server.Listening();
    httplib::Client client("127.0.0.1", server.Port());
    const std::string target =
        "/?platform=p&appversion=&installer=1&installer_platform=linux&brand=b&lang=1029";
    const auto catalogue = client.Get(target);
    ASSERT_TRUE(catalogue);
    EXPECT_EQ(catalogue->status, 200);
    EXPECT_THAT(catalogue->body, HasSubstr("Česká republika"));
    // One access log line per request on standard output.
    EXPECT_THAT(server.NextLine(),
                testing::MatchesRegex("127\\.0\\.0\\.1 - - \\[.*\\] \"GET "
                                      + std::regex_replace(target, std::regex(R"([?.])"), R"(\$&)")
                                      + " HTTP/1\\.1\" 200 [0-9]+ [0-9.]+"));

    ServerProgram quiet(out.Path(), "--quiet");
    ASSERT_GT(quiet.Port(), 0) << quiet.Listening();
    httplib::Client quietClient("127.0.0.1", quiet.Port());
    ASSERT_TRUE(quietClient.Get(target));
    EXPECT_EQ(quiet.NextLine(300), "");
}

TEST(ProgramTest, ServesAThousandParallelDownloadsInBoundedMemory)
{
    SmallPackages packages;
    TempDir out;
    ASSERT_EQ(BuildSmallSite(packages, out), "");
    // curl holds a connection per download, the server one and a file.
    platform::RaiseOpenFileLimit();
    // Its access log goes to a pipe that nobody reads: that holds up no answer.
    ServerProgram server(out.Path());
    ASSERT_GT(server.Port(), 0) << server.Listening();
    TempDir work;
    std::string config;
    for (int i = 0; i < 1000; ++i)
        config += "url = \"http://127.0.0.1:" + std::to_string(server.Port())
                  + "/files/map-cz/2024.06/cz.qmp\"\noutput = \"/dev/null\"\n";
    WriteFile(work / "downloads.curl", config);
    const std::string command =
        "curl --silent --no-progress-meter --parallel --parallel-immediate --parallel-max 1000 --max-time 60 "
        "--write-out '%{http_code} %{size_download}\\n' --config "
        + Quoted(work / "downloads.curl");
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::map<std::string, int> outcomes;
    char line[256];
    while (std::fgets(line, sizeof line, pipe))
        ++outcomes[std::string(line)];
    pclose(pipe);
    EXPECT_EQ(outcomes, (std::map<std::string, int>{{"200 1000\n", 1000}}));
    const long peak = server.PeakResidentKiB();
    EXPECT_GT(peak, 0);
    if (kMemoryMeasurable) {
        EXPECT_LT(peak, kMemoryBoundKiB);
    }
    testing::Test::RecordProperty("server_peak_kib", std::to_string(peak));
}

TEST(ProgramTest, HeaderBombsAndSlowHeadsLeaveMemoryBoundedAndOthersServed)
{
    SmallPackages packages;
    TempDir out;
    ASSERT_EQ(BuildSmallSite(packages, out), "");
    ServerProgram server(out.Path(), "--quiet");
    ASSERT_GT(server.Port(), 0) << server.Listening();
    const long before = server.PeakResidentKiB();

    // A thousand heads that stop just short of the limit and never end,
    // held open while the bombs go off: the most a connection can make the
    // server hold, times the connections it serves.
    platform::RaiseOpenFileLimit();
    std::string almostFull = "GET /files/map-cz/2024.06/cz.qmp HTTP/1.1\r\n";
    while (almostFull.size() < 15 * 1024)
        almostFull += "X-Slow-" + std::to_string(almostFull.size()) + ": " + std::string(100, 's') + "\r\n";
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 1000; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server.Port()));
        slow.back()->Send(almostFull);
    }
    // Eight heads of a million lines each, at once.
    std::string lines;
    for (int i = 0; i < 10000; ++i)
        lines += "X-Bomb: " + std::to_string(i) + "\r\n";
    std::vector<int> statuses(8, 0);
    std::vector<std::thread> bombs;
    for (int b = 0; b < 8; ++b)
        bombs.emplace_back([&, b] {
            RawConnection bomb(server.Port());
            std::atomic<bool> answered = false;
            std::thread sender([&] {
                bomb.Send("GET / HTTP/1.1\r\n");
                for (int i = 0; i < 100 && !answered && bomb.Send(lines); ++i) {
                }
            });
            const auto answer = bomb.ReadAnswer(20000);
            answered = true;
            sender.join();
            statuses[b] = answer ? answer->status : -1;
        });
    httplib::Client client("127.0.0.1", server.Port());
    client.set_read_timeout(std::chrono::seconds(2));
    const auto served = client.Get("/files/map-cz/2024.06/cz.qmp");
    for (std::thread& bomb : bombs)
        bomb.join();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->body, MapFileContent());
    EXPECT_EQ(statuses, std::vector<int>(8, 431));
    const long peak = server.PeakResidentKiB();
    EXPECT_GT(before, 0);
    if (kMemoryMeasurable) {
        EXPECT_LT(peak, kMemoryBoundKiB) << "from " << before << " KiB before";
    }
    testing::Test::RecordProperty("server_peak_kib", std::to_string(peak));
}

TEST(ProgramTest, ReportsProblemsAndMisuse)
{
    SmallPackages packages;
    packages.ReplaceLine("map-cz/package.ini", "groups = europe, maps", "groups = asia");
    TempDir out;
    struct Case
    {
        std::string arguments;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {"build " + Quoted(packages.Root()) + " " + Quoted(out.Path()) + " --base-url http://h/", 1,
         "quendel-server: error: " + packages.Root() + "/map-cz/package.ini:5: group 'asia' is not defined"},
        {"build " + Quoted(packages.Root()) + " " + Quoted(out.Path()), 2, "build needs --base-url"},
        {"serve " + Quoted(out.Path()), 1, "holds no updates.xml"},
        {"serve " + Quoted(out.Path()) + " --quiet", 1, "holds no updates.xml"},
        {"serve " + Quoted(out.Path()) + " --port 70000", 2, "--port takes a number from 0 to 65535"},
        {"serve " + Quoted(out.Path()) + " --verbose 1", 2, "unknown option --verbose"},
        {"publish", 2, "unknown command 'publish'"},
        {"", 2, "no command"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = RunProgram(c.arguments);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.arguments << "\n" << outcome.output;
        EXPECT_THAT(outcome.output, HasSubstr(c.message)) << c.arguments;
    }
}

} // namespace
