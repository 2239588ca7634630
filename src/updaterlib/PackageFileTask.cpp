#include "updaterlib/PackageFileTask.h"

#include "libs/checksum/AsyncMd5.h"
#include "libs/checksum/ProgressMonitorEvent.h"
#include "libs/common/debug/Log.h"
#include "libs/common/eventloop/AsyncCall.h"
#include "libs/common/eventloop/Notifier.h"
#include "libs/common/file/File.h"
#include "libs/common/file/FileStreamSolid.h"
#include "libs/common/file/FileSystem.h"
#include "libs/common/file/Path.h"
#include "libs/common/network/http/HttpDownloadManager.h"
#include "libs/common/network/http/HttpEvent.h"
#include "libs/common/network/http/HttpProgressEvent.h"
#include "libs/common/network/http/HttpRequest.h"
#include "libs/common/thread/JobFinishedEvent.h"
#include "libs/common/thread/JobSimpleCall.h"
#include "libs/common/thread/Thread.h"
#include "libs/common/thread/ThreadManager.h"
#include "platform/LastError.h"
#include "updaterlib/PackageDatabase.h"
#include "updaterlib/PackageParser.h"
#include "updaterlib/PackageTask.h"
#include "updaterlib/PackageTransaction.h"
#include "updaterlib/PartialDownload.h"
#include "updaterlib/ServiceContext.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

QND_DEFINE_LOG_CHANNEL(PackageFileTask)

namespace updaterlib {

using namespace common::debug;
using common::network::http::HttpEvent;
using common::network::http::HttpProgressEvent;
using common::thread::JobNotifier;
using common::thread::ThreadManager;

namespace {

constexpr int kHttpPartialRangeRefused = 416;

TaskError CancelledError()
{
    return TaskError::Make(ErrorCategory::Cancelled, kCodeCancelled);
}

TaskError InternalError()
{
    return TaskError::Make(ErrorCategory::Internal, 0);
}

TaskError FileSystemError(const std::string& path)
{
    return TaskError::Make(ErrorCategory::FileSystem, static_cast<int32_t>(platform::LastError(path)));
}

// "a" joined with "b" is "a/b"; a text that already ends with "/" gets none.
std::string Join(std::string base, const std::string& part)
{
    if (!base.empty() && base.back() != '/')
        base += '/';
    return base + part;
}

// The MD5 comparison: an empty checksum accepts any file; a longer one than
// a digest cannot describe one and never matches.
bool ChecksumMatches(const std::vector<uint8_t>& expected, const unsigned char* digest)
{
    if (expected.size() > melcoralib::core::AsyncMd5::kDigestSize)
        return false;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != digest[i])
            return false;
    }
    return true;
}

std::string DigestText(const unsigned char* digest)
{
    return Md5ToText(std::vector<uint8_t>(digest, digest + melcoralib::core::AsyncMd5::kDigestSize));
}

} // namespace

// Lets an install or removal job call into its file task only while the task
// lives: the task's StopWork closes it and waits for a call under way.
struct PackageFileTask::CallGuard
{
    bool Enter()
    {
        std::lock_guard guard(lock);
        if (!open)
            return false;
        running = true;
        return true;
    }
    void Leave()
    {
        {
            std::lock_guard guard(lock);
            running = false;
        }
        idle.notify_all();
    }
    void Close()
    {
        std::unique_lock guard(lock);
        open = false;
        idle.wait(guard, [this] { return !running; });
    }

    std::mutex lock; // guards open and running
    std::condition_variable idle;
    bool open = true;
    bool running = false;
};

// The jobs keep the file task's finished notifier alive: a job left behind
// by a task that went away still posts its end into a live notifier, which
// then has nobody to deliver to.
class PackageFileTask::Md5Job : public melcoralib::core::AsyncMd5
{
public:
    Md5Job(std::string path, common::thread::Thread* dispatcher, std::shared_ptr<JobNotifier> finished)
        : AsyncMd5(std::move(path), dispatcher), m_finished(std::move(finished))
    {}
    Md5Job(std::string path, common::thread::Thread* dispatcher, std::shared_ptr<JobNotifier> finished,
           const melcoralib::core::Md5::Digest& digest, uint64_t size)
        : AsyncMd5(std::move(path), dispatcher, digest, size), m_finished(std::move(finished))
    {}

private:
    std::shared_ptr<JobNotifier> m_finished;
};

