// A whole install of a package with one 1 GiB file through the updater
// service, as the install page runs it for a memory card: synchronise with
// the update server (quendel-server on loopback, in its own process),
// prepare (download into the working folder and MD5 check), process (install
// onto the card folder), then copy the package database to the card. Against
// `curl -o`, `md5sum` and `cp` one after another on the same file from the
// same server, alternating; and the resident memory while ours runs.

#include "Bench.h"
#include "libs/common/eventloop/Notifier.h"
#include "libs/common/network/http/HttpDownloadManager.h"
#include "libs/common/setting/Ini.h"
#include "libs/common/setting/Settings.h"
#include "libs/common/thread/ThreadManager.h"
#include "platform/LastError.h"
#include "platform/Paths.h"
#include "platform/Utf.h"
#include "tools/quendel_wizard/http/HttpFactoryWizard.h"
#include "tools/quendel_wizard/targets/InstCommon.h"
#include "updaterlib/GroupModel.h"
#include "updaterlib/LocalPackageFileTask.h"
#include "updaterlib/PackageModel.h"
#include "updaterlib/PackageTransactionFactory.h"
#include "updaterlib/UpdaterEvents.h"
#include "updaterlib/UpdaterService.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace updaterlib;

constexpr auto kPatience = std::chrono::minutes(10);
constexpr const char* kFileName = "big.bin";
constexpr const char* kFolder = "maps";

// A card's file task for the benchmark: the verified download takes its own
// name in the working folder, as in place, and is then copied below the card
// folder with the installer's block copy, as a memory-card install does.
class CardFileTask : public LocalPackageFileTask
{
public:
    CardFileTask(PackageTask& task, const PackageFile& file, std::string card)
        : LocalPackageFileTask(task, file), m_card(std::move(card))
    {}

protected:
    TaskError InstallImpl() override
    {
        const TaskError moved = LocalPackageFileTask::InstallImpl();
        if (moved.IsError())
            return moved;
        const std::string destination = m_card + "/" + File().targetDir + "/" + File().path;
        if (!InstCommon::CopyFileW(platform::Utf8ToUtf16(FinalPath()), platform::Utf8ToUtf16(destination),
                                   nullptr, nullptr))
            return TaskError::Make(kCategoryFileSystem,
                                   static_cast<int32_t>(platform::LastError(destination)));
        return TaskError();
    }

private:
    const std::string m_card;
};

class CardFactory : public PackageTransactionFactory
{
public:
    explicit CardFactory(std::string card) : m_card(std::move(card)) {}

protected:
    std::unique_ptr<PackageFileTask> _CreatePackageFileTask(PackageTask& task,
                                                            const PackageFile& file) override
    {
        return std::make_unique<CardFileTask>(task, file, m_card);
    }

private:
    const std::string m_card;
};

