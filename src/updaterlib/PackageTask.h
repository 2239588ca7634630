#pragma once

#include "libs/common/eventloop/ListenerBase.h"
#include "updaterlib/EngineRecords.h"
#include "updaterlib/Package.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace common::eventloop {
class Timer;
}

namespace updaterlib {

class PackageFileTask;
class PackageTransaction;
class ServiceContext;

// How far a package task has got in its transaction.
enum TaskState : int32_t
{
    TaskStateFresh = 0,      // nothing confirmed; also after a retryable failure or an abort
    TaskStateDownloaded = 2, // every file is downloaded
    TaskStatePrepared = 4,   // every file is verified
    TaskStateDone = 9,       // nothing more to do in this transaction
    TaskStateFailed = 10,    // a file operation could not be started or failed for good
};

// The work of one transaction on one package: drives its file tasks through
// the step the transaction set (download, check, install or uninstall), one
// file after another, keeps the byte counters for progress, waits before a
// failed file is tried again and reports the end of each step to the
// transaction. After a file operation it continues on a later loop iteration
// (an idle stepper or a retry timer), never from inside the completion.
// Install and removal work is counted in bytes here, in files by LocalPackageTask.
//
// Threads: the service thread, except GetInstallTotal, GetRemoveTotal,
// FileTasks and CurrentFilePath, which the transaction's progress queries
// call from any thread; m_orderLock guards the order of m_fileTasks.
class PackageTask : public common::eventloop::ListenerBase
{
public:
    PackageTask(PackageTransaction& transaction, const Package& package);
    ~PackageTask() override;

    // The package size when it is to be installed (resp. deleted), else 0.
    virtual uint64_t GetInstallTotal() const;
    virtual uint64_t GetRemoveTotal() const;

    // Takes a file task of this package and seeds the byte counters from
    // what its file's mode says is on disk. Before the transaction starts.
    void AddFileTask(std::unique_ptr<PackageFileTask> fileTask);

    // Runs the current step as far as it goes without waiting.
    bool Step();
    // Records the package's status in the database and in the package copy;
    // a database failure ends the task (ErrorCategory::Database, no retry).
    bool SetStatus(PackageStatus status);
    // A file operation ended: 0 done, 1 failed and to be retried, 2 failed for good.
    void OnFileTaskDone(PackageFileTask& fileTask, int32_t result, const TaskError& error);
    // A file's download (kind 3) or check (kind 4) progress, its own count in `done`.
    void OnFileProgress(ProgressEvent& event);
    // Cancels every file task's running operation; the transaction reverts
    // when it has ended. A task that waits for a retry ends at once instead
    // of when its timer fires.
    bool Abort();
    // After a failed or stopped transaction: an install the run completed
    // stays; any other install is taken off the target again (the files this
    // run copied there), keeps its order and local copies, and becomes
    // prepared when every file was verified, else available. An unfinished
    // deletion returns to its former status with no order (an interrupted
    // preparation to available). False when an install's files could not all
    // be taken off the target.
    bool Revert();
    // After the install step succeeded: the file tasks drop what they kept
    // for an undo.
    void ConfirmInstall();
    // At transaction start: clears the cancel flags and the files' retry counts.
    void Reset();
    // Before destruction: ends whatever of its file tasks could still call in (PackageFileTask::StopWork).
    void StopWork();

    const Package& GetPackage() const { return m_package; }
    const std::string& GetName() const { return m_package.name; }
    TaskState State() const { return m_state; }
    void SetState(TaskState state) { m_state = state; }
    TaskStep CurrentStep() const { return m_step; }
    void SetStep(TaskStep step) { m_step = step; }
    const TaskError& LastError() const { return m_lastError; }
    // The file whose failure ended the task ("folder/name"), or empty.
    const std::string& FailedFile() const { return m_failedFile; }
    uint32_t Retries() const { return m_retries; }
    uint64_t DownloadedBytes() const { return m_downloadedBytes; }
    uint64_t CheckedBytes() const { return m_checkedBytes; }
    bool IsCancelled() const { return m_cancelled; }
    PackageTransaction& Transaction() const { return m_transaction; }
    ServiceContext& Service() const;

    // Any thread: the file tasks in their current order.
    std::vector<PackageFileTask*> FileTasks() const;
    // Any thread: the path of the first file task that is not done, or empty.
    std::string CurrentFilePath() const;

private:
    void _Fail(const TaskError& error, bool retryable);
    void _Done();
    // The first file task for which `wanted` holds.
    template <class Predicate> PackageFileTask* _FirstFile(Predicate wanted) const;
    void _MoveToEnd(PackageFileTask& fileTask);
    void _RetryLater(uint32_t delayMs);

    PackageTransaction& m_transaction;
    Package m_package;
    mutable std::mutex m_orderLock;
    std::vector<std::unique_ptr<PackageFileTask>> m_fileTasks;
    TaskState m_state;
    TaskError m_lastError;
    std::string m_failedFile;
    uint32_t m_retries = 0;
    TaskStep m_step = TaskStep::Undefined;
    uint64_t m_downloadedBytes = 0;
    uint64_t m_checkedBytes = 0;
    bool m_cancelled = false;
    // The retry timer that runs for this task (the transaction owns it):
    // nothing else would step the task before it fires.
    common::eventloop::Timer* m_retryTimer = nullptr;
};

} // namespace updaterlib