class PackageFileTask::CallJob : public common::thread::JobSimpleCall<TaskError>
{
public:
    CallJob(std::function<TaskError()> call, uint32_t kind, std::shared_ptr<JobNotifier> finished)
        : JobSimpleCall<TaskError>(std::move(call), kind), m_finished(std::move(finished))
    {}

private:
    std::shared_ptr<JobNotifier> m_finished;
};

// Takes the jobs a file task leaves behind when it goes while they run, and
// frees each when its end arrives; a job's end may already be queued. Once
// the last is gone it frees itself from a later call, outside the delivery,
// together with its share of the notifier. Should the pool's loop end first,
// the pool frees the job and the reaper is never freed (only at shutdown).
// Service thread only.
class PackageFileTask::JobReaper : public common::eventloop::ListenerBase
{
public:
    JobReaper(std::shared_ptr<JobNotifier> done, common::thread::Thread& serviceThread)
        : m_done(std::move(done)), m_thread(serviceThread)
    {
        Connect(*this, *m_done, &JobReaper::OnJobFinishedEvent);
    }

    static void Adopt(std::vector<std::unique_ptr<common::thread::IJob>> jobs,
                      std::shared_ptr<JobNotifier> done, common::thread::Thread& serviceThread)
    {
        if (jobs.empty())
            return;
        auto* reaper = new JobReaper(std::move(done), serviceThread);
        for (auto& job : jobs)
            reaper->m_jobs.push_back(job.release());
    }

private:
    void OnJobFinishedEvent(common::thread::JobFinishedEvent& event)
    {
        const auto found = std::find(m_jobs.begin(), m_jobs.end(), event.job);
        if (found == m_jobs.end())
            return;
        delete *found;
        m_jobs.erase(found);
        if (m_jobs.empty())
            common::eventloop::PostAsyncCall(m_thread, [this] { delete this; });
    }

    std::shared_ptr<JobNotifier> m_done;
    common::thread::Thread& m_thread;
    std::vector<common::thread::IJob*> m_jobs;
};

PackageFileTask::PackageFileTask(PackageTask& task, const PackageFile& file)
    : m_file(file), m_jobDone(std::make_shared<common::thread::JobNotifier>(&task.Service().ServiceThread())),
      m_callGuard(std::make_shared<CallGuard>()), m_task(task),
      m_relay(DownloadRelay::For(task.Service().DownloadManager())),
      m_filesRoot(Join(task.Service().DataRoot(), kFilesFolder)),
      m_safePath(PackageParser::IsSafeFileRecord(file))
{
    Connect(*this, *m_jobDone, &PackageFileTask::OnJobFinishedEvent);
    if (!m_safePath) {
        QND_LOG(PackageFileTask, LogError, "File '%s' in folder '%s' leaves the data root; it is refused.",
                file.path, file.targetDir);
        return;
    }
    // What an earlier run downloaded for an install is not fetched again:
    // the check decides whether it can be used.
    if (task.GetPackage().operation == PackageOrder::Install
        && (file.mode == FileMode::Downloaded || file.mode == FileMode::Verified)
        && common::file::FileExists(DownloadPath()))
        m_state = FileTaskDownloaded;
}

PackageFileTask::~PackageFileTask()
{
    StopWork();
}