// quendel-server serving a folder, in a process of its own so that neither
// its memory nor its buffers count as ours.
class ServerProcess
{
public:
    explicit ServerProcess(const std::string& site)
    {
        const std::string program = platform::ProgramFolder() + "quendel-server";
        const std::string log = site + "/../install-server.log";
        std::remove(log.c_str());
        const std::string command =
            "'" + program + "' serve '" + site + "' --port 0 > '" + log + "' 2>&1 & echo $!";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char line[64] = {};
            if (std::fgets(line, sizeof line, pipe))
                m_pid = std::atoi(line);
            pclose(pipe);
        }
        const std::string marker = "Listening on ";
        for (int wait = 0; m_pid > 0 && wait < 500 && m_url.empty(); ++wait) {
            std::ifstream in(log);
            std::string text;
            while (std::getline(in, text)) {
                const size_t at = text.find(marker);
                if (at != std::string::npos)
                    m_url = text.substr(at + marker.size());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~ServerProcess()
    {
        if (m_pid > 0)
            kill(m_pid, SIGTERM);
    }
    // "http://127.0.0.1:PORT/", or empty when the server did not start.
    const std::string& Url() const { return m_url; }

private:
    int m_pid = 0;
    std::string m_url;
};

// The service's results and first state, from whichever thread reports them.
class ServiceResults
{
public:
    explicit ServiceResults(UpdaterService& service)
    {
        Connect(service.taskDone, [this](common::eventloop::Event& event) {
            const auto& done = static_cast<TaskDoneEvent&>(event);
            std::lock_guard guard(m_lock);
            m_done.push_back({done.kind, done.code});
            m_changed.notify_all();
        });
        Connect(service.stateChanged, [this](common::eventloop::Event& event) {
            std::lock_guard guard(m_lock);
            m_states.push_back(static_cast<StateChangedEvent&>(event).state);
            m_changed.notify_all();
        });
    }
    bool WaitIdle()
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, kPatience, [this] { return !m_states.empty(); })
               && m_states.front() == kStateIdle;
    }
    // Waits for the next result; true when it is of `kind` and succeeded.
    bool WaitSuccess(int32_t kind)
    {
        std::unique_lock guard(m_lock);
        const size_t next = m_seen++;
        if (!m_changed.wait_for(guard, kPatience, [&] { return m_done.size() > next; })) {
            std::fprintf(stderr, "full-install: no result of kind %d\n", kind);
            return false;
        }
        if (m_done[next].first != kind || m_done[next].second != 0) {
            std::fprintf(stderr, "full-install: result kind %d code %d, expected kind %d code 0\n",
                         m_done[next].first, m_done[next].second, kind);
            return false;
        }
        return true;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<int32_t, int32_t>> m_done;
    std::vector<int32_t> m_states;
    size_t m_seen = 0;
};

// The first package of the first group, as the install page's grid finds it.
int FirstPackageId(UpdaterService& service)
{
    const auto groups = service.CreateGroupModel(-1, UpdaterService::kVariantInstall);
    if (groups->GetRowCount() == 0)
        return -1;
    const auto packages = service.CreatePackageModel(groups->GetIntValue(0, GroupModel::kGroupId),
                                                     UpdaterService::kVariantInstall);
    return packages->GetRowCount() > 0 ? packages->GetIntValue(0, PackageModel::kId) : -1;
}

// One install into `folder` (a working folder and a card folder below it);
// its wall time in seconds, or a negative value when any step failed.
double InstallWithService(const std::string& folder, const std::string& serverUrl, long long bytes)
{
    const std::string working = folder + "/wizard";
    const std::string card = folder + "/card";
    std::filesystem::create_directories(working);
    std::filesystem::create_directories(card);
    common::setting::Settings settings(working, working, working, working, [&](common::setting::Ini& ini) {
        ini.SetValue("Updater", "PackagesUrl", serverUrl);
    });

    const double start = bench::Seconds();
    auto downloads = common::network::http::HttpDownloadManager::Create();
    downloads->SetFactory(std::make_unique<wizard::HttpFactoryWizard>());
    UpdaterService service(&settings, working, "WinCE", downloads, "linux", "1.0.0.0", nullptr);
    service.SetFactory(std::make_shared<CardFactory>(card));
    ServiceResults results(service);
    if (!service.CreateThread() || !results.WaitIdle()) {
        std::fprintf(stderr, "full-install: the service did not start\n");
        return -1;
    }
    service.Synchronize();
    if (!results.WaitSuccess(kTaskSynchronization))
        return -1;
    const int id = FirstPackageId(service);
    service.PreparePackages({{id, PackageOrderInstall}});
    if (id < 0 || !results.WaitSuccess(kTaskPreparation))
        return -1;
    service.StartProcessing();
    if (!results.WaitSuccess(kTaskProcessing))
        return -1;
    if (!InstCommon::CopyFileW(platform::Utf8ToUtf16(working + "/packages"),
                               platform::Utf8ToUtf16(card + "/packages"), nullptr, nullptr))
        return -1;
    const double elapsed = bench::Seconds() - start;

    std::error_code ec;
    const std::string installed = card + "/" + kFolder + "/" + kFileName;
    if (std::filesystem::file_size(installed, ec) != static_cast<uintmax_t>(bytes)) {
        std::fprintf(stderr, "full-install: %s is not on the card\n", installed.c_str());
        return -1;
    }
    return elapsed;
}

std::string Md5Sum(const std::string& path)
{
    std::string digest;
    if (FILE* pipe = popen(("md5sum '" + path + "'").c_str(), "r")) {
        char line[512] = {};
        if (std::fgets(line, sizeof line, pipe) && std::strlen(line) >= 32)
            digest.assign(line, 32);
        pclose(pipe);
    }
    return digest;
}

void WriteCatalogue(const std::string& path, const std::string& serverUrl, long long bytes,
                    const std::string& digest)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<updates version=\"2\">\n<packages>\n"
        << "<package name=\"bigmap\" version=\"1\" type=\"map\">\n<size>" << bytes
        << "</size>\n<display-name xml:lang=\"en\">Big map</display-name>\n<in-group>maps</in-group>\n"
        << "<file><path dstdir=\"" << kFolder << "\">" << kFileName << "</path><checksum>" << digest
        << "</checksum><url>" << serverUrl << "files/" << kFileName << "</url></file>\n"
        << "</package>\n</packages>\n<groups>\n<group name=\"maps\" "
           "type=\"map\"></group>\n</groups>\n</updates>\n";
}

