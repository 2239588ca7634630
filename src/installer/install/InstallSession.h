#pragma once

#include "installer/install/CardRecovery.h"
#include "platform/TargetFiles.h"
#include "updaterlib/UpdaterEvents.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace common::setting {
class ISetting;
}
namespace common::thread {
class ThreadManager;
}
namespace updaterlib {
class LocalizationConfig;
class ProgressEvent;
class UpdaterService;
} // namespace updaterlib

namespace wizard {

class UserInterfaceServices;
class WizardPackageTransactionFactory;

// The result of one command of the updater service: its kind, its code and
// the service's message, if any; kind None when no task answered.
struct SessionTaskResult
{
    updaterlib::TaskKind kind = updaterlib::TaskKind::None;
    updaterlib::UpdaterResult code = updaterlib::UpdaterResult::None;
    std::string message;
    int32_t httpStatus = 0;            // behind a DownloadFailed
    updaterlib::ResultDetail detail{}; // what failed, where known
    // The target's own account of a write that failed, in the user's words,
    // naming the file and why; it replaces the result's general text.
    std::string cause{};
    bool operator==(const SessionTaskResult&) const = default;
};

// The end of a preparation or processing run as the user must be told it:
// the run's own result, and whether the target's database was written back
// afterwards. Only both together are a success.
struct SessionRunOutcome
{
    SessionTaskResult run;
    bool databaseWritten = false;
    // Why the database was not written back, in the user's words, with what
    // to do; empty when it was.
    std::string databaseFailure;
    bool Succeeded() const { return run.code == updaterlib::UpdaterResult::Ok && databaseWritten; }
};

// What the engine reports while a session works, one call at a time and in
// order. The calls arrive on the updater service's thread or an install
// job's thread, and also on the owner's thread from within a command of the
// session (the state change a command makes, a refused command's result).
// The listener therefore passes each on to its own thread (the windows
// through UiCalls, the command line through its loop), never calls the
// session from within a call and does not block there.
class InstallSessionListener
{
public:
    virtual ~InstallSessionListener() = default;
    virtual void OnStateChanged(updaterlib::UpdaterState state, updaterlib::UpdaterState previous) = 0;
    virtual void OnTaskDone(const SessionTaskResult& result) = 0;
    virtual void OnProgress(const updaterlib::ProgressEvent& progress) = 0;
};

// How an InstallSession reaches its target and the engine.
struct InstallSessionOptions
{
    // Device or memory card; the current target's kind when unset.
    std::optional<bool> device;
    // Empty texts take the defaults: the current target's install path,
    // the wizard directory, "package.dat" beside the program, the
    // program's product version.
    std::string installPath;
    // The PC's working folder: the target works in a folder of its own below
    // it (TargetDataRoot), locked while the session is open. Empty: the
    // wizard directory.
    std::string workingFolder;
    // The target's working copy itself, in place of the one below the
    // working folder (tests and benchmarks that look into it).
    std::string localDataRoot;
    std::string packageDatSource;
    std::string installerVersion;
    std::string platform = "wince";
    std::string installerPlatform = "WIN32";
    // Whether a card's copies are read back and compared; unset: the
    // setting "VerifyAfterCopy" of the section "Device" (on by default).
    std::optional<bool> verifyAfterCopy;
    // How long Open waits for the service's first state.
    std::chrono::milliseconds startPatience{30000};
};

// The install flow for the current target, without windows: the target's
// transaction factory, its package database copied into the local data
// root, the download manager and the updater service over them, and the
// service's commands. The install page and the command line both drive it.
//
// Flow: Open, Synchronize, then for a selection Prepare and Process; after
// the last run of a selection, CompleteRun writes the database back (the
// Run... forms do all of that and wait). From Open until the session closes
// it holds the target's lock, so that no other installer works on the same
// target's database at the same time.
//
// Threads: everything is called on the owner's thread (the user-interface
// thread or the command line's main thread); the listener as said above.
// Open and the Run... forms block.
class InstallSession
{
public:
    enum class OpenResult
    {
        Opened,            // the service runs and is idle
        NotConnected,      // the device could not be reached
        DatabaseNotRead,   // the target's package database could not be copied
        ServiceNotStarted, // the service failed to start or to initialise
        TargetInUse,     // another installer works on the target or on its working copy (LockHolder names it)
        InvalidPath,     // the install path is not valid UTF-8: it would name another folder
        DatabaseDamaged, // the target's package database is damaged (see Open's `setAsideDamaged`)
    };