void PackageFileTask::StopWork()
{
    m_callGuard->Close();
    _ForgetDownload();
    // A job still held has not reported its end: it may be running on a
    // pool thread, so it cannot be destroyed here. It is told to stop and
    // handed to a reaper that frees it when its end arrives.
    ThreadManager* threads = ThreadManager::Instance();
    if (m_md5Job && threads)
        threads->CancelJob(m_md5Job.get(), kMd5JobKind);
    if (m_installJob && threads)
        threads->CancelJob(m_installJob.get(), kInstallJobKind);
    if (m_removeJob && threads)
        threads->CancelJob(m_removeJob.get(), kRemoveJobKind);
    std::vector<std::unique_ptr<common::thread::IJob>> running;
    if (m_md5Job)
        running.push_back(std::move(m_md5Job));
    if (m_installJob)
        running.push_back(std::move(m_installJob));
    if (m_removeJob)
        running.push_back(std::move(m_removeJob));
    JobReaper::Adopt(std::move(running), m_jobDone, m_task.Service().ServiceThread());
}

void PackageFileTask::_ForgetDownload()
{
    if (m_downloadId == kNoDownload)
        return;
    if (m_relay)
        m_relay->Forget(m_downloadId);
    if (const auto manager = Service().DownloadManager(); manager && m_state == FileTaskDownloading)
        manager->RemoveTask(m_downloadId);
    m_downloadId = kNoDownload;
}

PackageTransaction& PackageFileTask::Transaction() const
{
    return m_task.Transaction();
}

ServiceContext& PackageFileTask::Service() const
{
    return m_task.Service();
}

const std::string& PackageFileTask::DataRoot() const
{
    return m_filesRoot;
}

std::string PackageFileTask::_Path(bool tilde) const
{
    if (!m_safePath)
        return {};
    const std::string& root = DataRoot();
    std::string path = Join(m_file.targetDir.empty() ? root : Join(root, m_file.targetDir), m_file.path);
    if (tilde)
        path += '~';
    return path;
}