std::vector<bench::Figure> FullInstall(const bench::Options& options)
{
    const long long bytes = options.Size(1LL << 30);
    const std::string label = "full install of a " + bench::SizeText(bytes) + " package";
    const std::string site = options.workDir + "/install-site";
    std::error_code ec;
    std::filesystem::create_directories(site + "/files", ec);
    const std::string source =
        bench::EnsureDataFile(options, "install-site/files/" + std::string(kFileName), bytes);
    const std::string digest = Md5Sum(source); // also brings the file into the page cache
    // The server wants a catalogue before it starts; the real one names its port.
    WriteCatalogue(site + "/updates.xml", "http://127.0.0.1/", bytes, digest);
    ServerProcess server(site);
    if (digest.empty() || server.Url().empty()) {
        std::fprintf(stderr, "full-install: no digest or no server (%s)\n", server.Url().c_str());
        return {};
    }
    WriteCatalogue(site + "/updates.xml", server.Url(), bytes, digest);

    common::thread::ThreadManager pool; // the MD5 and install jobs
    const std::string runFolder = options.workDir + "/install-run";
    const std::string fileUrl = server.Url() + "files/" + kFileName;
    const std::string reference =
        "mkdir -p '" + runFolder + "/card/" + kFolder + "' && curl -s -o '" + runFolder + "/" + kFileName
        + "' '" + fileUrl + "' && md5sum '" + runFolder + "/" + kFileName + "' > /dev/null && cp '"
        + runFolder + "/" + kFileName + "' '" + runFolder + "/card/" + kFolder + "/" + kFileName + "'";
    std::vector<double> ours;
    std::vector<double> theirs;
    long long peak = 0;
    for (int run = 0; run < options.runs; ++run) {
        std::filesystem::remove_all(runFolder, ec);
        bench::Settle();
        bench::ResidentSampler sampler;
        ours.push_back(InstallWithService(runFolder, server.Url(), bytes));
        peak = std::max(peak, sampler.Stop());
        std::filesystem::remove_all(runFolder, ec);
        bench::Settle();
        theirs.push_back(bench::TimeCommand(reference));
        if (ours.back() < 0 || theirs.back() < 0) {
            std::fprintf(stderr, "full-install: a run failed (ours %g s, reference %g s)\n", ours.back(),
                         theirs.back());
            return {};
        }
    }
    std::filesystem::remove_all(runFolder, ec);
    const double ourTime = bench::Median(ours);
    const double theirTime = bench::Median(theirs);
    return {
        {label + " (time)", ourTime, "s", "curl -o + md5sum + cp", theirTime, theirTime / ourTime, "≥ 0.85"},
        {label + ": peak resident memory", static_cast<double>(peak) / (1024.0 * 1024.0), "MiB", "", 0, 0,
         "< 64"},
    };
}

QND_BENCHMARK("full-install", FullInstall);

} // namespace
