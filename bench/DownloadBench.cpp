// Downloading a large body from a loopback server into a file: the
// installer's transport against curl -o on the same server, and its memory.

#include "Bench.h"
#include "libs/common/eventloop/Notifier.h"
#include "libs/common/file/File.h"
#include "libs/common/file/FileStreamSolid.h"
#include "libs/common/network/http/HttpDownloadManager.h"
#include "libs/common/network/http/HttpEvent.h"
#include "libs/common/network/http/HttpRequest.h"
#include "tools/quendel_wizard/http/HttpFactoryWizard.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <httplib.h>
#include <memory>
#include <mutex>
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
// or a negative value when it did not end with 200 and the whole body.
double DownloadWithTransport(const std::string& url, const std::string& target, long long bytes)
{
    auto manager = common::network::http::HttpDownloadManager::Create();
    manager->SetFactory(std::make_unique<wizard::HttpFactoryWizard>());
    std::mutex lock;
    std::condition_variable ended;
    int status = 0;
    common::eventloop::Connect(manager->finished, [&](common::eventloop::Event& event) {
        std::lock_guard guard(lock);
        status = static_cast<common::network::http::HttpEvent&>(event).status;
        ended.notify_all();
    });
    auto output = std::make_shared<common::file::FileStreamSolid>(target, common::file::File::kWrite);
    auto request = manager->CreateRequest(output);
    request->SetUrl(url);
    output.reset();
    const double start = bench::Seconds();
    manager->AddTask(std::move(request));
    std::unique_lock guard(lock);
    ended.wait(guard, [&] { return status != 0; });
    const double elapsed = bench::Seconds() - start;
    std::error_code error;
    const bool whole = std::filesystem::file_size(target, error) == static_cast<uintmax_t>(bytes);
    return status == 200 && whole ? elapsed : -1;
}

std::vector<bench::Figure> Download(const bench::Options& options)
{
    const long long bytes = options.Size(1LL << 30);
    const std::string source = bench::EnsureDataFile(options, "download-source.bin", bytes);
    const std::string target = options.workDir + "/download-target.bin";
    const std::string label = "download " + bench::SizeText(bytes);
    FileServer server(source, bytes);

    std::vector<double> ours;
    std::vector<double> reference;
    // The first download also sets up libcurl and its TLS library once; the
    // later ones show whether memory grows with the body.
    const long long memoryAtStart = bench::PeakResidentBytes();
    long long memoryAfterFirst = 0;
    for (int run = 0; run < std::max(options.runs, 2); ++run) {
        bench::Settle();
        const double time = DownloadWithTransport(server.Url(), target, bytes);
        std::remove(target.c_str());
        bench::Settle();
        if (run == 0)
            memoryAfterFirst = bench::PeakResidentBytes();
        const double curlTime = bench::TimeCommand("curl -s -o '" + target + "' '" + server.Url() + "'");
        std::remove(target.c_str());
        if (time < 0 || curlTime < 0) {
            std::fprintf(stderr, "download: a download failed (ours %g s, curl %g s)\n", time, curlTime);
            return {};
        }
        ours.push_back(time);
        reference.push_back(curlTime);
    }
    const double mebibyte = 1024.0 * 1024.0;
    const double megabytes = static_cast<double>(bytes) / mebibyte;
    const double ourRate = megabytes / bench::Median(ours);
    const double curlRate = megabytes / bench::Median(reference);
    const double firstGrowth = static_cast<double>(memoryAfterFirst - memoryAtStart) / mebibyte;
    const double laterGrowth = static_cast<double>(bench::PeakResidentBytes() - memoryAfterFirst) / mebibyte;
    return {
        {label + " from loopback: throughput", ourRate, "MiB/s", "curl -o", curlRate, ourRate / curlRate,
         "≥ 0.9"},
        {label + ": memory growth, first download", firstGrowth, "MiB", "", 0, 0, "≤ 8"},
        {label + ": memory growth, later downloads", laterGrowth, "MiB", "", 0, 0, "≤ 1"},
    };
}

QND_BENCHMARK("download", Download);

} // namespace
