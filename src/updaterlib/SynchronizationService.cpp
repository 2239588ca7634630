#include "updaterlib/SynchronizationService.h"

#include "libs/common/debug/Log.h"
#include "libs/common/file/File.h"
#include "libs/common/file/FileStreamSolid.h"
#include "libs/common/file/FileSystem.h"
#include "libs/common/file/Path.h"
#include "libs/common/network/http/HttpBodyListener.h"
#include "libs/common/network/http/HttpDownloadManager.h"
#include "libs/common/network/http/HttpEvent.h"
#include "libs/common/network/http/HttpRequest.h"
#include "libs/common/setting/ISetting.h"
#include "platform/LastError.h"
#include "updaterlib/EngineRecords.h"
#include "updaterlib/LocalizationConfig.h"
#include "updaterlib/PackageParser.h"
#include "updaterlib/UpdateServerAddress.h"
#include "updaterlib/UpdaterEvents.h"
#include "updaterlib/UpdaterService.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <istream>
#include <optional>

QND_DEFINE_LOG_CHANNEL(SynchronizationService)

namespace updaterlib {

using common::debug::LogError;
using common::debug::LogWarning;
using common::network::http::HttpBodyAction;
using common::network::http::HttpBodyStart;
using common::network::http::HttpEvent;
using common::network::http::HttpRequest;

namespace {

constexpr uint64_t kStepTotal = 100;

// A positive decimal byte count; none for anything else.
std::optional<uint64_t> ByteCount(const std::string& text)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value == 0)
        return std::nullopt;
    return value;
}

} // namespace

// Counts the catalogue's bytes as they arrive and fails the output once they
// pass the limit: the transport ends the transfer at its next block, so that
// neither the disk nor the parse sees more than the limit.
//
// Threads: OnBodyStart and OnBodyData on the transport thread; Exceeded on any.
class SynchronizationService::SizeGuard : public common::network::http::HttpBodyListener
{
public:
    SizeGuard(const std::shared_ptr<std::iostream>& output, uint64_t limit) : m_output(output), m_limit(limit)
    {}

    HttpBodyAction OnBodyStart(const HttpBodyStart&) override { return HttpBodyAction::Write; }
    void OnBodyData(const char*, size_t size) override
    {
        m_received += size;
        if (m_received <= m_limit || m_exceeded)
            return;
        m_exceeded = true;
        if (const auto output = m_output.lock())
            output->setstate(std::ios::badbit);
    }
    bool Exceeded() const { return m_exceeded.load(); }

private:
    const std::weak_ptr<std::iostream> m_output; // the request's; it closes the file
    const uint64_t m_limit;
    uint64_t m_received = 0;
    std::atomic<bool> m_exceeded{false};
};

SynchronizationService::SynchronizationService(
    std::string brand, common::setting::ISetting* settings, std::string cacheFile,
    std::shared_ptr<common::network::http::HttpDownloadManager> downloadManager, UpdaterService* service,
    std::string platform, std::string appVersion, std::string installerPlatform, std::string installerVersion)
    : m_brand(std::move(brand)), m_platform(std::move(platform)), m_appVersion(std::move(appVersion)),
      m_installerPlatform(std::move(installerPlatform)), m_installerVersion(std::move(installerVersion)),
      m_cacheFile(std::move(cacheFile)), m_downloadManager(std::move(downloadManager)), m_service(service),
      m_serverUrl(kDefaultUpdateServerUrl), m_settings(settings),
      m_relay(DownloadRelay::For(m_downloadManager))
{
    if (m_settings) {
        m_serverUrl = m_settings->GetString("Updater", "PackagesUrl", kDefaultUpdateServerUrl).text;
        const common::setting::SettingText limit = m_settings->GetString("Updater", "MaxCatalogueBytes", "");
        if (const std::optional<uint64_t> bytes = ByteCount(limit.text))
            m_maxCatalogueBytes = *bytes;
        else if (limit.found)
            QND_LOG(SynchronizationService, LogWarning,
                    "MaxCatalogueBytes '%s' is not a positive byte count; the limit stays %llu bytes.",
                    limit.text, static_cast<unsigned long long>(m_maxCatalogueBytes));
    }
}

SynchronizationService::~SynchronizationService()
{
    // The route names the service thread, which may be gone once we are.
    if (m_relay && m_queuedTask != 0)
        m_relay->Forget(m_queuedTask);
}