uint64_t PackageFileTask::LocalSize(const std::string& path)
{
    if (path.empty())
        return 0;
    common::file::File file(path);
    file.SetLogErrors(false);
    if (!file.Open(common::file::File::kRead))
        return 0;
    const int64_t size = file.Size();
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

std::string PackageFileTask::FinalPath() const
{
    return _Path(false);
}

std::string PackageFileTask::DownloadPath() const
{
    return _Path(true);
}

std::string PackageFileTask::WorkingPath() const
{
    return _Path(m_file.mode != FileMode::Installed);
}

void PackageFileTask::Reset()
{
    m_cancelled.store(false, std::memory_order_release);
    m_retries = 0;
}

bool PackageFileTask::SetMode(FileMode mode)
{
    const std::shared_ptr<PackageDatabase> database = Service().Database();
    const DbResult result = database ? database->SetFileMode(m_file.id, mode) : DbResult::NotOpen;
    m_file.mode = mode;
    if (result == DbResult::Ok)
        return true;
    _Fail(TaskError::Make(ErrorCategory::Database, static_cast<int32_t>(result)), false);
    return false;
}

void PackageFileTask::_ReportSuccess()
{
    m_lastError = TaskError();
    m_task.OnFileTaskDone(*this, kReportDone, TaskError());
}

void PackageFileTask::_Fail(const TaskError& error, bool retryable)
{
    m_lastError = error;
    if (retryable && ++m_retries <= 1) {
        m_task.OnFileTaskDone(*this, kReportRetry, error);
        return;
    }
    m_task.OnFileTaskDone(*this, kReportFailed, error);
}

void PackageFileTask::_ReportRetry(const TaskError& error)
{
    m_lastError = error;
    ++m_retries;
    m_task.OnFileTaskDone(*this, m_retries > 1 ? kReportFailed : kReportRetry, error);
}

bool PackageFileTask::_CancelledCheck()
{
    if (!IsCancelled())
        return false;
    _Fail(CancelledError(), false);
    return true;
}

bool PackageFileTask::StartDownload()
{
    m_received = 0;
    m_download.reset();
    m_knownDigest.reset();
    if (m_file.url.empty()) {
        // Nothing could ever come: the package task must not wait for it.
        QND_LOG(PackageFileTask, LogError, "File %s has no download address.", GetTaskName());
        _Fail(InternalError(), false);
        return false;
    }
    // A download that cannot start is to be tried again, not taken for running.
    m_state = FileTaskDownloading;
    if (!m_safePath) {
        _Fail(InternalError(), false);
        return false;
    }

    // The file's own folders below the data root are made too: a package's
    // paths may name subfolders.
    const std::string path = DownloadPath();
    const std::string folder = common::file::PathDirectory(path);
    const std::string& dataDirectory = Service().DataRoot();
    if (!common::file::DirectoryExists(dataDirectory)) {
        const TaskError error = FileSystemError(dataDirectory);
        QND_LOG(PackageFileTask, LogError, "Data folder %s does not exist.", dataDirectory);
        m_state = FileTaskRetry;
        _Fail(error, true);
        return false;
    }
    if (!folder.empty() && !common::file::CreateDirectories(folder)) {
        const TaskError error = FileSystemError(folder);
        QND_LOG(PackageFileTask, LogError, "Failed to create folder %s", folder);
        m_state = FileTaskRetry;
        _Fail(error, true);
        return false;
    }

    // What a broken-off download left is continued where the server still
    // has its version; anything else starts again from nothing, so that a
    // stale longer copy never keeps its tail.
    auto download = std::make_shared<PartialDownload>(path);
    if (!download->Open()) {
        m_state = FileTaskRetry;
        _Fail(TaskError::Make(ErrorCategory::FileSystem, static_cast<int32_t>(download->LastError())), true);
        return false;
    }
    const auto manager = Service().DownloadManager();
    std::unique_ptr<common::network::http::HttpRequest> request =
        manager ? manager->CreateRequest() : nullptr;
    if (!request) {
        QND_LOG(PackageFileTask, LogError, "Failed to create the download of file %s", GetTaskName());
        m_state = FileTaskRetry;
        _Fail(TaskError::Make(ErrorCategory::Http, HttpEvent::kTransportFailed), true);
        return false;
    }
    download->Prepare(*request);
    request->SetUrl(m_file.url);
    request->get = true;
    if (!SetMode(FileMode::DownloadStarted))
        return false;

    const uint64_t taskId = request->GetTaskId();
    if (m_relay)
        m_relay->Forward(taskId, Service().ServiceThread(), *this);
    m_downloadId = taskId;
    m_download = std::move(download);
    manager->AddTask(std::move(request));
    return true;
}

void PackageFileTask::OnHttpProgress(const HttpProgressEvent& event)
{
    if (IsCancelled() || event.taskId != m_downloadId)
        return;
    m_received = event.received > 0 ? static_cast<uint64_t>(event.received) : 0;
    ProgressEvent progress(kProgressDownload, m_received, 0, m_file.path);
    progress.fileDone = m_received;
    progress.fileTotal = m_file.size;
    m_task.OnFileProgress(progress);
}

void PackageFileTask::OnHttpEvent(const HttpEvent& event)
{
    if (event.taskId != m_downloadId)
        return;
    if (m_relay)
        m_relay->Forget(m_downloadId);
    m_downloadId = kNoDownload;
    if (_CancelledCheck())
        return;

    const int status = event.status;
    const std::shared_ptr<PartialDownload> download = std::move(m_download);
    if (status >= 100 && status <= 299) {
        m_state = FileTaskDownloaded;
        // Progress reports come at most every 250 ms and none at the end: the
        // file itself tells how much arrived.
        const std::string path = WorkingPath();
        m_received = LocalSize(path);
        melcoralib::core::Md5::Digest digest;
        uint64_t hashed = 0;
        if (download && download->Finish(digest, hashed) && hashed == m_received)
            m_knownDigest = KnownDigest{digest, hashed};
        PartialDownload::Forget(path);
        QND_LOG(PackageFileTask, LogInfo, "File %s successfully downloaded with code %d", GetTaskName(),
                status);
        if (SetMode(FileMode::Downloaded))
            _ReportSuccess();
        return;
    }
    QND_LOG(PackageFileTask, LogWarning, "Download of file %s failed with code %d", GetTaskName(), status);
    if (HttpEvent::IsStalled(status))
        QND_LOG(PackageFileTask, LogWarning, "The server stopped sending data for file %s", GetTaskName());
    else if (HttpEvent::IsUnreachable(status))
        QND_LOG(PackageFileTask, LogWarning, "The server of file %s cannot be reached", GetTaskName());
    // A transport failure whose code lands among the 5xx (a reset is 507)
    // is no server error, and is tried again.
    if (status >= 500 && status <= 599 && event.extra == 0) {
        _Fail(TaskError::Make(ErrorCategory::Http, status), false);
        return;
    }
    m_state = FileTaskRetry;
    if (status == kHttpPartialRangeRefused) {
        // The server refuses to continue what is there: start again from nothing.
        const std::string path = WorkingPath();
        PartialDownload::Forget(path);
        if (common::file::FileExists(path) && !common::file::DeleteFile(path)) {
            const TaskError error = FileSystemError(path);
            QND_LOG(PackageFileTask, LogError, "Failed to delete file %s", GetTaskName());
            _Fail(error, false);
            return;
        }
    }
    // What arrived stays for the next attempt to continue.
    _Fail(TaskError::Make(ErrorCategory::Http, status), true);
}

bool PackageFileTask::StartCheck()
{
    ThreadManager* threads = ThreadManager::Instance();
    const std::string path = WorkingPath();
    if (!m_safePath) {
        _Fail(InternalError(), false);
        return false;
    }
    // A file hashed while it arrived is not read again; one from an earlier
    // run (or one that changed since) is.
    std::unique_ptr<Md5Job> job;
    if (m_knownDigest && m_knownDigest->size == LocalSize(path))
        job = std::make_unique<Md5Job>(path, &Service().ServiceThread(), m_jobDone, m_knownDigest->digest,
                                       m_knownDigest->size);
    else
        job = std::make_unique<Md5Job>(path, &Service().ServiceThread(), m_jobDone);
    Connect(*this, job->ProgressNotifier(), &PackageFileTask::_OnMd5Progress);
    if (threads && threads->RunJob(job.get(), m_jobDone.get())) {
        m_state = FileTaskChecking;
        m_md5Job = std::move(job);
        return true;
    }
    job.reset();
    _Fail(TaskError::Make(ErrorCategory::Integrity, kCodeChecksum), true);
    return false;
}

void PackageFileTask::_OnMd5Progress(melcoralib::core::ProgressMonitorEvent& event)
{
    m_checkedSize = event.done;
    ProgressEvent progress(kProgressCheck, m_checkedSize, 0, m_file.path);
    progress.fileDone = m_checkedSize;
    progress.fileTotal = m_file.size;
    m_task.OnFileProgress(progress);
}

void PackageFileTask::OnJobFinishedEvent(common::thread::JobFinishedEvent& event)
{
    const uint32_t kind = event.job ? event.job->Kind() : 0;
    if (kind == kMd5JobKind && event.job == m_md5Job.get()) {
        _OnMd5JobFinished();
    } else if (kind == kInstallJobKind && event.job == m_installJob.get()) {
        _OnCallJobFinished(std::move(m_installJob), true);
    } else if (kind == kRemoveJobKind && event.job == m_removeJob.get()) {
        _OnCallJobFinished(std::move(m_removeJob), false);
    } else {
        QND_LOG(PackageFileTask, LogError, "Handling unknown job.");
        _Fail(InternalError(), false);
    }
}

void PackageFileTask::_OnMd5JobFinished()
{
    const std::unique_ptr<Md5Job> job = std::move(m_md5Job);
    m_knownDigest.reset();
    if (_CancelledCheck())
        return;
    if (job->Error() != 0) {
        const int32_t code = static_cast<int32_t>(job->Error());
        QND_LOG(PackageFileTask, LogError, "MD5Sum of %s failed with error: %d", GetTaskName(), code);
        m_state = FileTaskRetry;
        // The check is tried again at once, without a new download.
        _ReportRetry(TaskError::Make(ErrorCategory::FileSystem, code));
        return;
    }
    if (!ChecksumMatches(m_file.md5, job->Digest())) {
        QND_LOG(PackageFileTask, LogWarning,
                "Failed MD5 check of file %s: downloaded file has %s, should have %s", GetTaskName(),
                DigestText(job->Digest()), Md5ToText(m_file.md5));
        _OnMd5Failed();
        return;
    }
    QND_LOG(PackageFileTask, LogInfo, "MD5 check of file %s finished successfully", GetTaskName());
    m_state = FileTaskVerified;
    m_checkedSize = LocalSize(WorkingPath());
    ProgressEvent progress(kProgressCheck, m_checkedSize, 0, m_file.path);
    progress.fileDone = progress.fileTotal = m_checkedSize;
    m_task.OnFileProgress(progress);
    if (SetMode(FileMode::Verified))
        _ReportSuccess();
}

void PackageFileTask::_OnMd5Failed()
{
    m_state = FileTaskRetry;
    // The retry downloads the file again, after the download delay.
    m_task.SetStep(TaskStep::Download);
    const std::string path = WorkingPath();
    if (common::file::FileExists(path)) {
        if (!common::file::DeleteFile(path)) {
            const TaskError error = FileSystemError(path);
            QND_LOG(PackageFileTask, LogError, "Failed to delete file %s", GetTaskName());
            _Fail(error, false);
            return;
        }
        QND_LOG(PackageFileTask, LogInfo, "Deleted file %s because invalid checksum", GetTaskName());
        if (SetMode(FileMode::NothingLocal))
            _Fail(TaskError::Make(ErrorCategory::Integrity, kCodeChecksum), true);
        return;
    }
    QND_LOG(PackageFileTask, LogError, "Integrity check failed, file %s does not exist.", path);
    if (SetMode(FileMode::NothingLocal))
        _ReportRetry(InternalError());
}

std::unique_ptr<PackageFileTask::CallJob> PackageFileTask::_MakeCallJob(bool install)
{
    auto call = [this, guard = m_callGuard, install]() -> TaskError {
        if (!guard->Enter())
            return CancelledError();
        TaskError result = install ? InstallImpl() : RemoveImpl();
        if (!result.IsError()) {
            const std::shared_ptr<PackageDatabase> database = Service().Database();
            const FileMode mode = install ? FileMode::Installed : FileMode::NothingLocal;
            if (!database || database->SetFileMode(m_file.id, mode) != DbResult::Ok)
                result = TaskError::Make(ErrorCategory::Database, 0);
        }
        guard->Leave();
        return result;
    };
    return std::make_unique<CallJob>(std::move(call), install ? kInstallJobKind : kRemoveJobKind, m_jobDone);
}

bool PackageFileTask::_RunCallJob(std::unique_ptr<CallJob>& job)
{
    ThreadManager* threads = ThreadManager::Instance();
    return threads && threads->RunJob(job.get(), m_jobDone.get());
}

bool PackageFileTask::StartInstall()
{
    // Only the database learns of Installed; the record keeps Verified, so the paths stay those of the
    // download.
    m_installJob = _MakeCallJob(true);
    if (_RunCallJob(m_installJob)) {
        m_state = FileTaskInstalling;
        return true;
    }
    m_installJob.reset();
    _Fail(TaskError::Make(ErrorCategory::Integrity, kCodeInstallJob), true);
    return false;
}

bool PackageFileTask::StartRemove()
{
    // A record whose path leaves its folder (refused, and said so, when the
    // task was made) names nothing the installer ever put anywhere.
    if (m_file.mode <= FileMode::NothingLocal || !m_safePath) {
        m_state = FileTaskDone;
        _ReportSuccess();
        return true;
    }
    // Only a file recorded as installed is on the target; anything else has
    // at most a local copy under the download name. A file that another
    // package records as installed at the same place stays where it is.
    bool local = m_file.mode < FileMode::Installed;
    if (!local) {
        const std::shared_ptr<PackageDatabase> database = Service().Database();
        bool shared = false;
        if (!database || database->IsFileInstalledByAnother(m_file.id, shared) != DbResult::Ok) {
            _Fail(TaskError::Make(ErrorCategory::Database, 0), false);
            return false;
        }
        if (shared)
            QND_LOG(PackageFileTask, LogInfo, "File %s stays: another package has it installed.",
                    GetTaskName());
        local = shared;
    }
    if (local) {
        const std::string download = DownloadPath();
        if (!m_safePath || (common::file::FileExists(download) && !common::file::DeleteFile(download))) {
            const TaskError error = m_safePath ? FileSystemError(download) : InternalError();
            QND_LOG(PackageFileTask, LogError, "Failed to delete file %s", GetTaskName());
            _Fail(error, false);
            return false;
        }
        if (!SetMode(FileMode::NothingLocal))
            return false;
        m_state = FileTaskDone;
        _ReportSuccess();
        return true;
    }
    m_removeJob = _MakeCallJob(false);
    if (_RunCallJob(m_removeJob)) {
        m_state = FileTaskRemoving;
        return true;
    }
    m_removeJob.reset();
    _Fail(TaskError::Make(ErrorCategory::Integrity, kCodeRemovalJob), true);
    return false;
}

void PackageFileTask::_OnCallJobFinished(std::unique_ptr<CallJob> job, bool install)
{
    const TaskError result = job->GetResult();
    job.reset();
    if (install && !result.IsError())
        m_placed = true;
    // A copy that ended after Cancel, complete or not, is taken back.
    if (install && IsCancelled()) {
        _UndoInstall();
        _CancelledCheck();
        return;
    }
    m_state = FileTaskDone;
    Service().PublishProgress(Transaction());
    if (result.IsError())
        _Fail(result, false);
    else
        _ReportSuccess();
}

bool PackageFileTask::Cancel()
{
    m_cancelled.store(true, std::memory_order_release);
    ThreadManager* threads = ThreadManager::Instance();
    switch (m_state.load()) {
    case FileTaskDownloading: {
        const auto manager = Service().DownloadManager();
        const bool removed = manager && manager->RemoveTask(m_downloadId);
        m_state = FileTaskRetry;
        return removed;
    }
    case FileTaskChecking:
        if (threads)
            threads->CancelJob(m_md5Job.get(), kMd5JobKind);
        m_state = FileTaskDownloaded;
        break;
    case FileTaskInstalling:
        if (threads)
            threads->CancelJob(m_installJob.get(), kInstallJobKind);
        m_state = FileTaskVerified;
        break;
    case FileTaskRemoving:
        if (threads)
            threads->CancelJob(m_removeJob.get(), kRemoveJobKind);
        m_state = FileTaskRetry;
        break;
    default:
        break;
    }
    return true;
}

bool PackageFileTask::_UndoInstall()
{
    if (!m_placed)
        return true;
    m_placed = false;
    m_state = FileTaskVerified;
    const TaskError undone = UndoInstallImpl();
    if (undone.IsError()) {
        QND_LOG(PackageFileTask, LogError,
                "Failed to take back the installed file '%s' (category %d code %d).", GetTaskName(),
                undone.category, undone.code);
        return false;
    }
    const std::shared_ptr<PackageDatabase> database = Service().Database();
    if (!database || database->SetFileMode(m_file.id, FileMode::Verified) != DbResult::Ok) {
        QND_LOG(PackageFileTask, LogError, "Failed to revert changes in database for canceled file '%s'.",
                GetTaskName());
        return false;
    }
    m_file.mode = FileMode::Verified;
    return true;
}

void PackageFileTask::ConfirmInstall()
{
    if (!m_placed)
        return;
    m_placed = false;
    ConfirmInstallImpl();
}

} // namespace updaterlib