    using Options = InstallSessionOptions;

    // `settings` (the catalogue address among them), `localization` and `ui`
    // must outlive the session; `listener` may be null and must outlive the
    // session when given. The service's job threads come from the
    // process-wide ThreadManager; when the program has none, the sessions
    // share one made for them.
    InstallSession(common::setting::ISetting* settings, const updaterlib::LocalizationConfig* localization,
                   UserInterfaceServices& ui, InstallSessionListener* listener, Options options = {});
    // Stops the service's thread first.
    ~InstallSession();
    InstallSession(const InstallSession&) = delete;
    InstallSession& operator=(const InstallSession&) = delete;

    // (Re)builds everything for the target: stops and releases a previous
    // service, makes the factory, connects the target (asking the user to
    // retry where needed), copies its database, starts the service and waits
    // for its first state. Nothing else is made when a step fails.
    // With `setAsideDamaged`, a damaged database on a memory card is renamed
    // beside itself (DamagedDatabaseName) and the session starts with a new
    // one, which the next synchronisation fills and RecordInstalledFromTarget
    // completes; without it, or on a device, a damaged one answers DatabaseDamaged.
    OpenResult Open(bool setAsideDamaged = false);
    // Whether Open succeeded and the service still runs.
    bool IsOpen() const;
    // After Open answered TargetInUse: the other installer's host and
    // process, and the lock file on the target that says so (empty when the
    // working copy on this computer is what is in use).
    const std::string& LockHolder() const { return m_lockHolder; }
    const std::string& LockPath() const { return m_lockPath; }
    // After Open answered DatabaseNotRead: the Windows-numbered error of the
    // step that failed on the target (0 when unknown).
    uint32_t OpenError() const { return m_openError; }
    // What OpenError is about: the symbolic link that stopped it, or empty
    // (the target as a whole).
    const std::string& OpenErrorPath() const { return m_openErrorPath; }
    // The target path the damaged database was kept under by the last Open, or empty.
    const std::string& SetAsideDatabase() const { return m_setAside; }
    // The target's damaged database found by the last Open, or empty.
    const std::string& DamagedDatabase() const { return m_damaged; }
    // What the last Open found of a run that was stopped part way on the
    // target, and did about it before anything else (all empty: nothing).
    const CardRecovery& Recovery() const { return m_recovery; }
    // After a repairing Open and a synchronisation: records as installed what
    // the card holds whole (RecordInstalledFromCard). The number of packages,
    // or -1 when the session is not open or the database failed. The service
    // must be idle.
    int RecordInstalledFromTarget();

    // The service's commands; false (nothing asked) when the session is not
    // open or the service is not idle. Their results come as OnTaskDone.
    bool Synchronize();
    // Each request installs, removes or leaves alone (order None) one package.
    bool Prepare(const std::vector<updaterlib::PackageRequest>& selection);
    bool Process();
    // Asks the running command to stop; its result comes as usual (Cancelled).
    void Cancel();
    // A stop for an owner that is blocked in a Run... form: callable from any
    // thread, also after the session is gone. It cancels the running command
    // and the Run... forms issue no further one; they answer Cancelled instead.
    // Null until opened; Open makes a new one.
    std::function<void()> Stopper() const;

