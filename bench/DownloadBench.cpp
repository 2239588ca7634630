// Downloading a large body from a loopback server into a file: the
// installer's transport against curl -o on the same server, plainly and as
// a package file's download (a "~" file that can be continued, its MD5
// computed while the bytes arrive), and the transport's memory.

#include "Bench.h"
#include "Processes.h"
#include "libs/common/eventloop/Notifier.h"
#include "libs/common/file/File.h"
#include "libs/common/file/FileStreamSolid.h"
#include "libs/common/network/http/HttpDownloadManager.h"
#include "libs/common/network/http/HttpEvent.h"
#include "libs/common/network/http/HttpFactoryWizard.h"
#include "libs/common/network/http/HttpRequest.h"
#include "updaterlib/Package.h"
#include "updaterlib/PartialDownload.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

constexpr size_t kServerChunk = 4 * 1024 * 1024;

// Serves one file in large chunks, so that the server is never what limits
// the transfer. One download at a time: they share one buffer, so that the
// server's own memory stays out of the figures.
class FileServer
{
public:
    FileServer(std::string path, long long bytes)
        : m_path(std::move(path)), m_bytes(bytes), m_buffer(kServerChunk)
    {
        m_http.Get("/body", [this](const httplib::Request&, httplib::Response& response) {
            std::shared_ptr<std::FILE> file(std::fopen(m_path.c_str(), "rb"), [](std::FILE* f) {
                if (f)
                    std::fclose(f);
            });
            if (!file) {
                response.status = 500;
                return;
            }
            std::vector<char>* buffer = &m_buffer;
            response.set_content_provider(static_cast<size_t>(m_bytes), "application/octet-stream",
                                          [file, buffer](size_t, size_t length, httplib::DataSink& sink) {
                                              const size_t got =
                                                  std::fread(buffer->data(), 1,
                                                             std::min(length, buffer->size()), file.get());
                                              return got > 0 && sink.write(buffer->data(), got);
                                          });
        });
        m_port = m_http.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_http.listen_after_bind(); });
        while (!m_http.is_running())
            std::this_thread::yield();
    }
    ~FileServer()
    {
        m_http.stop();
        m_thread.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/body"; }

private:
    std::string m_path;
    long long m_bytes;
    std::vector<char> m_buffer;
    httplib::Server m_http;
    std::thread m_thread;
    int m_port = 0;
};

// One download through the installer's transport; its wall time in seconds,
// or a negative value when it did not end with 200 and the whole body. With
// `digest`, as a package file's download whose MD5 must come out as that.
double DownloadWithTransport(const std::string& url, const std::string& target, long long bytes,
                             const std::string& digest = {})
{
    auto manager = common::network::http::HttpDownloadManager::Create();
    manager->SetFactory(std::make_unique<common::network::http::HttpFactoryWizard>());
    std::mutex lock;
    std::condition_variable ended;
    int status = 0;
    common::eventloop::Connect(manager->finished, [&](common::network::http::HttpEvent& event) {
        std::lock_guard guard(lock);
        status = event.status;
        ended.notify_all();
    });
    std::shared_ptr<updaterlib::PartialDownload> download;
    std::unique_ptr<common::network::http::HttpRequest> request;
    const double start = bench::Seconds();
    if (digest.empty()) {
        auto output = std::make_shared<common::file::FileStreamSolid>(target, common::file::File::kWrite);
        request = manager->CreateRequest(output);
    } else {
        download = std::make_shared<updaterlib::PartialDownload>(target);
        request = manager->CreateRequest();
        if (!download->Open())
            return -1;
        download->Prepare(*request);
    }
    request->SetUrl(url);
    manager->AddTask(std::move(request));
    {
        std::unique_lock guard(lock);
        ended.wait(guard, [&] { return status != 0; });
    }
    // The digest is finished on the engine's thread when the download has ended.
    melcoralib::core::Md5::Digest computed{};
    uint64_t hashed = 0;
    const bool hashedWhole =
        !download || (download->Finish(computed, hashed) && hashed == static_cast<uint64_t>(bytes));
    const double elapsed = bench::Seconds() - start;
    std::error_code error;
    const bool whole = std::filesystem::file_size(target, error) == static_cast<uintmax_t>(bytes);
    if (download && updaterlib::Md5ToText(std::vector<uint8_t>(computed.begin(), computed.end())) != digest) {
        std::fprintf(stderr, "download: the MD5 computed while downloading is not the file's\n");
        return -1;
    }
    return status == 200 && whole && hashedWhole ? elapsed : -1;
}