void SynchronizationService::Synchronize(uint64_t sequence)
{
    {
        std::lock_guard lock(m_taskLock);
        m_sequence = sequence;
        m_taskId = -1;
    }
    m_cancelled = false;
    m_stopWork = false;
    // Checked only now: a cancellation from here on finds this
    // synchronisation's request, or leaves its flag for the check below.
    if (m_service && !m_service->_IsSynchronizationOpen(sequence))
        return;
    const UpdaterResult result = DownloadAvailablePackages();
    if (result != UpdaterResult::Ok) {
        _Fail(sequence, result);
        return;
    }
    // A cancellation that came while the request was being queued may have
    // missed it in the manager.
    if (m_cancelled)
        m_downloadManager->RemoveTask(m_queuedTask);
}

UpdaterResult SynchronizationService::DownloadAvailablePackages()
{
    _PostStep("preparing for download", 0);
    if (!m_downloadManager) {
        QND_LOG(SynchronizationService, LogError, "Download Manager does not exists.");
        return UpdaterResult::NoDownloadManager;
    }
    const std::string directory = common::file::PathDirectory(m_cacheFile);
    if (directory.empty()) {
        QND_LOG(SynchronizationService, LogError, "Cache file '%s' is root.", m_cacheFile);
        return UpdaterResult::CacheFileIsRoot;
    }
    if (!common::file::DirectoryExists(directory) && !common::file::CreateDirectories(directory)) {
        QND_LOG(SynchronizationService, LogError, "Unable to create cache dir '%s'.", directory);
        return UpdaterResult::CacheDirFailed;
    }
    if (common::file::FileExists(m_cacheFile) && !common::file::DeleteFile(m_cacheFile)) {
        QND_LOG(SynchronizationService, LogError, "Failed to delete old file '%s'.", m_cacheFile);
        return UpdaterResult::OldCacheFileFailed;
    }
    // An output that does not open is reported by the transport (451).
    m_cacheWriter = std::make_shared<common::file::File>(m_cacheFile);
    m_cacheWriter->Open(common::file::File::kWrite);
    auto output = std::make_shared<common::file::FileStreamSolid>(m_cacheWriter);
    std::unique_ptr<HttpRequest> request = m_downloadManager->CreateRequest(output);
    if (!request)
        return UpdaterResult::RequestRefused;
    m_sizeGuard = std::make_shared<SizeGuard>(output, m_maxCatalogueBytes);
    request->SetBodyListener(m_sizeGuard);
    request->SetUrl(m_serverUrl);
    // Some servers answer a missing catalogue with an error page and status
    // 200; package files need no such guess, their checksum guards them.
    request->SetErrorPageCheck(true);
    const LocalizationConfig* localization = m_service ? m_service->GetLocalizationConfig() : nullptr;
    const std::string language = localization ? std::string(localization->GetLanguageCode()) : std::string();
    request->AddParameter("platform", m_platform);
    request->AddParameter("appversion", m_appVersion);
    request->AddParameter("installer", m_installerVersion);
    request->AddParameter("installer_platform", m_installerPlatform);
    request->AddParameter("brand", m_brand);
    request->AddParameter("lang", language);

    const uint64_t taskId = request->GetTaskId();
    // Without a service there is no thread to report on, and nobody to tell.
    if (m_relay && m_service) {
        if (m_queuedTask != 0)
            m_relay->Forget(m_queuedTask);
        m_relay->Forward(taskId, *m_service, *this);
    }
    m_queuedTask = taskId;
    {
        // Known before the request runs: it may end before AddTask returns.
        std::lock_guard lock(m_taskLock);
        m_taskId = static_cast<int64_t>(taskId);
    }
    _PostStep("downloading available packages info", 25);
    if (m_downloadManager->AddTask(std::move(request)) == 0 || static_cast<int64_t>(taskId) <= 0) {
        std::lock_guard lock(m_taskLock);
        m_taskId = -1;
        return UpdaterResult::RequestRefused;
    }
    return UpdaterResult::Ok;
}

