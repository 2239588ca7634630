#pragma once

#include "libs/common/eventloop/ListenerBase.h"
#include "updaterlib/DownloadRelay.h"
#include "updaterlib/UpdaterEvents.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace common::network::http {
class HttpDownloadManager;
class HttpEvent;
class HttpProgressEvent;
} // namespace common::network::http
namespace common::setting {
class ISetting;
}

namespace common::file {
class File;
}

namespace updaterlib {

class UpdaterService;

// Fetches the package catalogue from the update server into the cache file
// "updates.xml", parses it and hands packages and groups to the updater
// service, which merges them and reports the outcome. Every synchronisation
// ends in exactly one report through the service's _FinishSync (or the
// merge); a synchronisation the service has meanwhile cancelled reports
// nothing, since the cancellation was reported already.
//
// The catalogue download's events come through the manager's DownloadRelay
// to the service thread, so the parse and the hand-over run there too.
//
// Threads: the constructor, Synchronize, DownloadAvailablePackages and
// OnHttpEvent (with the parse and the hand-over) run on the service thread;
// Cancel on any thread; the destructor once the service thread has ended.
// m_taskLock guards m_taskId and m_sequence, so that a completion always
// pairs its task with the synchronisation that queued it.
class SynchronizationService : public common::eventloop::ListenerBase, private DownloadRelay::Listener
{
public:
    // The catalogue's size limit when the settings give none ("MaxCatalogueBytes"
    // in section "Updater"): far above a real catalogue, far below what would
    // strain the memory of the parse and the merge.
    static constexpr uint64_t kDefaultMaxCatalogueBytes = uint64_t(64) << 20;

    // `service` may be null: results are then logged and dropped.
    SynchronizationService(std::string brand, common::setting::ISetting* settings, std::string cacheFile,
                           std::shared_ptr<common::network::http::HttpDownloadManager> downloadManager,
                           UpdaterService* service, std::string platform, std::string appVersion,
                           std::string installerPlatform, std::string installerVersion);
    ~SynchronizationService() override;

    // Starts synchronisation number `sequence` of the service; nothing
    // happens when the service has cancelled it already.
    void Synchronize(uint64_t sequence = 0);
    // Prepares the cache file and queues the catalogue request; 0 or the
    // result code of the failure.
    UpdaterResult DownloadAvailablePackages();
    // The completion of a catalogue request; only the running one is taken.
    void OnHttpEvent(const common::network::http::HttpEvent& event) override;
    // Passes a final result to the service, with the HTTP status behind DownloadFailed.
    void OnSynchronizationDone(UpdaterResult code, const std::string& message, int32_t httpStatus = 0,
                               const ResultDetail& detail = {});
    // The service cancels: later completions are dropped and the request
    // is removed from the manager.
    void Cancel();
    // The service cancels after the outcome was claimed: the parse and the
    // merge stop at their next element or package, and report 22 themselves.
    void StopWork() { m_stopWork = true; }
    bool WorkStopped() const { return m_stopWork.load(); }

    const std::string& ServerUrl() const { return m_serverUrl; }
    const std::string& CacheFile() const { return m_cacheFile; }
    bool IsCancelled() const { return m_cancelled.load(); }

    // The message of DownloadFailed for an HTTP status (0 or below: no connection;
    // its own for a server not reached and for one that stopped sending).
    static std::string StatusMessage(int status);

private:
    class SizeGuard;

    // Reports an early failure of synchronisation `sequence`, if it is still open.
    void _Fail(uint64_t sequence, UpdaterResult code);
    void _PostStep(const char* text, uint64_t done);
    void OnHttpProgress(const common::network::http::HttpProgressEvent&) override {}

    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_stopWork{false};
    const std::string m_brand;
    const std::string m_platform;
    const std::string m_appVersion;
    const std::string m_installerPlatform;
    const std::string m_installerVersion;
    const std::string m_cacheFile;
    const std::shared_ptr<common::network::http::HttpDownloadManager> m_downloadManager;
    UpdaterService* const m_service;
    std::string m_serverUrl;
    common::setting::ISetting* const m_settings;
    uint64_t m_maxCatalogueBytes = kDefaultMaxCatalogueBytes;
    std::shared_ptr<SizeGuard> m_sizeGuard; // the running download's (service thread)

    const std::shared_ptr<DownloadRelay> m_relay; // none without a manager
    uint64_t m_queuedTask = 0;                    // the last request queued (service thread)
    // The cache file being written (service thread), kept to tell a failed
    // write into the working folder from a server that failed.
    std::shared_ptr<common::file::File> m_cacheWriter;

    std::mutex m_taskLock;
    int64_t m_taskId = -1;   // the catalogue download, -1 when none
    uint64_t m_sequence = 0; // the service's number of the synchronisation running
};

} // namespace updaterlib