// Removes a download's file and what a package file's download keeps beside it.
void RemoveTarget(const std::string& target)
{
    std::remove(target.c_str());
    std::remove(updaterlib::PartialDownload::ValidatorPath(target).c_str());
}

// Alternates `ours` with curl -o; their times, or nothing when one failed.
std::optional<std::pair<std::vector<double>, std::vector<double>>>
AgainstCurl(int runs, const std::string& url, const std::string& target, const std::function<double()>& ours)
{
    std::vector<double> ourTimes;
    std::vector<double> curlTimes;
    for (int run = 0; run < runs; ++run) {
        bench::Settle();
        const double time = ours();
        RemoveTarget(target);
        bench::Settle();
        const double curlTime = bench::TimeCommand("curl -s -o '" + target + "' '" + url + "'");
        RemoveTarget(target);
        if (time < 0 || curlTime < 0) {
            std::fprintf(stderr, "download: a download failed (ours %g s, curl %g s)\n", time, curlTime);
            return std::nullopt;
        }
        ourTimes.push_back(time);
        curlTimes.push_back(curlTime);
    }
    return std::make_pair(ourTimes, curlTimes);
}

std::vector<bench::Figure> Download(const bench::Options& options)
{
    const long long bytes = options.Size(1LL << 30);
    const std::string source = bench::EnsureDataFile(options, "download-source.bin", bytes);
    const std::string target = options.workDir + "/download-target.bin";
    const std::string label = "download " + bench::SizeText(bytes);
    const std::string digest = bench::Md5Sum(source);
    FileServer server(source, bytes);
    const int runs = std::max(options.runs, 2);

    // The first download also sets up libcurl and its TLS library once; the
    // later ones show whether memory grows with the body.
    const long long memoryAtStart = bench::PeakResidentBytes();
    long long memoryAfterFirst = 0;
    int plainRuns = 0;
    const auto plain = AgainstCurl(runs, server.Url(), target, [&] {
        const double time = DownloadWithTransport(server.Url(), target, bytes);
        if (plainRuns++ == 0)
            memoryAfterFirst = bench::PeakResidentBytes();
        return time;
    });
    const long long memoryAfterPlain = bench::PeakResidentBytes();
    // The package file's download adds the blocks its MD5 thread works on.
    const auto hashed = AgainstCurl(runs, server.Url(), target, [&] {
        return DownloadWithTransport(server.Url(), target, bytes, digest);
    });
    if (!plain || !hashed || digest.empty())
        return {};

    const double mebibyte = 1024.0 * 1024.0;
    const double megabytes = static_cast<double>(bytes) / mebibyte;
    const auto rate = [&](const std::vector<double>& times) { return megabytes / bench::Median(times); };
    const double ourRate = rate(plain->first);
    const double curlRate = rate(plain->second);
    const double hashingRate = rate(hashed->first);
    const double hashingCurlRate = rate(hashed->second);
    const double firstGrowth = static_cast<double>(memoryAfterFirst - memoryAtStart) / mebibyte;
    const double laterGrowth = static_cast<double>(memoryAfterPlain - memoryAfterFirst) / mebibyte;
    const double hashingGrowth =
        static_cast<double>(bench::PeakResidentBytes() - memoryAfterPlain) / mebibyte;
    return {
        {label + " from loopback: throughput", ourRate, "MiB/s", "curl -o", curlRate, ourRate / curlRate,
         "≥ 0.9"},
        {label + " as a package file, MD5 while downloading: throughput", hashingRate, "MiB/s", "curl -o",
         hashingCurlRate, hashingRate / hashingCurlRate, "≥ 0.9"},
        {label + ": memory growth, first download", firstGrowth, "MiB", "", 0, 0, "≤ 8"},
        {label + ": memory growth, later downloads", laterGrowth, "MiB", "", 0, 0, "≤ 1"},
        {label + " as a package file: memory growth", hashingGrowth, "MiB", "", 0, 0, "≤ 10"},
    };
}

QND_BENCHMARK("download", Download);

} // namespace