void SynchronizationService::OnHttpEvent(const HttpEvent& event)
{
    // A request ends once, whether it is still wanted or not.
    if (m_relay)
        m_relay->Forget(event.taskId);
    uint64_t sequence = 0;
    {
        std::lock_guard lock(m_taskLock);
        if (m_taskId <= 0 || static_cast<uint64_t>(m_taskId) != event.taskId)
            return;
        m_taskId = -1;
        sequence = m_sequence;
    }
    // A cancelled synchronisation was reported by the cancellation.
    if (m_cancelled)
        return;
    if (m_service && !m_service->_ClaimSynchronization(sequence))
        return;
    // The transport closed the output before it reported.
    const uint32_t writeError = m_cacheWriter ? m_cacheWriter->LastError() : 0;
    m_cacheWriter.reset();
    const bool tooLarge = m_sizeGuard && m_sizeGuard->Exceeded();
    m_sizeGuard.reset();
    if (tooLarge) {
        // What came of it is of no use, and may be far larger than a catalogue.
        common::file::DeleteFile(m_cacheFile);
        QND_LOG(SynchronizationService, LogError,
                "Refused catalogue: it is larger than %llu bytes (MaxCatalogueBytes in section Updater).",
                static_cast<unsigned long long>(m_maxCatalogueBytes));
        OnSynchronizationDone(UpdaterResult::CatalogueTooLarge, {});
        return;
    }
    if (writeError != 0 && event.status != HttpEvent::kCancelled) {
        // The answer came but could not be kept: the working folder is at fault, not the server.
        ResultDetail detail;
        detail.path = m_cacheFile;
        detail.systemError = static_cast<int32_t>(writeError);
        QND_LOG(SynchronizationService, LogError, "Failed to write the catalogue to '%s' (error %u).",
                m_cacheFile, writeError);
        OnSynchronizationDone(writeError == platform::kErrorDiskFull ? UpdaterResult::NoSpace
                                                                     : UpdaterResult::Io,
                              {}, 0, detail);
        return;
    }
    if (event.status < 200 || event.status > 299) {
        OnSynchronizationDone(UpdaterResult::DownloadFailed, StatusMessage(event.status), event.status);
        return;
    }
    _PostStep("parsing packages info", 50);
    PackageParser parser;
    parser.SetStopCheck([this] { return m_stopWork.load(); });
    std::error_code unknown;
    if (const std::uintmax_t size = std::filesystem::file_size(m_cacheFile, unknown); !unknown)
        parser.ReserveFor(size);
    if (!parser.ParseFile(m_cacheFile)) {
        OnSynchronizationDone(parser.Stopped() ? UpdaterResult::Cancelled : UpdaterResult::ParseFailed, {});
        return;
    }
    if (!parser.ErrorMessage().empty()) {
        OnSynchronizationDone(UpdaterResult::ServerError, parser.ErrorMessage());
        return;
    }
    if (!m_service) {
        QND_LOG(SynchronizationService, LogError, "Updater service does not exists.");
        return;
    }
    m_service->MergeCatalogue(parser.TakePackages(), parser.TakeGroups(), parser.Refused());
}

void SynchronizationService::OnSynchronizationDone(UpdaterResult code, const std::string& message,
                                                   int32_t httpStatus, const ResultDetail& detail)
{
    if (!m_service) {
        QND_LOG(SynchronizationService, LogError, "Updater service does not exists.");
        return;
    }
    m_service->_FinishSync(code, message, httpStatus, detail);
}

void SynchronizationService::Cancel()
{
    m_cancelled = true;
    int64_t running = -1;
    {
        std::lock_guard lock(m_taskLock);
        std::swap(running, m_taskId);
    }
    if (running > 0 && m_downloadManager)
        m_downloadManager->RemoveTask(static_cast<uint64_t>(running));
}

std::string SynchronizationService::StatusMessage(int status)
{
    if (status <= 0)
        return "Connection to the internet is not established. Please check your internet connection.";
    const std::string code = "(Error code [" + std::to_string(ValueOf(UpdaterResult::DownloadFailed)) + "-"
                             + std::to_string(status) + "]).";
    if (HttpEvent::IsUnreachable(status))
        return "The update server cannot be reached. Please check your internet connection. " + code;
    if (HttpEvent::IsStalled(status))
        return "The update server stopped sending data. Please try again later. " + code;
    return code + " Please contact technical support.";
}

void SynchronizationService::_Fail(uint64_t sequence, UpdaterResult code)
{
    if (m_service && !m_service->_ClaimSynchronization(sequence))
        return;
    OnSynchronizationDone(code, {});
}

void SynchronizationService::_PostStep(const char* text, uint64_t done)
{
    if (m_service)
        m_service->PostSuppressibleProgress(ProgressEvent(kProgressSync, done, kStepTotal, text));
}

} // namespace updaterlib
