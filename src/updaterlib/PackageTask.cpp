/*
 * Drives one package through the step its transaction set by starting its file tasks one at a
 * time. Step starts the first file task in a wanted state, the file task reports back through
 * OnFileTaskDone, and the task goes on from a later loop iteration through PackageTaskIdleStepper
 * or a retry timer. The byte counters, seeded in AddFileTask and raised by each finished file, are
 * added to each file's own progress before OnFileProgress passes it on. A file to be retried moves
 * to the end of the order, so the other files run first. Revert and ConfirmInstall close the
 * package's part of the transaction after failure or success.
 */
#include "updaterlib/PackageTask.h"

#include "libs/common/debug/Log.h"
#include "libs/common/eventloop/Timer.h"
#include "updaterlib/PackageDatabase.h"
#include "updaterlib/PackageFileTask.h"
#include "updaterlib/PackageTaskIdleStepper.h"
#include "updaterlib/PackageTransaction.h"
#include "updaterlib/ServiceContext.h"

#include <algorithm>

QND_DEFINE_LOG_CHANNEL(PackageTask)

namespace updaterlib {

using namespace common::debug;

namespace {

// HTTP 416, range not satisfiable: OnFileTaskDone retries a download refused this way without
// waiting.
constexpr int kHttpPartialRangeRefused = 416;

} // namespace

// A package already Prepared starts as prepared, so AddFileTask counts its verified files as
// checked; any other status starts fresh.
PackageTask::PackageTask(PackageTransaction& transaction, const Package& package)
    : m_transaction(transaction), m_package(package),
      m_state(package.status == PackageStatus::Prepared ? TaskStatePrepared : TaskStateFresh)
{}

PackageTask::~PackageTask()
{
    // Stops the file tasks before m_fileTasks destroys them, so none calls into a task being
    // destroyed.
    StopWork();
}

void PackageTask::StopWork()
{
    for (PackageFileTask* fileTask : FileTasks())
        fileTask->StopWork();
}

ServiceContext& PackageTask::Service() const
{
    return m_transaction.Service();
}

uint64_t PackageTask::GetInstallTotal() const
{
    // Only the order decides: a package ordered for deletion gives 0 here and its size in
    // GetRemoveTotal.
    return m_package.operation == PackageOrder::Install ? m_package.size : 0;
}

uint64_t PackageTask::GetRemoveTotal() const
{
    return m_package.operation == PackageOrder::Delete ? m_package.size : 0;
}

void PackageTask::AddFileTask(std::unique_ptr<PackageFileTask> fileTask)
{
    // A null task is dropped without a trace.
    if (!fileTask)
        return;
    // What an earlier run downloaded counts as downloaded; a verified file
    // counts as checked too, unless its package must check it again (a
    // package that is not prepared checks what it kept).
    const FileMode mode = fileTask->File().mode;
    // A part left by a broken-off download counts when the download reports
    // it, as the place where it continues.
    if (mode >= FileMode::Downloaded && mode <= FileMode::Installed) {
        // The bytes really on disk, not the catalogue size. The range test above takes the modes
        // from Downloaded to Installed in enum order.
        const uint64_t size = PackageFileTask::LocalSize(fileTask->WorkingPath());
        m_downloadedBytes += size;
        // Example: a Verified 10 MB file in a fresh task adds 10 MB downloaded and 0 checked, so
        // the check step verifies it again and then adds its CheckedSize.
        if (mode == FileMode::Installed || (mode == FileMode::Verified && m_state == TaskStatePrepared))
            m_checkedBytes += size;
    }
    // Only the list needs the lock; the counters belong to the service thread.
    std::lock_guard lock(m_orderLock);
    m_fileTasks.push_back(std::move(fileTask));
}

std::vector<PackageFileTask*> PackageTask::FileTasks() const
{
    std::lock_guard lock(m_orderLock);
    // A snapshot of raw pointers lets callers iterate without the lock. The list only grows or is
    // reordered here, so the pointers stay valid while the task lives.
    std::vector<PackageFileTask*> tasks;
    tasks.reserve(m_fileTasks.size());
    for (const auto& fileTask : m_fileTasks)
        tasks.push_back(fileTask.get());
    return tasks;
}

std::string PackageTask::CurrentFilePath() const
{
    std::lock_guard lock(m_orderLock);
    for (const auto& fileTask : m_fileTasks) {
        // The first not-done file in the current order: after a retry moves a file to the end,
        // another file shows here.
        if (fileTask->State() != FileTaskDone)
            return fileTask->File().path;
    }
    return {};
}

template <class Predicate> PackageFileTask* PackageTask::_FirstFile(Predicate wanted) const
{
    // Iterates a snapshot, so the predicate runs without the lock.
    for (PackageFileTask* fileTask : FileTasks()) {
        if (wanted(fileTask->State()))
            return fileTask;
    }
    return nullptr;
}

void PackageTask::_MoveToEnd(PackageFileTask& fileTask)
{
    std::lock_guard lock(m_orderLock);
    const auto found = std::find_if(m_fileTasks.begin(), m_fileTasks.end(),
                                    [&](const auto& held) { return held.get() == &fileTask; });
    if (found != m_fileTasks.end())
        std::rotate(found, found + 1, m_fileTasks.end());
}

void PackageTask::Reset()
{
    m_failedFile.clear();
    m_cancelled = false;
    for (PackageFileTask* fileTask : FileTasks())
        fileTask->Reset();
}

bool PackageTask::Step()
{
    // A cancellation is reported as final, never retryable; false tells the caller nothing was
    // started or reported.
    if (m_cancelled) {
        _Fail(TaskError::Make(ErrorCategory::Cancelled, kCodeCancelled), false);
        return false;
    }
    // Download and uninstall take only files not yet started or waiting for a retry.
    const auto newOrRetry = [](FileTaskState state) {
        return state == FileTaskNew || state == FileTaskRetry;
    };
    switch (m_step) {
    case TaskStep::Undefined:
        return false;
    case TaskStep::Download:
        if (PackageFileTask* next = _FirstFile(newOrRetry)) {
            next->StartDownload();
        } else {
            m_state = TaskStateDownloaded;
            _Done();
        }
        break;
    case TaskStep::Check:
        // Starts the first file below FileTaskChecking in enum order; when none is left, any file
        // that is not Verified fails the package with a retryable checksum error.
        if (PackageFileTask* next =
                _FirstFile([](FileTaskState state) { return state < FileTaskChecking; })) {
            next->StartCheck();
        } else if (_FirstFile([](FileTaskState state) { return state != FileTaskVerified; })) {
            m_state = TaskStateDownloaded;
            _Fail(TaskError::Make(ErrorCategory::Integrity, kCodeChecksum), true);
        } else {
            m_state = TaskStatePrepared;
            _Done();
        }
        break;
    case TaskStep::Install:
        if (PackageFileTask* next = _FirstFile([](FileTaskState state) { return state != FileTaskDone; })) {
            // A file operation that cannot start sets TaskStateFailed; nothing is reported to the
            // transaction from here.
            if (!next->StartInstall())
                m_state = TaskStateFailed;
        } else {
            m_state = TaskStateDone;
            _Done();
        }
        break;
    case TaskStep::Uninstall:
        if (PackageFileTask* next = _FirstFile(newOrRetry)) {
            if (!next->StartRemove())
                m_state = TaskStateFailed;
        } else {
            m_state = TaskStateDone;
            _Done();
        }
        break;
    }
    return true;
}

void PackageTask::_Fail(const TaskError& error, bool retryable)
{
    m_lastError = error;
    int32_t result = kReportFailed;
    // Only the package's first retryable failure asks for a retry: m_retries going from 0 to 1
    // gives kReportRetry, a second gives kReportFailed. A failure that is not retryable leaves the
    // count alone.
    if (retryable && ++m_retries == 1)
        result = kReportRetry;
    m_transaction.OnPackageTaskDone(*this, result, error);
}

void PackageTask::_Done()
{
    m_lastError = TaskError();
    m_transaction.OnPackageTaskDone(*this, kReportDone, TaskError());
}

bool PackageTask::SetStatus(PackageStatus status)
{
    const std::shared_ptr<PackageDatabase> database = Service().Database();
    // No database counts as DbResult::NotOpen. The package copy takes the new status even when
    // recording fails, and the failure ends the task with the DbResult as its code.
    const DbResult result = database ? database->SetPackageStatus(m_package.id, status) : DbResult::NotOpen;
    m_package.status = status;
    if (result == DbResult::Ok)
        return true;
    _Fail(TaskError::Make(ErrorCategory::Database, static_cast<int32_t>(result)), false);
    return false;
}

void PackageTask::OnFileTaskDone(PackageFileTask& fileTask, int32_t result, const TaskError& error)
{
    switch (result) {
    case kReportDone:
        // The counters grow only when a file ends well, by that file's own count, so the next
        // file's progress starts from them.
        if (m_step == TaskStep::Download)
            m_downloadedBytes += fileTask.Received();
        else if (m_step == TaskStep::Check)
            m_checkedBytes += fileTask.CheckedSize();
        // Continues on a later loop iteration, not from inside the file task's completion.
        PackageTaskIdleStepper::Schedule(*this);
        break;
    case kReportRetry: {
        _MoveToEnd(fileTask);
        // A failed download waits before it is tried again; a refused range
        // (its partial file already deleted) and everything else go at once.
        const bool refusedRange =
            error.category == ErrorCategory::Http && error.code == kHttpPartialRangeRefused;
        const uint32_t retries = fileTask.Retries();
        // The wait grows with the square of the file's retries: with a 1000 ms base the third
        // retry waits 3 × 3 × 1000 = 9000 ms.
        const uint32_t delay = (m_step == TaskStep::Download && !refusedRange)
                                   ? retries * retries * Service().RetryBaseDelayMs()
                                   : 0;
        if (delay > 0)
            Service().PostSuppressibleProgress(
                ProgressEvent(kProgressRetryWait, 0, delay, fileTask.File().path));
        _RetryLater(delay);
        break;
    }
    default:
        m_state = TaskStateFailed;
        m_lastError = error;
        // Kept as the path relative to the target, for FailedFile.
        m_failedFile = TargetRelativePath(fileTask.File());
        m_transaction.OnPackageTaskDone(*this, kReportFailed, error);
        break;
    }
}

void PackageTask::_RetryLater(uint32_t delayMs)
{
    if (delayMs == 0) {
        PackageTaskIdleStepper::Schedule(*this);
        return;
    }
    // Destroying the timer destroys its callback: what the callback needs
    // afterwards is copied out first.
    auto self = std::make_shared<common::eventloop::Timer*>(nullptr);
    PackageTask* task = this;
    auto timer = std::make_unique<common::eventloop::Timer>(
        Service().ServiceLoop(),
        [task, self] {
            // Copied to a local: RemovePendingTimer may destroy the timer and with it this
            // lambda's captures, after which only the locals remain.
            PackageTask* owner = task;
            owner->m_retryTimer = nullptr;
            owner->m_transaction.RemovePendingTimer(*self);
            owner->Step();
        },
        "PackageTask/retry");
    common::eventloop::Timer* raw = timer.get();
    *self = raw;
    raw->Start(1, delayMs);
    m_retryTimer = raw;
    // The transaction owns the timer; m_retryTimer keeps only its address, for Abort.
    m_transaction.AddPendingTimer(std::move(timer));
}

void PackageTask::OnFileProgress(ProgressEvent& event)
{
    // Example: 5 MB from earlier files plus a file's own 2 MB gives done 7 MB out of the package
    // size.
    if (event.kind == kProgressDownload)
        event.done += m_downloadedBytes;
    else if (event.kind == kProgressCheck)
        event.done += m_checkedBytes;
    event.total = m_package.size;
    m_transaction.OnTaskProgress(*this, event);
}

bool PackageTask::Abort()
{
    m_cancelled = true;
    // A task waiting for its retry reports the cancellation in its next
    // step, now rather than when the wait is over.
    if (m_retryTimer) {
        // The timer is dropped so it never fires; the scheduled step sees m_cancelled and reports
        // the cancellation.
        m_transaction.RemovePendingTimer(m_retryTimer);
        m_retryTimer = nullptr;
        PackageTaskIdleStepper::Schedule(*this);
    }
    const std::vector<PackageFileTask*> fileTasks = FileTasks();
    // True only when there is at least one file task and every Cancel succeeded.
    bool cancelled = !fileTasks.empty();
    for (PackageFileTask* fileTask : fileTasks) {
        if (!fileTask->Cancel())
            cancelled = false;
    }
    return cancelled;
}

bool PackageTask::Revert()
{
    bool whole = true;
    const std::shared_ptr<PackageDatabase> database = Service().Database();
    switch (m_package.operation) {
    case PackageOrder::Delete:
        // A finished deletion stays as it is; the revert still counts as whole.
        if (m_state == TaskStateDone) {
            QND_LOG(PackageTask, LogWarning, "Cannot revert delete task %s, it is already done.", GetName());
            break;
        }
        if (!database)
            break;
        // Failures here are logged by the database and go no further: the
        // revert is best effort. Back to what it was when the transaction
        // began: installed, or what an interrupted preparation left, which
        // the files' modes still describe.
        database->SetPackageOperation(m_package.id, PackageOrder::None);
        // Preparing becomes Available; any other status is written back as it stands.
        database->SetPackageStatus(m_package.id, m_package.status == PackageStatus::Preparing
                                                     ? PackageStatus::Available
                                                     : m_package.status);
        break;
    case PackageOrder::Install: {
        // A package the run installed stays installed and recorded.
        if (m_state == TaskStateDone)
            break;
        // A package copied in part is taken off the target again; what was
        // downloaded and checked stays for the next run, and the order stays
        // too, so that the user's choice survives the failed run.
        const bool verified = m_state == TaskStatePrepared || m_step == TaskStep::Install;
        for (PackageFileTask* fileTask : FileTasks())
            whole = fileTask->_UndoInstall() && whole;
        if (database)
            database->SetPackageStatus(m_package.id,
                                       verified ? PackageStatus::Prepared : PackageStatus::Available);
        break;
    }
    default:
        QND_LOG(PackageTask, LogWarning, "Unexpected order %d in transaction.", m_package.operation);
        break;
    }
    return whole;
}

void PackageTask::ConfirmInstall()
{
    // Called only after a successful install step; afterwards Revert has nothing kept to undo the
    // copies with.
    for (PackageFileTask* fileTask : FileTasks())
        fileTask->ConfirmInstall();
}

} // namespace updaterlib
