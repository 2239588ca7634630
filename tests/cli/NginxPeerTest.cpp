// The README's nginx configuration, as written there, run by Debian's nginx
// over a catalogue that quendel-server built: quendel-cli synchronises in
// two languages and installs through it, as it would from an operator's web
// server.

#include "cli/CliRunner.h"
#include "cli/DemoSite.h"
#include "support/TempDir.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <optional>
#include <regex>
#include <thread>
#include <unistd.h>

namespace {

using namespace clitest;
using testing::HasSubstr;
using testing::Not;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// The only two lines an operator adapts: where nginx listens and what it serves.
constexpr const char* kReadmeListen = "listen 8642;";
// Both constants must appear verbatim in the README block, because StartNginx swaps exactly these
// strings for a loopback port and the built site's folder.
constexpr const char* kReadmeRoot = "root /srv/quendel/site;";

std::optional<std::string> FindProgram(const std::string& name)
{
    // /usr/sbin and /sbin are appended because a user's PATH often lacks them and nginx is
    // installed there.
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin";
    // Splits the path on ':' and skips empty entries via end > start. For "/a::/b" the candidates
    // are "/a" and then "/b". The loop runs while start <= size so that the last entry is read,
    // and it ends when start passes the end.
    for (size_t start = 0; start <= path.size();) {
        const size_t end = std::min(path.find(':', start), path.size());
        const fs::path candidate = fs::path(path.substr(start, end - start)) / name;
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        start = end + 1;
    }
    return std::nullopt;
}

// The text of the README's ```nginx block.
std::string ReadmeNginxBlock()
{
    const std::string readme = ReadFile(QND_README_FILE);
    const size_t open = readme.find("```nginx\n");
    if (open == std::string::npos)
        return {};
    // 9 is the length of "```nginx\n", so the block starts on the line after the fence. The result
    // is empty when either fence is missing.
    const size_t start = open + 9;
    const size_t close = readme.find("```", start);
    return close == std::string::npos ? std::string() : readme.substr(start, close - start);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a `to` that contains `from` does not loop.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The frame of Debian's nginx.conf around conf.d, for one process in the
// foreground that keeps every file in @DIR@.
constexpr const char* kNginxConf = R"(daemon off;
master_process off;
pid @DIR@/nginx.pid;
events { worker_connections 64; }
http {
@TYPES@    access_log @DIR@/access.log;
    client_body_temp_path @DIR@/body;
    proxy_temp_path @DIR@/proxy;
    fastcgi_temp_path @DIR@/fastcgi;
    uwsgi_temp_path @DIR@/uwsgi;
    scgi_temp_path @DIR@/scgi;
    include @DIR@/conf.d/*.conf;
}
)";

// nginx with the README's block as its conf.d/quendel.conf, all its files in
// `dir`, running until the object goes.
class Nginx
{
public:
    Nginx(const std::string& program, const std::string& dir, const std::string& siteConfig) : m_dir(dir)
    {
        WriteFile(m_dir + "/conf.d/quendel.conf", siteConfig);
        const std::string types =
            fs::exists("/etc/nginx/mime.types") ? "    include /etc/nginx/mime.types;\n" : "";
        WriteFile(m_dir + "/nginx.conf", Replaced(Replaced(kNginxConf, "@TYPES@", types), "@DIR@", m_dir));
        m_process = std::make_unique<ProgramProcess>(
            program, std::vector<std::string>{"-p", m_dir + "/", "-c", m_dir + "/nginx.conf", "-e",
                                              m_dir + "/error.log"});
    }
    ~Nginx()
    {
        // Waits for the process to end, so it has stopped once the object is gone.
        m_process->Signal(SIGTERM);
        m_process->Wait();
    }

    // Waits until nginx answers on `port`; false when it ended or did not answer in time.
    bool WaitUntilServing(int port)
    {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(std::chrono::milliseconds(200));
        // Up to 100 tries, 50 ms apart, each connection given 200 ms. The loop stops early when
        // nginx has exited, for instance because its port was taken. Only a 200 answer on "/"
        // counts, so nginx must be serving the built site.
        for (int attempt = 0; attempt < 100 && m_process->Running(); ++attempt) {
            if (const auto answer = client.Get("/"); answer && answer->status == 200)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::string ErrorLog() const
    {
        // Empty while nginx has not yet written the log.
        return fs::exists(m_dir + "/error.log") ? ReadFile(m_dir + "/error.log") : "";
    }
    std::string AccessLog() const
    {
        return fs::exists(m_dir + "/access.log") ? ReadFile(m_dir + "/access.log") : "";
    }

private:
    std::string m_dir;
    std::unique_ptr<ProgramProcess> m_process;
};

class NginxPeerTest : public testing::Test
{
protected:
    // Without nginx the test is skipped, not failed. The README block and the demo content are
    // then prepared once for each test.
    void SetUp() override
    {
        const std::optional<std::string> found = FindProgram("nginx");
        if (!found)
            GTEST_SKIP() << "nginx is not installed (Debian package nginx-light; tools/setup.sh installs it)";
        nginxProgram = *found;
        block = ReadmeNginxBlock();
        ASSERT_FALSE(block.empty()) << "README.md has no ```nginx block";
        ASSERT_THAT(block, HasSubstr(kReadmeListen));
        ASSERT_THAT(block, HasSubstr(kReadmeRoot));

        const CliOutcome content =
            RunProgram(QND_SERVER_PROGRAM, {"demo-content", QND_DEMO_PACKAGES_DIR, files / "packages"});
        ASSERT_EQ(content.exitCode, 0) << Describe(content);
    }

    // Builds the catalogue for `port`; the builder's report names its catalogues.
    CliOutcome BuildSite(int port)
    {
        // The base URL carries the port, so each port needs its own build.
        return RunProgram(QND_SERVER_PROGRAM, {"build", files / "packages", files / "site", "--base-url",
                                               "http://127.0.0.1:" + std::to_string(port) + "/"});
    }

    // nginx with the README's block on a free port over the built site. A
    // port taken between choosing it and binding it is given up for another.
    std::unique_ptr<Nginx> StartNginx()
    {
        // Each attempt takes a new unused port and rebuilds the catalogue for it. It rewrites the
        // block's listen line to loopback on that port and its root to the built site, and clears
        // the previous attempt's nginx folder. A failed Nginx is destroyed at the end of its
        // iteration, which stops it.
        for (int attempt = 0; attempt < 3; ++attempt) {
            port = UnusedPort();
            const CliOutcome built = BuildSite(port);
            if (built.exitCode != 0) {
                ADD_FAILURE() << Describe(built);
                return nullptr;
            }
            buildReport = built.out;
            const std::string config =
                Replaced(Replaced(block, kReadmeListen, "listen 127.0.0.1:" + std::to_string(port) + ";"),
                         kReadmeRoot, "root " + files / "site" + ";");
            fs::remove_all(files / "nginx");
            auto nginx = std::make_unique<Nginx>(nginxProgram, files / "nginx", config);
            if (nginx->WaitUntilServing(port))
                return nginx;
            // Only the last attempt's log is kept for the failure message.
            lastError = nginx->ErrorLog();
        }
        ADD_FAILURE() << "nginx did not serve:\n" << lastError;
        return nullptr;
    }

    CliOutcome Cli(const std::string& lang, std::vector<std::string> arguments)
    {
        // `port` is the one StartNginx settled on; all languages share one work folder and card.
        std::vector<std::string> argv = {
            "--work-dir", work.Path(), "--server", "http://127.0.0.1:" + std::to_string(port) + "/",
            "--card",     card.Path(), "--lang",   lang};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunCli(argv, {{"QND_CARD_DIRS", ""}, {"QND_RAPI_LIBRARY", ""}});
    }

    std::string nginxProgram;
    std::string block;
    TempDir files;
    TempDir work;
    TempDir card;
    int port = 0;
    std::string buildReport;
    std::string lastError;
};

TEST_F(NginxPeerTest, ReadmeBlockMapsEveryCatalogueTheBuilderWrites)
{
    // Built for the README's own port only to read the report, so nginx is not started here.
    const CliOutcome built = BuildSite(8642);
    ASSERT_EQ(built.exitCode, 0) << Describe(built);
    // "updates.1029.xml (cs, lang=1029)": each further language needs its map line.
    const std::regex reported("updates\\.([0-9]+)\\.xml \\([a-z]+, lang=([0-9]+)\\)");
    int languages = 0;
    for (std::sregex_iterator it(built.out.begin(), built.out.end(), reported), end; it != end; ++it) {
        ++languages;
        const std::string lcid = (*it)[2];
        EXPECT_THAT(block, testing::ContainsRegex("\n *" + lcid + " +/updates\\." + lcid + "\\.xml;"))
            << "the README's map lacks the line for lang=" << lcid;
    }
    // Fewer than two reported catalogues would mean the regex matched nothing useful.
    EXPECT_GE(languages, 2) << built.out;
    EXPECT_THAT(block, testing::ContainsRegex("default +/updates\\.xml;"));
}

TEST_F(NginxPeerTest, CliSynchronisesInTwoLanguagesAndInstallsThroughNginx)
{
    const std::unique_ptr<Nginx> nginx = StartNginx();
    ASSERT_TRUE(nginx);

    const struct
    {
        const char* lang;
        const char* mapName;
    } languages[] = {{"1029", "Česká republika"}, {"1031", "Tschechien"}, {"1033", "Czech Republic"}};
    for (const auto& language : languages) {
        const CliOutcome synced = Cli(language.lang, {"sync"});
        ASSERT_EQ(synced.exitCode, 0) << Describe(synced) << nginx->ErrorLog();
        EXPECT_THAT(synced.out, HasSubstr("Synchronised: 22 packages"));
        const CliOutcome listed = Cli(language.lang, {"list"});
        ASSERT_EQ(listed.exitCode, 0) << Describe(listed);
        EXPECT_THAT(listed.out, testing::ContainsRegex(std::string("map-cz +2024.06 +589861 +available +")
                                                       + language.mapName + "\n"))
            << "lang=" << language.lang;
    }

    const CliOutcome installed = Cli("1029", {"install", "map-cz"});
    ASSERT_EQ(installed.exitCode, 0) << Describe(installed) << nginx->ErrorLog();
    // The mandatory application is installed along with the map.
    EXPECT_THAT(installed.out, HasSubstr("Installed map-cz 2024.06, quendel-app 3.2.0\n"));
    const std::string onCard = card / "Trevandor Car Navigation/maps/cz.qmp";
    ASSERT_TRUE(fs::exists(onCard));
    // The file on the card must equal the one nginx served.
    EXPECT_EQ(ReadFile(onCard), ReadFile(files / "site/files/map-cz/2024.06/cz.qmp"));

    // Every request went to nginx, and nginx answered it.
    const std::string log = nginx->AccessLog();
    for (const char* lang : {"lang=1029", "lang=1031", "lang=1033"})
        EXPECT_THAT(log, testing::ContainsRegex(std::string("\"GET /\\?[^ ]*") + lang + " HTTP/1.1\" 200 "))
            << log;
    // 206 is accepted because the file may be fetched with a range.
    EXPECT_THAT(log, testing::ContainsRegex("\"GET /files/map-cz/2024.06/cz.qmp HTTP/1.1\" 20[06] ")) << log;
    // No request, catalogue or file, got a client or server error.
    EXPECT_THAT(log, Not(testing::ContainsRegex("\" [45][0-9][0-9] "))) << log;
}

// What curl saw of one request: its head (status line and fields) and body.
struct CurlAnswer
{
    // Status line and header fields as curl dumped them, with CRLF line ends.
    std::string head;
    std::string body;
};

// Writes the head and body to files in `dir`. Old files are removed first so that a failed request
// reads empty instead of the previous answer. curl's exit code is not checked, and a missing file
// yields an empty string.
CurlAnswer CurlGet(const std::string& url, const std::vector<std::string>& fields, const std::string& dir)
{
    std::vector<std::string> arguments = {"--silent", "--dump-header", dir + "/head", "--output",
                                          dir + "/body"};
    for (const std::string& field : fields) {
        arguments.push_back("--header");
        arguments.push_back(field);
    }
    arguments.push_back(url);
    std::remove((dir + "/head").c_str());
    std::remove((dir + "/body").c_str());
    // Falls back to the bare name and leaves the lookup to the program runner when curl is not
    // found on the path.
    RunProgram(FindProgram("curl").value_or("curl"), arguments);
    return {fs::exists(dir + "/head") ? ReadFile(dir + "/head") : "",
            fs::exists(dir + "/body") ? ReadFile(dir + "/body") : ""};
}

std::string FieldOf(const std::string& head, const std::string& name)
{
    std::smatch match;
    // Matches case-insensitively between CRLFs and takes the value up to the next CR. For
    // "HTTP/1.1 200 OK\r\nETag: \"x\"\r\n", the field ETag gives "\"x\"". The result is empty when
    // the field is absent.
    return std::regex_search(head, match, std::regex("\r\n" + name + ": ([^\r]*)\r\n", std::regex::icase))
               ? match[1].str()
               : std::string();
}

// The block answers the catalogue as quendel-server does: gzip when asked,
// 304 for the version the client holds; and it serves no dot files.
TEST_F(NginxPeerTest, ReadmeBlockAnswersLikeQuendelServer)
{
    const std::unique_ptr<Nginx> nginx = StartNginx();
    ASSERT_TRUE(nginx);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    TempDir scratch;

    const CurlAnswer plain = CurlGet(url + "?lang=1029", {}, scratch.Path());
    ASSERT_THAT(plain.head, testing::StartsWith("HTTP/1.1 200")) << plain.head;
    EXPECT_THAT(plain.body, HasSubstr("Česká republika"));
    const CurlAnswer compressed = CurlGet(url + "?lang=1029", {"Accept-Encoding: gzip"}, scratch.Path());
    EXPECT_EQ(FieldOf(compressed.head, "Content-Encoding"), "gzip") << compressed.head;
    // A smaller body shows that the content really came compressed.
    EXPECT_LT(compressed.body.size(), plain.body.size());

    const std::string etag = FieldOf(plain.head, "ETag");
    ASSERT_FALSE(etag.empty()) << plain.head;
    // Sending back the ETag of the plain answer must give 304 with no body.
    const CurlAnswer unchanged = CurlGet(url + "?lang=1029", {"If-None-Match: " + etag}, scratch.Path());
    EXPECT_THAT(unchanged.head, testing::StartsWith("HTTP/1.1 304")) << unchanged.head;
    EXPECT_EQ(unchanged.body, "");

    // The dot file sits in the served files folder, where it would otherwise be returned.
    WriteFile(files / "site/files/.hidden", "a dot file");
    const CurlAnswer hidden = CurlGet(url + "files/.hidden", {}, scratch.Path());
    EXPECT_THAT(hidden.head, testing::StartsWith("HTTP/1.1 404")) << hidden.head;
}

} // namespace
