/*
 * Drives a queue of package tasks through download, check, install and uninstall steps on the
 * service thread, and ends each run with one posted status event. StartTransaction resets the
 * tasks and calls _ProcessNext, which picks the first task that is not done and starts its next
 * step through _StartStep. Each task reports back through OnPackageTaskDone, which chains the next
 * step or calls _ProcessNext again, until _End reverts on failure and posts the event. The
 * progress queries, which other threads call, walk m_members, fixed by _SetTasks, and load the
 * four atomic current-task pointers that _StartStep sets and the report handling clears. When a
 * change log is set, it is told before a task's first install or removal and after that step
 * completes.
 */
#include "updaterlib/PackageTransaction.h"

#include "libs/common/debug/Log.h"
#include "libs/common/eventloop/Timer.h"
#include "libs/common/thread/Thread.h"
#include "platform/LastError.h"
#include "updaterlib/PackageDatabase.h"
#include "updaterlib/PackageFileTask.h"
#include "updaterlib/PackageTask.h"
#include "updaterlib/ServiceContext.h"
#include "updaterlib/TargetChangeLog.h"

#include <algorithm>

QND_DEFINE_LOG_CHANNEL(PackageTransaction)

namespace updaterlib {

using namespace common::debug;

PackageTransaction::PackageTransaction(ServiceContext& service, int32_t mode)
    : statusNotifier(&service.ServiceThread()), m_mode(mode), m_service(service),
      m_lifetime(std::make_shared<int>(0))
{}

PackageTransaction::~PackageTransaction()
{
    // Expired first so that any stepper still attached to the loop finds the transaction gone and
    // does nothing when dispatched.
    m_lifetime.reset();
    // Destroys the owned retry timers before any task goes.
    m_pendingTimers.clear();
    // Nothing of any task may still call in (the progress queries walk them
    // all) before the first of them goes.
    for (PackageTask* task : m_members)
        task->StopWork();
    m_members.clear();
    // Cleared before the tasks are freed, so a progress query from a job thread loads null rather
    // than a task being destroyed.
    m_currentDownload = m_currentCheck = m_currentInstall = m_currentUninstall = nullptr;
    // Only now are the tasks destroyed; m_members held plain pointers into them.
    m_tasks.clear();
}

void PackageTransaction::_SetTasks(std::deque<std::unique_ptr<PackageTask>> tasks)
{
    // m_members is rebuilt in this order and never follows the later reordering of m_tasks by
    // retries, so other threads can walk it while the deque moves.
    m_tasks = std::move(tasks);
    m_members.clear();
    for (const auto& task : m_tasks)
        m_members.push_back(task.get());
}

void PackageTransaction::AddPendingTimer(std::unique_ptr<common::eventloop::Timer> timer)
{
    m_pendingTimers.push_back(std::move(timer));
}

void PackageTransaction::RemovePendingTimer(common::eventloop::Timer* timer)
{
    // Destroys the matching timer; a pointer that is not held removes nothing.
    m_pendingTimers.remove_if([timer](const auto& held) { return held.get() == timer; });
}

bool PackageTransaction::StartTransaction()
{
    // Without tasks nothing starts and no status event is posted.
    if (m_tasks.empty())
        return false;
    // Both flags are cleared so that _End and _ProcessNext act again for this run.
    m_cancelled = false;
    m_finished = false;
    for (const auto& task : m_tasks)
        task->Reset();
    // False also when the first pick already ended the transaction, for example when every task
    // was done.
    return _ProcessNext();
}

bool PackageTransaction::_ProcessNext()
{
    // The loop only repeats for tasks that need no work (no operation, or prepared in prepare
    // mode), which are marked done on the spot; every other branch returns.
    for (;;) {
        const auto next = std::find_if(m_tasks.begin(), m_tasks.end(),
                                       [](const auto& task) { return task->State() != TaskStateDone; });
        // Checked after the search but before anything starts, so an Abort stops the queue at the
        // next pick with a Stopped end and a Cancelled error.
        if (m_cancelled) {
            _End(TransactionStatusEvent::kStopped, TaskError::Make(ErrorCategory::Cancelled, kCodeCancelled));
            return false;
        }
        if (next == m_tasks.end()) {
            _End(TransactionStatusEvent::kSucceeded, TaskError());
            return false;
        }
        PackageTask& task = **next;
        switch (task.GetPackage().operation) {
        case PackageOrder::None:
            task.SetState(TaskStateDone);
            continue;
        case PackageOrder::Delete:
            // A deletion is a single uninstall step, whatever the task's state.
            return _StartStep(task, TaskStep::Uninstall);
        case PackageOrder::Install:
            switch (task.State()) {
            case TaskStateFresh:
                return _StartStep(task, TaskStep::Download);
            case TaskStateDownloaded:
                return _StartStep(task, TaskStep::Check);
            // Only process mode installs a prepared package. In prepare mode it is marked done and
            // the loop moves on, so two prepared tasks A and B end the run with success.
            case TaskStatePrepared:
                if (m_mode == kModeProcess)
                    return _StartStep(task, TaskStep::Install);
                task.SetState(TaskStateDone);
                continue;
            // Any other state of an install task, such as failed, is an internal error that stops
            // the transaction.
            default:
                _End(TransactionStatusEvent::kStopped, TaskError::Make(ErrorCategory::Internal, 0));
                return false;
            }
        // An operation other than none, delete or install also stops it as an internal error.
        default:
            _End(TransactionStatusEvent::kStopped, TaskError::Make(ErrorCategory::Internal, 0));
            return false;
        }
    }
}

// Maps a step to the atomic that the progress queries read for it. Steps without one give null, so
// callers must check.
std::atomic<PackageTask*>* PackageTransaction::_Current(TaskStep step)
{
    switch (step) {
    case TaskStep::Download:
        return &m_currentDownload;
    case TaskStep::Check:
        return &m_currentCheck;
    case TaskStep::Install:
        return &m_currentInstall;
    case TaskStep::Uninstall:
        return &m_currentUninstall;
    default:
        return nullptr;
    }
}

bool PackageTransaction::_StartStep(PackageTask& task, TaskStep step)
{
    // Only an Available package is moved to Preparing; other statuses are kept as they are.
    if (task.GetPackage().status == PackageStatus::Available && !task.SetStatus(PackageStatus::Preparing))
        return false;
    // The target learns of a change before its first file is touched.
    const bool changes = step == TaskStep::Install || step == TaskStep::Uninstall;
    // m_changeBegun makes Begin happen once per task, so a retried install or a step started again
    // does not record a second change.
    if (changes && m_changeLog && !m_changeBegun.count(&task)) {
        const auto change =
            step == TaskStep::Install ? TargetChangeLog::Change::Install : TargetChangeLog::Change::Remove;
        if (!m_changeLog->Begin(change, task.GetPackage())) {
            // The platform's last error, read right after the failed Begin, becomes the code of
            // the FileSystem error.
            const TaskError error =
                TaskError::Make(ErrorCategory::FileSystem, int32_t(platform::LastError()));
            QND_LOG(PackageTransaction, LogError,
                    "The target's change record for package %s could not be written.", task.GetName());
            _End(TransactionStatusEvent::kFailed, error, &task);
            return false;
        }
        m_changeBegun.insert(&task);
    }
    // Set before Step runs, so the progress queries already see this task while its first file is
    // worked on.
    if (std::atomic<PackageTask*>* current = _Current(step))
        *current = &task;
    task.SetStep(step);
    // Runs the task's step directly; the result comes back through OnPackageTaskDone.
    task.Step();
    return true;
}

void PackageTransaction::OnPackageTaskDone(PackageTask& task, int32_t result, const TaskError& error)
{
    // Every report after the end changes nothing: the status event is out.
    if (m_finished)
        return;
    // The step is read first because it selects which current-task atomic to clear.
    const std::string& name = task.GetName();
    const TaskStep step = task.CurrentStep();
    std::atomic<PackageTask*>* current = _Current(step);

    // On retry the task goes to the back of the queue and restarts from the fresh state, so it
    // downloads again. For example, queue A, B, C with A done and B retrying becomes A, C, B, and
    // _ProcessNext picks C.
    if (result == kReportRetry) {
        QND_LOG(PackageTransaction, LogWarning,
                "Package %s has failed to %s, because category %d code %d, but will be retried.", name,
                TaskStepName(step), error.category, error.code);
        const auto found = std::find_if(m_tasks.begin(), m_tasks.end(),
                                        [&](const auto& held) { return held.get() == &task; });
        if (found != m_tasks.end()) {
            // The task is moved out of the deque before the erase, so the object that `task`
            // refers to survives it.
            std::unique_ptr<PackageTask> moved = std::move(*found);
            m_tasks.erase(found);
            m_tasks.push_back(std::move(moved));
        }
        task.SetState(TaskStateFresh);
        if (current)
            *current = nullptr;
        _ProcessNext();
        return;
    }
    // Any result other than done or retry is a final failure, and the transaction ends with this
    // task named in the event.
    if (result != kReportDone) {
        QND_LOG(PackageTransaction, LogWarning,
                "Package %s has failed to %s, because category %d code %d, no retry.", name,
                TaskStepName(step), error.category, error.code);
        if (current)
            *current = nullptr;
        _End(TransactionStatusEvent::kFailed, error, &task);
        return;
    }

    // Held in a local shared pointer for the whole report. It is null when the service has no
    // database, which becomes NotOpen below.
    const std::shared_ptr<PackageDatabase> database = m_service.Database();
    switch (step) {
    case TaskStep::Download:
        QND_LOG(PackageTransaction, LogInfo, "Package %s is downloaded, starting check.", name);
        m_currentDownload = nullptr;
        // A finished download chains straight into the check of the same task, without going
        // through _ProcessNext.
        _StartStep(task, TaskStep::Check);
        return;
    case TaskStep::Check:
        if (!task.SetStatus(PackageStatus::Prepared))
            return;
        QND_LOG(PackageTransaction, LogInfo, "Package %s is prepared.", name);
        m_currentCheck = nullptr;
        // Picks the next task; in prepare mode a task in the prepared state is marked done there.
        _ProcessNext();
        return;
    case TaskStep::Install: {
        // The change log is closed before the database is updated.
        if (m_changeLog)
            m_changeLog->End(TargetChangeLog::Change::Install, task.GetPackage());
        task.ConfirmInstall();
        // Two writes in order: the status becomes Installed, then the order is reset to none. The
        // second write runs only if the first succeeded, and the first failing code is reported as
        // a Database error.
        DbResult recorded = database
                                ? database->SetPackageStatus(task.GetPackage().id, PackageStatus::Installed)
                                : DbResult::NotOpen;
        if (recorded == DbResult::Ok)
            recorded = database->SetPackageOperation(task.GetPackage().id, PackageOrder::None);
        if (recorded != DbResult::Ok) {
            _End(TransactionStatusEvent::kFailed,
                 TaskError::Make(ErrorCategory::Database, static_cast<int32_t>(recorded)), &task);
            return;
        }
        QND_LOG(PackageTransaction, LogInfo, "Package %s is installed.", name);
        m_currentInstall = nullptr;
        _ProcessNext();
        return;
    }
    case TaskStep::Uninstall: {
        if (m_changeLog)
            m_changeLog->End(TargetChangeLog::Change::Remove, task.GetPackage());
        // The removal is recorded in one database call; a missing database reports NotOpen.
        const DbResult recorded = database ? database->FinishUninstall(task.GetPackage()) : DbResult::NotOpen;
        if (recorded != DbResult::Ok) {
            _End(TransactionStatusEvent::kFailed,
                 TaskError::Make(ErrorCategory::Database, static_cast<int32_t>(recorded)), &task);
            return;
        }
        QND_LOG(PackageTransaction, LogInfo, "Package %s is uninstalled.", name);
        m_currentUninstall = nullptr;
        _ProcessNext();
        return;
    }
    // A step other than the four handled ones stops the transaction as an internal error.
    default:
        _End(TransactionStatusEvent::kStopped, TaskError::Make(ErrorCategory::Internal, 0));
        return;
    }
}

// Ends at most once per run. m_finished, set after posting, turns later calls and later task
// reports into no-ops.
void PackageTransaction::_End(int32_t status, const TaskError& error, const PackageTask* failed)
{
    if (m_finished)
        return;
    // Success always reports an empty error, whatever was passed in.
    const TaskError reported = status == TransactionStatusEvent::kSucceeded ? TaskError() : error;
    if (status != TransactionStatusEvent::kSucceeded) {
        m_lastError = error;
        // Everything has stopped now: no job of this transaction runs any more.
        for (const auto& task : m_tasks) {
            // Every task is reverted, done ones included. Revert's answer says whether the package
            // was taken off the target whole.
            const bool whole = task->Revert();
            // An install begun and taken off the target whole is no longer in progress there.
            if (whole && m_changeLog && m_changeBegun.count(task.get()) && task->State() != TaskStateDone
                && task->GetPackage().operation == PackageOrder::Install)
                m_changeLog->TakenBack(task->GetPackage());
        }
    }
    std::string package;
    std::string file;
    // The failed package and file are named only for non-success ends that give a task. For
    // example, name "foo" and version "2" give "foo 2".
    if (failed && status != TransactionStatusEvent::kSucceeded) {
        package = failed->GetName() + " " + failed->GetPackage().version;
        file = failed->FailedFile();
    }
    // Posted through statusNotifier, whose dispatcher is the service thread.
    statusNotifier.Post(std::make_unique<TransactionStatusEvent>(this, status, reported, std::move(package),
                                                                 std::move(file)));
    m_finished = true;
}

bool PackageTransaction::Abort()
{
    // Set before the finished check, so _ProcessNext stops at its next pick.
    m_cancelled = true;
    if (m_finished)
        return false;
    QND_LOG(PackageTransaction, LogInfo, "Aborting current package transaction.");
    // True only when there are tasks and every task's Abort succeeded; all tasks are asked even
    // after one refuses.
    bool aborted = !m_tasks.empty();
    for (const auto& task : m_tasks) {
        if (!task->Abort())
            aborted = false;
    }
    return aborted;
}

void PackageTransaction::OnCommand(PrepareCommandEvent& event)
{
    if (event.command == PrepareCommandEvent::kAbort)
        Abort();
}

void PackageTransaction::OnTaskProgress(PackageTask& task, const ProgressEvent& event)
{
    // A download report gives the task's downloaded bytes. A check report means the download is
    // complete, taken as `total`, and `done` is what has been checked.
    uint64_t downloaded = 0;
    uint64_t checked = 0;
    if (event.kind == kProgressDownload) {
        downloaded = event.done;
    } else {
        downloaded = event.total;
        checked = event.done;
    }
    // Download and check each count as half of the work of a package. The
    // bytes count what is downloaded, of any package, at most its size (a
    // file whose check failed is downloaded again).
    uint64_t sizes = 0;
    // others collects the downloaded and checked bytes of the other install tasks; unlike `bytes`,
    // it is not capped at each package's size.
    uint64_t others = 0;
    uint64_t bytes = 0;
    for (const auto& held : m_tasks) {
        const PackageTask& other = *held;
        // Deletions have no download or check work and are left out of both sums.
        if (other.GetPackage().operation != PackageOrder::Install)
            continue;
        const uint64_t size = other.GetPackage().size;
        sizes += size;
        if (&other == &task) {
            bytes += std::min(downloaded, size);
            continue;
        }
        bytes += std::min(other.DownloadedBytes(), size);
        // A fresh task's downloaded bytes are not counted, and only tasks past their check add
        // checked bytes.
        if (other.State() != TaskStateFresh)
            others += other.DownloadedBytes();
        if (other.State() == TaskStatePrepared || other.State() == TaskStateDone
            || other.State() == TaskStateFailed)
            others += other.CheckedBytes();
    }
    // Example: package one of size 100 is prepared (100 downloaded, 100 checked) and package two
    // of size 300 is being checked at 150. That gives done = 300 + 150 + 200 = 650 of 800, bytes
    // 400 of 400, and item 450 of 600.
    ProgressEvent published(event.kind, downloaded + checked + others, 2 * sizes, event.text);
    published.itemDone = downloaded + checked;
    published.itemTotal = 2 * static_cast<uint64_t>(task.GetPackage().size);
    published.bytesDone = bytes;
    published.bytesTotal = sizes;
    published.fileDone = event.fileDone;
    published.fileTotal = event.fileTotal;
    m_service.PostSuppressibleProgress(published);
}

uint64_t PackageTransaction::_SumDone(PackageOrder order, bool install) const
{
    uint64_t done = 0;
    // Walks m_members, not m_tasks, because this runs on job threads while retries may reorder the
    // deque.
    for (const PackageTask* task : m_members) {
        if (task->GetPackage().operation != order)
            continue;
        // Only tasks with the requested order count, each adding its file tasks' install or
        // removal work done.
        for (const PackageFileTask* fileTask : task->FileTasks())
            done += install ? fileTask->GetInstallDone() : fileTask->GetRemoveDone();
    }
    return done;
}

uint64_t PackageTransaction::GetInstallDone() const
{
    return _SumDone(PackageOrder::Install, true);
}

uint64_t PackageTransaction::GetRemoveDone() const
{
    return _SumDone(PackageOrder::Delete, false);
}

uint64_t PackageTransaction::GetInstallTotal() const
{
    uint64_t total = 0;
    // Unlike the done sums, the totals add every member whatever its order; each task answers its
    // own total.
    for (const PackageTask* task : m_members)
        total += task->GetInstallTotal();
    return total;
}

uint64_t PackageTransaction::GetRemoveTotal() const
{
    uint64_t total = 0;
    for (const PackageTask* task : m_members)
        total += task->GetRemoveTotal();
    return total;
}

std::string PackageTransaction::_CurrentFile(const std::atomic<PackageTask*>& current) const
{
    // Loaded once, so the test and the use refer to the same task.
    const PackageTask* task = current.load();
    return task ? task->CurrentFilePath() : std::string();
}

std::string PackageTransaction::GetCurrentInstallFile() const
{
    return _CurrentFile(m_currentInstall);
}

void PackageTransaction::GetCurrentInstallFileProgress(uint64_t& done, uint64_t& total) const
{
    done = total = 0;
    const PackageTask* task = m_currentInstall.load();
    if (!task)
        return;
    // The same file as GetCurrentInstallFile: the first that is not done.
    for (const PackageFileTask* fileTask : task->FileTasks()) {
        if (fileTask->State() == FileTaskDone)
            continue;
        done = fileTask->GetInstallDone();
        total = fileTask->GetInstallSize();
        return;
    }
}

std::string PackageTransaction::GetCurrentRemoveFile() const
{
    return _CurrentFile(m_currentUninstall);
}

} // namespace updaterlib
