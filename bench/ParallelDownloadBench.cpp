// Many clients at once: 1 000 small package files downloaded in parallel by
// curl (--parallel --parallel-immediate: it opens connections at once rather
// than waiting to reuse one) from quendel-server and from nginx, serving the
// same folder on loopback, alternately in the same run; and the server's
// memory while it serves them.

#include "Bench.h"
#include "Processes.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kDownloads = 1000;
constexpr long long kFileBytes = 30 * 1024;

std::optional<std::string> FindProgram(const std::string& name)
{
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin";
    for (size_t start = 0; start <= path.size();) {
        const size_t end = std::min(path.find(':', start), path.size());
        const fs::path candidate = fs::path(path.substr(start, end - start)) / name;
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        start = end + 1;
    }
    return std::nullopt;
}

// A port on loopback where nothing listens (bound once, then released).
int FreePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (probe >= 0)
        ::close(probe);
    return port;
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A folder as quendel-server build leaves it, as far as serving goes: a
// catalogue and the package files, 30 KiB each.
std::string MakeSite(const bench::Options& options)
{
    const std::string site = options.workDir + "/parallel-site";
    const std::string source = bench::EnsureDataFile(options, "parallel-source.bin", kFileBytes);
    fs::create_directories(site + "/files");
    WriteText(site + "/updates.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<updates version=\"1\"/>\n");
    for (int i = 0; i < kDownloads; ++i) {
        const std::string file = site + "/files/p" + std::to_string(i) + ".bin";
        std::error_code ec;
        if (!fs::exists(file, ec))
            fs::copy_file(source, file, ec);
    }
    return site;
}

// nginx as Debian runs it (a master and a worker per processor, sendfile),
// with the README's server block for `site`, until the object goes.
class NginxProcess
{
public:
    NginxProcess(const std::string& program, const std::string& dir, const std::string& site) : m_dir(dir)
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
        m_port = FreePort();
        if (m_port <= 0)
            return;
        const std::string types =
            fs::exists("/etc/nginx/mime.types") ? "    include /etc/nginx/mime.types;\n" : "";
        WriteText(dir + "/nginx.conf",
                  "daemon off;\nworker_processes auto;\nworker_rlimit_nofile 8192;\npid " + dir
                      + "/nginx.pid;\nerror_log " + dir
                      + "/error.log;\nevents { worker_connections 4096; }\nhttp {\n" + types
                      + "    sendfile on;\n    tcp_nopush on;\n    access_log " + dir
                      + "/access.log;\n    client_body_temp_path " + dir + "/body;\n    proxy_temp_path "
                      + dir + "/proxy;\n    fastcgi_temp_path " + dir + "/fastcgi;\n    uwsgi_temp_path "
                      + dir + "/uwsgi;\n    scgi_temp_path " + dir
                      + "/scgi;\n    server {\n        listen 127.0.0.1:" + std::to_string(m_port)
                      + ";\n        root " + site
                      + ";\n        location /files/ {\n            default_type application/octet-stream;\n"
                        "        }\n    }\n}\n");
        const std::string command = "'" + program + "' -p '" + dir + "/' -c '" + dir + "/nginx.conf' -e '"
                                    + dir + "/error.log' > '" + dir + "/out.log' 2>&1 & echo $!";
        if (std::FILE* pipe = popen(command.c_str(), "r")) {
            char line[32] = {};
            if (std::fgets(line, sizeof line, pipe))
                m_pid = std::atoi(line);
            pclose(pipe);
        }
        // Ready when it answers.
        for (int wait = 0; m_pid > 0 && wait < 200 && !m_ready; ++wait) {
            m_ready = std::system(("curl -s -o /dev/null '" + Url() + "updates.xml'").c_str()) == 0;
            if (!m_ready)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    ~NginxProcess()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGQUIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    bool Ready() const { return m_ready; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

private:
    std::string m_dir;
    int m_port = 0;
    int m_pid = 0;
    bool m_ready = false;
};

// curl downloading every file at once: the wall time, or
// a negative value when a download did not end with 200 and the whole file.
double ParallelDownloads(const std::string& url, const std::string& work)
{
    std::string config;
    for (int i = 0; i < kDownloads; ++i)
        config += "url = \"" + url + "files/p" + std::to_string(i) + ".bin\"\noutput = \"/dev/null\"\n";
    WriteText(work + "/parallel.curl", config);
    const std::string results = work + "/parallel.results";
    // The limit of open files is raised for the shell's children: curl holds 1 000 sockets.
    const double time =
        bench::TimeCommand("ulimit -n $(ulimit -Hn); curl --silent --no-progress-meter --parallel "
                           "--parallel-immediate --parallel-max "
                           + std::to_string(kDownloads)
                           + " --max-time 120 --write-out '%{http_code} %{size_download}\\n' "
                             "--config '"
                           + work + "/parallel.curl' > '" + results + "'");
    std::ifstream in(results);
    std::string line;
    int whole = 0;
    while (std::getline(in, line))
        whole += line == "200 " + std::to_string(kFileBytes) ? 1 : 0;
    if (whole != kDownloads) {
        std::fprintf(stderr, "parallel-downloads: %d of %d downloads from %s succeeded\n", whole, kDownloads,
                     url.c_str());
        return -1;
    }
    return time;
}

std::vector<bench::Figure> ParallelDownloadsBench(const bench::Options& options)
{
    const std::optional<std::string> nginxProgram = FindProgram("nginx");
    if (!nginxProgram) {
        std::fprintf(stderr,
                     "parallel-downloads: nginx is not installed (tools/setup.sh installs nginx-light)\n");
        return {};
    }
    const std::string site = MakeSite(options);
    bench::ServerProcess server(site);
    NginxProcess nginx(*nginxProgram, options.workDir + "/parallel-nginx", site);
    if (server.Url().empty() || !nginx.Ready()) {
        std::fprintf(stderr, "parallel-downloads: a server did not start (quendel-server %s, nginx %s)\n",
                     server.Url().c_str(), nginx.Ready() ? "ready" : "not ready");
        return {};
    }
    std::vector<double> ours;
    std::vector<double> theirs;
    for (int run = 0; run < options.runs; ++run) {
        const double ourTime = ParallelDownloads(server.Url(), options.workDir);
        const double nginxTime = ParallelDownloads(nginx.Url(), options.workDir);
        if (ourTime < 0 || nginxTime < 0)
            return {};
        ours.push_back(ourTime);
        theirs.push_back(nginxTime);
    }
    const double ourMedian = bench::Median(ours);
    const double nginxMedian = bench::Median(theirs);
    const double peak = static_cast<double>(bench::PeakResidentBytesOf(server.Pid())) / (1024.0 * 1024.0);
    const std::string label = "1 000 parallel downloads of 30 KiB from quendel-server (curl --parallel)";
    // Ratio: nginx's time over ours; 0.67 is ours taking 1.5 times nginx's.
    return {
        {label, ourMedian, "s", "the same from nginx", nginxMedian, nginxMedian / ourMedian, "≥ 0.67"},
        {"quendel-server under them: peak resident memory", peak, "MiB", "", 0, 0, "< 64 MiB"},
    };
}

QND_BENCHMARK("parallel-downloads", ParallelDownloadsBench);

} // namespace
