// Runs the updater engine on a data folder against an update server, for the
// tests that kill it at a chosen moment and start it again.
//
//   updater-driver DATA_ROOT SERVER_URL [--stop-at KIND[:TEXT]] STEP...
//   STEP: "sync", "prepare:NAME,NAME,..." (their installs) or "process"
//
// Every line is flushed as it is written: "state S P", "done KIND CODE", and
// "stopped KIND" when the first progress event of kind KIND (and text TEXT,
// when given: the file of a download or check) arrives; the
// thread that delivers it then stays there, so the engine stands still at
// that moment until the process is killed. "end" after the last step.
// The exit code is 0 when every step succeeded, 1 otherwise, 2 for a usage error.
//
// Threads: main runs the steps and waits; the listeners run on the engine's
// threads and only print and signal.

#include "libs/common/eventloop/Notifier.h"
#include "libs/common/network/http/HttpDownloadManager.h"
#include "libs/common/network/http/HttpFactoryWizard.h"
#include "libs/common/thread/ThreadManager.h"
#include "support/engine/UpdaterTestSupport.h"
#include "updaterlib/EngineRecords.h"
#include "updaterlib/UpdaterEvents.h"
#include "updaterlib/UpdaterService.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace updaterlib;

// What the listeners tell the main thread; `lock` guards the fields.
struct Outcomes
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<TaskKind, UpdaterResult>> results; // of each task done
    UpdaterState state = UpdaterState::Constructed;
    bool stateSeen = false;
};

void Print(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);)
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs("usage: updater-driver DATA_ROOT SERVER_URL [--stop-at KIND[:TEXT]] STEP...\n", stderr);
        return 2;
    }
    const std::string dataRoot = argv[1];
    const std::string serverUrl = argv[2];
    int first = 3;
    int stopKind = -1;
    std::string stopText;
    if (std::string(argv[3]) == "--stop-at" && argc > 4) {
        const std::string stop = argv[4];
        stopKind = std::atoi(stop.c_str());
        if (const size_t colon = stop.find(':'); colon != std::string::npos)
            stopText = stop.substr(colon + 1);
        first = 5;
    }

    common::thread::ThreadManager pool;
    testsupport::MemorySettings settings(dataRoot);
    settings.SetString("Updater", "PackagesUrl", serverUrl);
    updatertest::FixedLanguage language("english");
    auto manager = common::network::http::HttpDownloadManager::Create();
    manager->SetFactory(std::make_unique<common::network::http::HttpFactoryWizard>());
    UpdaterService service(&settings, dataRoot, "WinCE", manager, "linux", "1.2.3", &language);

    Outcomes outcomes;
    common::eventloop::Connect(service.taskDone, [&outcomes](TaskDoneEvent& done) {
        Print("done " + std::to_string(ValueOf(done.kind)) + " " + std::to_string(ValueOf(done.code)));
        std::lock_guard lock(outcomes.lock);
        outcomes.results.emplace_back(done.kind, done.code);
        outcomes.changed.notify_all();
    });
    common::eventloop::Connect(service.stateChanged, [&outcomes](StateChangedEvent& change) {
        Print("state " + std::to_string(ValueOf(change.state)) + " "
              + std::to_string(ValueOf(change.previous)));
        std::lock_guard lock(outcomes.lock);
        outcomes.state = change.state;
        outcomes.stateSeen = true;
        outcomes.changed.notify_all();
    });
    common::eventloop::Connect(service.progress, [stopKind, stopText](ProgressEvent& progress) {
        if (static_cast<int>(progress.kind) != stopKind || (!stopText.empty() && progress.text != stopText))
            return;
        Print("stopped " + std::to_string(stopKind));
        // The engine stands still here until the process is killed.
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    });

    if (!service.CreateThread())
        return 1;
    const auto patience = std::chrono::seconds(60);
    {
        std::unique_lock lock(outcomes.lock);
        if (!outcomes.changed.wait_for(lock, patience, [&] { return outcomes.stateSeen; })
            || outcomes.state != UpdaterState::Idle)
            return 1;
    }

    bool succeeded = true;
    for (int i = first; i < argc; ++i) {
        const std::string step = argv[i];
        size_t before = 0;
        {
            std::lock_guard lock(outcomes.lock);
            before = outcomes.results.size();
        }
        if (step == "sync") {
            service.Synchronize();
        } else if (step == "process") {
            service.StartProcessing();
        } else if (step.rfind("prepare:", 0) == 0) {
            std::vector<PackageRequest> requests;
            for (const std::string& name : Split(step.substr(8), ',')) {
                const updatertest::Rows rows = updatertest::Query(
                    dataRoot + "/packages", "SELECT id FROM qnd_packages WHERE name='" + name + "'");
                if (rows.size() != 1)
                    return 1;
                requests.push_back({std::stoi(rows[0][0]), PackageOrder::Install});
            }
            service.PreparePackages(requests);
        } else {
            std::fputs(("unknown step " + step + "\n").c_str(), stderr);
            return 2;
        }
        std::unique_lock lock(outcomes.lock);
        if (!outcomes.changed.wait_for(lock, patience, [&] { return outcomes.results.size() > before; }))
            return 1;
        succeeded = succeeded && outcomes.results[before].second == UpdaterResult::Ok;
    }
    Print("end");
    service.HardStop();
    return succeeded ? 0 : 1;
}