    // Writes the database back to the target after a run ended with
    // `result`, whatever the result, since even a failed or cancelled run
    // may have changed files there. Call it after processing and after a
    // preparation that did not succeed.
    SessionRunOutcome CompleteRun(const SessionTaskResult& result);

    // Blocking forms for an owner without a loop of its own: the command and
    // its result; kind -1 when the session could not ask (not open, not idle)
    // or no result came within `patience` (the command may then still run).
    SessionTaskResult RunSynchronize(std::chrono::milliseconds patience = std::chrono::minutes(10));
    // Prepares and processes the selection, then writes the database back;
    // after a preparation that failed, writes it back without processing.
    SessionRunOutcome RunSelection(const std::vector<updaterlib::PackageRequest>& selection,
                                   std::chrono::milliseconds patience = std::chrono::hours(4));

    // The last result of `kind` that the service reported, or kind -1.
    SessionTaskResult LastResult(updaterlib::TaskKind kind) const;

    // The service's state (5 while none runs).
    updaterlib::UpdaterState State() const;
    // For the package models and the progress dialogs, and the target's
    // paths (Factory()->InstallPath()); null until opened.
    std::shared_ptr<updaterlib::UpdaterService> Service() const;
    std::shared_ptr<WizardPackageTransactionFactory> Factory() const;

private:
    struct Shared;

    // The steps of Open, in order; each answers Opened to go on.
    std::shared_ptr<WizardPackageTransactionFactory> _MakeFactory(bool device) const;
    // Connects the target and takes its lock, then the lock on its working copy.
    OpenResult _TakeTarget(const std::shared_ptr<WizardPackageTransactionFactory>& factory);
    OpenResult _TakeWorkingCopy(const WizardPackageTransactionFactory& factory);
    // Copies the target's database into the working folder; a damaged one is
    // kept aside on a card when asked (and a new one begun), else refused.
    OpenResult _CopyDatabase(WizardPackageTransactionFactory& factory, bool device, bool setAsideDamaged);
    // Finishes or takes back what a run stopped part way left on the target,
    // in its files and in the working copy, and writes the record back.
    void _RecoverInterruptedRun(WizardPackageTransactionFactory& factory);
    // The download manager and the service over the factory, their events
    // wired to `shared`.
    std::shared_ptr<updaterlib::UpdaterService>
    _MakeService(const std::shared_ptr<WizardPackageTransactionFactory>& factory,
                 const std::shared_ptr<Shared>& shared) const;
    // Starts the service's thread and waits for its first state.
    OpenResult _StartService(std::shared_ptr<WizardPackageTransactionFactory> factory,
                             std::shared_ptr<updaterlib::UpdaterService> service,
                             std::shared_ptr<Shared> shared);
    void _Close();
    bool _Stopped() const;
    // Issues `command` and waits for the next result of `kind`.
    SessionTaskResult _RunAndWait(updaterlib::TaskKind kind, const std::function<bool()>& command,
                                  std::chrono::milliseconds patience);

    common::setting::ISetting* const m_settings;
    const updaterlib::LocalizationConfig* const m_localization;
    UserInterfaceServices& m_ui;
    InstallSessionListener* const m_listener;
    const Options m_options;
    std::shared_ptr<Shared> m_shared;
    // Shared by the sessions that found no ThreadManager; null when the program has its own.
    std::shared_ptr<common::thread::ThreadManager> m_pool;
    std::shared_ptr<WizardPackageTransactionFactory> m_factory;
    std::shared_ptr<updaterlib::UpdaterService> m_service;
    std::string m_lockHolder;
    std::string m_lockPath;
    uint32_t m_openError = 0;
    std::string m_openErrorPath;
    std::string m_setAside;
    std::string m_damaged;
    CardRecovery m_recovery;
    // The factory whose lock on the target this session holds.
    std::shared_ptr<WizardPackageTransactionFactory> m_locked;
    // The lock on the target's working copy on the PC.
    platform::FileLock m_workingLock;
};

} // namespace wizard
