#pragma once

#include "libs/checksum/Md5.h"
#include "libs/common/eventloop/ListenerBase.h"
#include "libs/common/thread/JobRequest.h"
#include "updaterlib/DownloadRelay.h"
#include "updaterlib/EngineRecords.h"
#include "updaterlib/Package.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace common::eventloop {
class Notifier;
}
namespace common::thread {
class JobFinishedEvent;
}
namespace melcoralib::core {
class ProgressMonitorEvent;
}

namespace updaterlib {

class PackageTask;
class PackageTransaction;
class PartialDownload;
class ServiceContext;

// How far a file has got in the current transaction.
enum FileTaskState : int32_t
{
    FileTaskNew = 0,         // nothing done in this transaction
    FileTaskRetry = 1,       // must be downloaded (again)
    FileTaskDownloading = 2, // an HTTP download runs
    FileTaskDownloaded = 3,  // the download completed
    FileTaskChecking = 4,    // the MD5 job runs
    FileTaskVerified = 5,    // the checksum matched
    FileTaskInstalling = 6,  // the install job runs
    FileTaskRemoving = 8,    // the removal job runs
    FileTaskDone = 9,        // installed or removed (also after a failed install or removal job)
};

// One file of one package in a transaction: downloads it into the data root
// under its name with "~" appended (continuing what a broken-off download
// left there, and hashing the bytes as they arrive), checks it against its
// MD5 checksum with a pool job (which only reads the file when its digest is
// not known from the download), installs it and removes it. A cancelled
// transaction takes back this run's copy onto the target; what was
// downloaded and checked stays for the next run. Every stage reached is
// recorded as the file's mode in the package database (the life cycle:
// docs/architecture.md). All decisions about retrying a failing file
// are taken here: a retryable failure is retried once per transaction, the
// next one ends the package task.
//
// Every path it writes or deletes lies inside the data root: a file record
// whose path or folder would leave it is refused when the task is made
// (logged once); its operations then fail as an internal error and touch nothing.
//
// Derived classes (the installer's targets) provide the install and removal
// themselves and the install and removal progress; they reach their package
// task, transaction and service through the protected accessors.
//
// Threads: everything on the service thread, except InstallImpl and
// RemoveImpl (a job thread, while the file task waits for the job) and
// GetInstallDone, GetRemoveDone, State and the paths (any thread).
class PackageFileTask : public common::eventloop::ListenerBase, private DownloadRelay::Listener
{
public:
    static constexpr uint32_t kMd5JobKind = 1024;
    static constexpr uint32_t kInstallJobKind = 0x4000;
    static constexpr uint32_t kRemoveJobKind = 0x8000;
    static constexpr uint64_t kNoDownload = std::numeric_limits<uint64_t>::max();
    // The folder of the data directory that holds the package files and
    // nothing else, so that no catalogue path reaches the database, the
    // settings or anything else of the program that lives beside them.
    static constexpr const char* kFilesFolder = "downloads";

    PackageFileTask(PackageTask& task, const PackageFile& file);
    ~PackageFileTask() override;
    PackageFileTask(const PackageFileTask&) = delete;
    PackageFileTask& operator=(const PackageFileTask&) = delete;

    // Install and removal work done for this file (any thread).
    virtual uint64_t GetInstallDone() const = 0;
    virtual uint64_t GetRemoveDone() const = 0;
    // The install work of this file in GetInstallDone's unit (any thread):
    // one file here, its bytes where the work is counted in bytes.
    virtual uint64_t GetInstallSize() const { return 1; }

    // Start a stage; false when it could not be started, the failure having
    // been reported to the package task.
    bool StartDownload();
    bool StartCheck();
    bool StartInstall();
    bool StartRemove();
    // Stops the running stage; its completion then ends the package task as
    // cancelled. What was downloaded and checked stays, with its mode, for the
    // next run; a copy onto the target is undone (_UndoInstall).
    bool Cancel();
    // Takes back what this run put on the target for this file: the file
    // there goes (or what it replaced comes back), its mode returns to 4 and
    // the verified local copy stays. Nothing happens when this run put
    // nothing there. Service thread, with no install or removal job running.
    bool _UndoInstall();
    // The package is on the target: what the copies kept for an undo goes.
    void ConfirmInstall();
    // Records the mode in the database and in the file record (also when the
    // write fails); a failure ends the package task (ErrorCategory::Database, no retry).
    bool SetMode(FileMode mode);
    // At transaction start: clears the cancel flag and the retry count.
    void Reset();
    // Ends everything that could still call into this task: waits for an
    // install or removal call under way, leaves running jobs to the pool and
    // stops the download. PackageTask calls it before it destroys its file
    // tasks, so that a derived class is still whole while the call ends.
    void StopWork();

