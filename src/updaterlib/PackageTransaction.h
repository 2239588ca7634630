#pragma once

#include "libs/common/eventloop/Event.h"
#include "libs/common/eventloop/ListenerBase.h"
#include "libs/common/eventloop/Notifier.h"
#include "updaterlib/EngineRecords.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace common::eventloop {
class Timer;
}

namespace updaterlib {

class PackageTask;
class PackageTransaction;
class ServiceContext;
class TargetChangeLog;

// The single report of a transaction's end, delivered on the service thread.
class TransactionStatusEvent : public common::eventloop::Event
{
public:
    static constexpr int32_t kSucceeded = 0;
    static constexpr int32_t kFailed = 1;
    static constexpr int32_t kStopped = 2;

    TransactionStatusEvent(PackageTransaction* ended, int32_t endStatus, const TaskError& endError,
                           std::string failedPackage = {}, std::string failedFile = {})
        : transaction(ended), status(endStatus), error(endError), package(std::move(failedPackage)),
          file(std::move(failedFile))
    {}

    PackageTransaction* transaction;
    int32_t status;  // 0 succeeded, 1 failed, 2 stopped
    TaskError error; // empty when status is 0
    // The package ("name version") and its file whose failure ended the
    // transaction, as far as known.
    std::string package;
    std::string file;
};

// Carries out what was asked for a set of packages: first the deletions, then
// the installations (a prepare transaction downloads and checks; a process
// transaction also installs), one package task at a time, retrying a failing
// package once at the back of the queue, and ends with one
// TransactionStatusEvent on `statusNotifier`. Built by a
// PackageTransactionFactory.
//
// The owner destroys a transaction only after its status event, or once the
// service thread has stopped.
//
// Threads: everything runs on the service thread (commands, task reports,
// steppers, retry timers), except the progress queries, which the installer's
// install jobs also call from job threads: they read only what does not move
// while a transaction runs (its members, fixed at creation) and atomics.
class PackageTransaction : public common::eventloop::ListenerBase
{
public:
    static constexpr int32_t kModePrepare = 0;
    static constexpr int32_t kModeProcess = 1;

    PackageTransaction(ServiceContext& service, int32_t mode);
    ~PackageTransaction() override;

    int32_t Mode() const { return m_mode; }

    // False without tasks; otherwise clears the cancel flags and retry
    // counts and answers whether a first step was started.
    bool StartTransaction();
    // Cancels every task's running operation and reverts its package; the
    // transaction then ends through its usual paths. False once it has ended.
    bool Abort();
    // Command 0 aborts; others are ignored.
    void OnCommand(PrepareCommandEvent& event);

    // A task's current step ended: 0 done, 1 failed but may be retried, 2 failed for good.
    void OnPackageTaskDone(PackageTask& task, int32_t result, const TaskError& error);
    // A task's download (kind 3) or check (kind 4) progress: its bytes in
    // `done`, its package size in `total`. Published for the whole transaction.
    void OnTaskProgress(PackageTask& task, const ProgressEvent& event);

    // Any thread. Install and removal work done and in all (files with the
    // base classes, bytes with the installer's), and the file at work.
    uint64_t GetInstallDone() const;
    uint64_t GetInstallTotal() const;
    uint64_t GetRemoveDone() const;
    uint64_t GetRemoveTotal() const;
    std::string GetCurrentInstallFile() const;
    std::string GetCurrentRemoveFile() const;
    // Any thread. The install work done and in all of the file at work; both
    // 0 without one.
    void GetCurrentInstallFileProgress(uint64_t& done, uint64_t& total) const;

    // Its dispatcher is the service thread.
    common::eventloop::NotifierOf<TransactionStatusEvent> statusNotifier;

    // Continues with the first task that is not done; true when a step was started.
    bool _ProcessNext();

    ServiceContext& Service() const { return m_service; }
    // In processing order, the front first.
    const std::deque<std::unique_ptr<PackageTask>>& Tasks() const { return m_tasks; }
    const TaskError& LastError() const { return m_lastError; }
    bool IsCancelled() const { return m_cancelled; }
    bool IsFinished() const { return m_finished; }

    // Retry timers of the tasks: owned here until they fire.
    void AddPendingTimer(std::unique_ptr<common::eventloop::Timer> timer);
    // Destroys the timer (also from its own callback).
    void RemovePendingTimer(common::eventloop::Timer* timer);
    size_t PendingTimerCount() const { return m_pendingTimers.size(); }

    // Expires when the transaction is destroyed; held weakly by loop sources
    // that may still be attached then.
    std::weak_ptr<const void> Lifetime() const { return m_lifetime; }

    // Where the target records each install and removal while it is made
    // (TargetChangeLog); none: not recorded. Before the transaction starts.
    void SetChangeLog(std::shared_ptr<TargetChangeLog> log) { m_changeLog = std::move(log); }

private:
    friend class PackageTransactionFactory;

    void _SetTasks(std::deque<std::unique_ptr<PackageTask>> tasks);
    // Marks the package as being prepared if it was available, makes the task
    // the current one of `step` and runs its first step.
    bool _StartStep(PackageTask& task, TaskStep step);
    std::atomic<PackageTask*>* _Current(TaskStep step);
    void _End(int32_t status, const TaskError& error, const PackageTask* failed = nullptr);
    uint64_t _SumDone(PackageOrder order, bool install) const;
    std::string _CurrentFile(const std::atomic<PackageTask*>& current) const;

    std::list<std::unique_ptr<common::eventloop::Timer>> m_pendingTimers;
    const int32_t m_mode;
    std::deque<std::unique_ptr<PackageTask>> m_tasks;
    // The same tasks in creation order, never reordered: what other threads read.
    std::vector<PackageTask*> m_members;
    std::atomic<PackageTask*> m_currentDownload{nullptr};
    std::atomic<PackageTask*> m_currentCheck{nullptr};
    std::atomic<PackageTask*> m_currentInstall{nullptr};
    std::atomic<PackageTask*> m_currentUninstall{nullptr};
    ServiceContext& m_service;
    TaskError m_lastError;
    bool m_cancelled = false;
    bool m_finished = false;
    std::shared_ptr<const void> m_lifetime;
    std::shared_ptr<TargetChangeLog> m_changeLog;
    // The tasks whose change the log has begun (service thread).
    std::set<const PackageTask*> m_changeBegun;
};

} // namespace updaterlib