    const std::string& GetTaskName() const { return m_file.path; }
    FileTaskState State() const { return m_state.load(std::memory_order_acquire); }
    uint32_t Retries() const { return m_retries; }
    const TaskError& LastError() const { return m_lastError; }
    uint64_t Received() const { return m_received; }
    uint64_t CheckedSize() const { return m_checkedSize; }
    bool IsCancelled() const { return m_cancelled.load(std::memory_order_acquire); }
    const PackageFile& File() const { return m_file; }

    // The files folder, the file's folder and its path; empty when refused.
    std::string FinalPath() const;
    // The final path with "~" appended, where downloads go.
    std::string DownloadPath() const;
    // The final path once the file is recorded as installed (FileMode::Installed), else the download path.
    std::string WorkingPath() const;
    bool HasSafePath() const { return m_safePath; }
    // The size of the file at `path`; 0 when it is missing or cannot be opened.
    static uint64_t LocalSize(const std::string& path);

protected:
    // Put the verified file in its final place, resp. delete it from where it
    // is installed. They run on a job thread and answer the empty error on success.
    virtual TaskError InstallImpl() = 0;
    virtual TaskError RemoveImpl() = 0;
    // Takes back a successful InstallImpl of this run (service thread): the
    // target holds what it held before, and the verified copy is under the
    // download name again.
    virtual TaskError UndoInstallImpl() = 0;
    // Drops what InstallImpl kept to be able to undo itself (service thread).
    virtual void ConfirmInstallImpl() {}

    PackageTask& Task() const { return m_task; }
    PackageTransaction& Transaction() const;
    ServiceContext& Service() const;
    // The data directory's files folder (kFilesFolder).
    const std::string& DataRoot() const;

private:
    class Md5Job;
    class CallJob;
    class JobReaper;
    struct CallGuard;

    void OnHttpEvent(const common::network::http::HttpEvent& event) override;
    void OnHttpProgress(const common::network::http::HttpProgressEvent& event) override;
    void OnJobFinishedEvent(common::thread::JobFinishedEvent& event);
    void _OnMd5Progress(melcoralib::core::ProgressMonitorEvent& event);
    void _OnMd5JobFinished();
    void _OnMd5Failed();
    void _OnCallJobFinished(std::unique_ptr<CallJob> job, bool install);
    std::unique_ptr<CallJob> _MakeCallJob(bool install);
    bool _RunCallJob(std::unique_ptr<CallJob>& job);

    // Ends the package task as cancelled when Cancel was called; true then.
    bool _CancelledCheck();
    void _ReportSuccess();
    void _Fail(const TaskError& error, bool retryable);
    // Counts a retryable failure that was already recorded and reports it.
    void _ReportRetry(const TaskError& error);
    void _ForgetDownload();
    std::string _Path(bool tilde) const;

    std::atomic<bool> m_cancelled{false};
    uint32_t m_retries = 0;
    std::atomic<FileTaskState> m_state{FileTaskNew};
    TaskError m_lastError;
    uint64_t m_received = 0;
    uint64_t m_checkedSize = 0;
    PackageFile m_file;
    // Shared with the jobs, so that a job that outlives this task can still post its end.
    std::shared_ptr<common::thread::JobNotifier> m_jobDone;
    std::shared_ptr<CallGuard> m_callGuard;
    PackageTask& m_task;
    std::shared_ptr<DownloadRelay> m_relay;
    const std::string m_filesRoot;
    uint64_t m_downloadId = kNoDownload;
    // The running download's file; the digest of the last download that ended well.
    std::shared_ptr<PartialDownload> m_download;
    struct KnownDigest
    {
        melcoralib::core::Md5::Digest digest;
        uint64_t size;
    };
    std::optional<KnownDigest> m_knownDigest;
    std::unique_ptr<Md5Job> m_md5Job;
    std::unique_ptr<CallJob> m_installJob;
    std::unique_ptr<CallJob> m_removeJob;
    bool m_safePath;
    // This run's install job put the file on the target (service thread).
    bool m_placed = false;
};

} // namespace updaterlib
