/*
 * Runs one install session against a target, either a device or a memory card. Open builds a
 * transaction factory, locks the target and then the local working copy, and copies the target's
 * package database into the working copy. It sets a damaged database aside if asked, recovers a
 * run the target says was interrupted, and then starts an updater service, waiting for its first
 * state. The service's notifiers write into a Shared block rather than into the session;
 * _RunAndWait issues a command and waits there for its result, and RunSynchronize and RunSelection
 * are built on it. CompleteRun writes the working database back to the target, and _Close releases
 * everything in the reverse order of Open.
 */
#include "installer/install/InstallSession.h"

#include "installer/app/StartupValues.h"
#include "installer/app/WizardDirectory.h"
#include "installer/app/WizardLog.h"
#include "installer/install/DatabaseRepair.h"
#include "installer/install/RapiPackageTransactionFactory.h"
#include "installer/install/SDPackageTransactionFactory.h"
#include "installer/install/TargetPath.h"
#include "installer/install/TargetWorkingFolder.h"
#include "installer/localization/LocaleManager.h"
#include "installer/rapi/RapiFunctions.h"
#include "installer/targets/CurrentTarget.h"
#include "libs/common/eventloop/Notifier.h"
#include "libs/common/file/FileSystem.h"
#include "libs/common/network/http/HttpDownloadManager.h"
#include "libs/common/network/http/HttpFactoryWizard.h"
#include "libs/common/setting/ISetting.h"
#include "libs/common/thread/ThreadManager.h"
#include "melcoralib/favorites/Favorites.h"
#include "platform/LastError.h"
#include "platform/Utf.h"
#include "updaterlib/EngineRecords.h"
#include "updaterlib/PackageDatabase.h"
#include "updaterlib/UpdaterEvents.h"
#include "updaterlib/UpdaterService.h"

#include <condition_variable>
#include <ctime>
#include <mutex>

namespace wizard {

using namespace common::debug;

// What the service's notifiers reach: they may outlive the session while a
// window still holds the service, so they hold this rather than the session.
// `lock` guards `results`, `firstState` and `stopped`; the listener is
// called without it.
struct InstallSession::Shared
{
    // May be null; every notifier checks it before calling.
    InstallSessionListener* const listener;
    // Set in Open: true only for a card, and only when no damaged database was set aside in this
    // Open.
    const bool removeOldLayout;
    const std::string installPath;

    std::mutex lock;
    std::condition_variable changed;
    // Only appended to while a session is open. Each waiter records the size before it issues its
    // command and looks only at later entries, so an older result of the same kind is never taken
    // for the new one.
    std::vector<SessionTaskResult> results;
    // Only the first state change is kept; _StartService waits for it and opens the session only
    // when it is Idle.
    std::optional<updaterlib::UpdaterState> firstState;
    // Set by the closure from Stopper and never cleared; _RunAndWait checks it both before and
    // after it issues a command.
    bool stopped = false;

    Shared(InstallSessionListener* sessionListener, bool card, std::string path)
        : listener(sessionListener), removeOldLayout(card), installPath(std::move(path))
    {}
};

namespace {

// Read from kDeviceSection; when the setting is absent, its default is true.
constexpr const char* kVerifyAfterCopyKey = "VerifyAfterCopy";

// The job threads for sessions of a program without a ThreadManager of its
// own; it lives while a session holds it, so that one session ending does
// not take the threads of the next.
std::shared_ptr<common::thread::ThreadManager> SessionPool()
{
    static std::mutex lock;
    static std::weak_ptr<common::thread::ThreadManager> made;
    std::lock_guard guard(lock);
    // A pool made for an earlier session that is still held is shared, not made again.
    if (auto pool = made.lock())
        return pool;
    // A program with its own ThreadManager gets null here, and the session then holds no pool.
    if (common::thread::ThreadManager::Instance())
        return nullptr;
    // Only a weak reference is kept, so the pool ends when the last session that holds it lets go.
    auto pool = std::make_shared<common::thread::ThreadManager>();
    made = pool;
    return pool;
}

// A card may still hold the navigator's older layout, which the new catalogue
// replaces. What the target's database records as installed is never part of
// it: a database with installed packages leaves the card as it is, and the
// files it records stay in any case.
void RemoveOldLayout(const std::string& installPath, updaterlib::PackageDatabase* database)
{
    const auto [layout, variant] = updaterlib::UpdaterService::DetectOldLayout(installPath);
    // A negative layout means no old layout was found on the card.
    if (layout < 0)
        return;
    std::vector<std::string> recorded;
    bool packagesInstalled = true;
    // When the database is missing or cannot be read, nothing is removed.
    if (!database || database->GetInstalledFiles(recorded, packagesInstalled) != updaterlib::DbResult::Ok) {
        QND_LOG(MelcoraWizard, LogError, "Cannot tell what is installed in '%s'; its old installation stays.",
                installPath);
        return;
    }
    // A single installed package is enough to leave the whole card untouched.
    if (packagesInstalled)
        return;
    // The recorded files are passed along so that the removal keeps them.
    if (!updaterlib::UpdaterService::RemoveOldLayout(installPath, variant, recorded))
        QND_LOG(MelcoraWizard, LogError, "Failed to remove the old installation in '%s'.", installPath);
}

} // namespace

InstallSession::InstallSession(common::setting::ISetting* settings,
                               const updaterlib::LocalizationConfig* localization, UserInterfaceServices& ui,
                               InstallSessionListener* listener, Options options)
    : m_settings(settings), m_localization(localization), m_ui(ui), m_listener(listener),
      m_options(std::move(options))
{
    // May be null, as SessionPool returns null when the program already has a ThreadManager.
    m_pool = SessionPool();
}

InstallSession::~InstallSession()
{
    _Close();
}

void InstallSession::_Close()
{
    // A stop that failed, with the service marked abandoned, means its thread may still use the
    // service and the factory.
    if (m_service && !m_service->HardStop() && m_service->IsAbandoned()) {
        // Its thread still runs on the service and the factory: they are
        // left to the process's end rather than freed under it.
        QND_LOG(MelcoraWizard, LogError, "The updater service did not stop; it is left running.");
        // These holders are never deleted, so the service and the factory stay referenced until
        // the process ends.
        new std::shared_ptr<updaterlib::UpdaterService>(std::move(m_service));
        new std::shared_ptr<WizardPackageTransactionFactory>(m_factory);
    }
    // The service goes before the factory it was given.
    m_service.reset();
    // m_locked is set only when LockTarget took the lock, so only a lock actually taken is
    // released.
    if (m_locked) {
        m_locked->UnlockTarget();
        m_locked.reset();
    }
    m_factory.reset();
    m_shared.reset();
    // The working-copy lock goes last, after everything that used the working folder.
    m_workingLock.Release();
}

InstallSession::OpenResult InstallSession::Open(bool setAsideDamaged)
{
    // Open may be called again, for instance with setAsideDamaged after DatabaseDamaged; the
    // previous state is released first.
    _Close();
    // The option overrides the current target's kind.
    const bool device = m_options.device.value_or(GetCurrentTarget().device);
    std::shared_ptr<WizardPackageTransactionFactory> factory = _MakeFactory(device);
    // Invalid UTF-8 would reach the system as replacement characters and
    // name a folder beside the card's.
    if (!platform::IsValidUtf8(factory->InstallPath()) || !platform::IsValidUtf8(factory->LocalDataRoot())) {
        QND_LOG(MelcoraWizard, LogError, "The path '%s' is not valid UTF-8; nothing is written there.",
                factory->InstallPath());
        return OpenResult::InvalidPath;
    }
    // Each failed step closes again, so the target and working-copy locks taken so far are
    // released.
    if (const OpenResult taken = _TakeTarget(factory); taken != OpenResult::Opened) {
        _Close();
        return taken;
    }
    if (const OpenResult copied = _CopyDatabase(*factory, device, setAsideDamaged);
        copied != OpenResult::Opened) {
        _Close();
        return copied;
    }
    // Recovery runs before the service reads the working database, so the service starts on a
    // record that agrees with the files.
    _RecoverInterruptedRun(*factory);
    // A repair must not take the card's files for an old installation: the
    // new database records nothing yet, and nothing of the card is deleted.
    auto shared = std::make_shared<Shared>(m_listener, !device && m_setAside.empty(), factory->InstallPath());
    std::shared_ptr<updaterlib::UpdaterService> service = _MakeService(factory, shared);
    return _StartService(std::move(factory), std::move(service), std::move(shared));
}

std::shared_ptr<WizardPackageTransactionFactory> InstallSession::_MakeFactory(bool device) const
{
    // An explicit local data root wins; otherwise it is derived from the working folder, the
    // target kind and the install path.
    std::string localDataRoot = m_options.localDataRoot;
    if (localDataRoot.empty()) {
        const std::string working =
            m_options.workingFolder.empty() ? WizardDirectory() : m_options.workingFolder;
        const std::string installPath = m_options.installPath.empty() ? InstallPath() : m_options.installPath;
        localDataRoot = TargetDataRoot(working, device, installPath);
    }
    if (device)
        return std::make_shared<RapiPackageTransactionFactory>(localDataRoot, m_options.installPath,
                                                               m_options.packageDatSource);
    auto card = std::make_shared<SDPackageTransactionFactory>(localDataRoot, m_options.installPath,
                                                              m_options.packageDatSource);
    // The option decides if it is set; otherwise the setting decides, and with no settings object
    // verification is on.
    card->SetVerifyAfterCopy(m_options.verifyAfterCopy.value_or(
        !m_settings || m_settings->GetBool(kDeviceSection, kVerifyAfterCopyKey, true)));
    return card;
}

InstallSession::OpenResult
InstallSession::_TakeTarget(const std::shared_ptr<WizardPackageTransactionFactory>& factory)
{
    // A target that does not connect returns before any lock is taken.
    if (!factory->ConnectTarget(m_ui))
        return OpenResult::NotConnected;
    // Cleared on every attempt, so the holder or error of an earlier Open is never reported for
    // this one.
    m_lockHolder.clear();
    m_openError = 0;
    m_openErrorPath.clear();
    m_lockPath = factory->LockPath();
    switch (factory->LockTarget(m_lockHolder)) {
    case TargetLockResult::Taken:
        m_locked = factory;
        break;
    case TargetLockResult::InUse:
        return OpenResult::TargetInUse;
    case TargetLockResult::Failed:
        // The error is looked up against the lock file's path; RefusedLink names a symbolic link
        // the factory refused, if it refused one.
        m_openError = platform::LastError(m_lockPath);
        m_openErrorPath = factory->RefusedLink();
        return OpenResult::DatabaseNotRead;
    }
    // The working copy is locked only after the target. When it fails, Open's _Close unlocks the
    // target again.
    return _TakeWorkingCopy(*factory);
}

InstallSession::OpenResult InstallSession::_TakeWorkingCopy(const WizardPackageTransactionFactory& factory)
{
    const std::string& root = factory.LocalDataRoot();
    const std::string lock = JoinTargetPath(root, kWorkingLockName, '/');
    // The folder must exist before the lock file inside it can be taken.
    if (!common::file::CreateDirectories(root)) {
        m_openError = platform::LastError(root);
        QND_LOG(MelcoraWizard, LogError, "Cannot make the working folder %s", root);
        return OpenResult::DatabaseNotRead;
    }
    switch (m_workingLock.Take(lock)) {
    case platform::FileLock::Result::Taken:
        break;
    case platform::FileLock::Result::Busy:
        // The system lets go of it when its holder ends: there is nothing to delete.
        m_lockHolder = "another installer on this computer";
        // The lock path is cleared so that no one is offered a lock file to delete.
        m_lockPath.clear();
        QND_LOG(MelcoraWizard, LogWarning, "The working copy %s is in use by another installer", root);
        return OpenResult::TargetInUse;
    case platform::FileLock::Result::Failed:
        m_openError = platform::LastError(lock);
        QND_LOG(MelcoraWizard, LogError, "Cannot lock the working copy %s", lock);
        return OpenResult::DatabaseNotRead;
    }
    // Shared working files are adopted only when the data root was derived rather than given in
    // the options.
    if (m_options.localDataRoot.empty())
        AdoptSharedWorkingFiles(m_options.workingFolder.empty() ? WizardDirectory() : m_options.workingFolder,
                                root);
    return OpenResult::Opened;
}

InstallSession::OpenResult InstallSession::_CopyDatabase(WizardPackageTransactionFactory& factory,
                                                         bool device, bool setAsideDamaged)
{
    if (!factory.CopyDBtoTmp()) {
        // A refused symbolic link is reported as a name that cannot be resolved, together with the
        // link's path.
        if (!factory.RefusedLink().empty()) {
            m_openError = platform::kErrorCantResolveFilename;
            m_openErrorPath = factory.RefusedLink();
        }
        return OpenResult::DatabaseNotRead;
    }
    // Both are reset on every Open, so the caller sees only this attempt's damaged or set-aside
    // file.
    m_setAside.clear();
    m_damaged.clear();
    // A damaged database would fail the service's start, or read as packages without names.
    if (CheckDatabaseFile(factory.LocalDatabase()) != DatabaseHealth::Damaged)
        return OpenResult::Opened;
    const std::string target = factory.TargetDatabase();
    const std::string aside = DamagedDatabaseName(target, std::time(nullptr));
    // The PC cannot rename on a device; a card keeps the damaged file for whoever wants to look at it.
    m_damaged = target;
    // A device, or a caller that did not ask for it, gets DatabaseDamaged; the caller may then
    // call Open(true).
    if (!setAsideDamaged || device)
        return OpenResult::DatabaseDamaged;
    // The damaged file is renamed on the card under its time-stamped name, for instance
    // "packages.damaged-20240101-120000".
    if (!common::file::MoveFile(aside, target)) {
        m_openError = platform::LastError(target);
        QND_LOG(MelcoraWizard, LogError, "Failed to keep the damaged database '%s' as '%s'.", target, aside);
        return OpenResult::DatabaseNotRead;
    }
    QND_LOG(MelcoraWizard, LogInfo, "The damaged database '%s' is kept as '%s'.", target, aside);
    m_setAside = aside;
    // The database is copied again once the damaged file has been moved away, and the result of
    // that copy decides whether the session opens.
    return factory.CopyDBtoTmp() ? OpenResult::Opened : OpenResult::DatabaseNotRead;
}

void InstallSession::_RecoverInterruptedRun(WizardPackageTransactionFactory& factory)
{
    // Reset on every Open, so a report from an earlier run does not carry over.
    m_recovery = {};
    if (!factory.HasInterruptedRun())
        return;
    {
        // The block limits the database object's life to the recovery, before the record is copied
        // to the target.
        updaterlib::PackageDatabase database(m_settings);
        if (database.Init(m_localization, factory.LocalDataRoot()) != updaterlib::DbResult::Ok) {
            QND_LOG(MelcoraWizard, LogError, "The working copy %s cannot take what an interrupted run left",
                    factory.LocalDatabase());
            // When the working database cannot be opened, nothing is recovered and nothing is
            // copied back.
            m_recovery.problems.push_back(factory.LocalDatabase() + " could not be opened");
            return;
        }
        m_recovery = factory.RecoverInterruptedRun(database);
    }
    // Record and files agree now; the record goes to the target, and with it the change record.
    if (!factory.CopyDBtoTarget())
        QND_LOG(MelcoraWizard, LogError, "The record of what an interrupted run left could not reach %s: %s",
                factory.TargetDatabase(), factory.TakeWriteFailure());
}

std::shared_ptr<updaterlib::UpdaterService>
InstallSession::_MakeService(const std::shared_ptr<WizardPackageTransactionFactory>& factory,
                             const std::shared_ptr<Shared>& shared) const
{
    auto manager = common::network::http::HttpDownloadManager::Create();
    manager->SetFactory(std::make_unique<common::network::http::HttpFactoryWizard>(
        common::network::http::HttpTransportOptions::Read(m_settings)));
    // An empty version option falls back to ProductVersion.
    const std::string version =
        m_options.installerVersion.empty() ? ProductVersion() : m_options.installerVersion;
    auto service = std::make_shared<updaterlib::UpdaterService>(
        m_settings, factory->LocalDataRoot(), m_options.platform, manager, m_options.installerPlatform,
        version, m_localization);
    service->SetFactory(factory);
    // A package may replace a favourites category's file.
    service->SetPreparationHook(melcoralib::favorites::Favorites::CloseAllHook());

    // Every notifier captures the Shared block by value and never the session, so it stays valid
    // after the session ends.
    common::eventloop::Connect(service->stateChanged, [shared](updaterlib::StateChangedEvent& change) {
        if (shared->listener)
            shared->listener->OnStateChanged(change.state, change.previous);
        {
            std::lock_guard lock(shared->lock);
            if (!shared->firstState)
                shared->firstState = change.state;
        }
        // Waiters are notified after the lock is released; the listener was called before it was
        // taken.
        shared->changed.notify_all();
    });
    // The service outlives every call of its own notifier.
    updaterlib::UpdaterService* const owner = service.get();
    // Copied into the closure so that the notifier never reaches the factory.
    const std::string localDatabase = factory->LocalDatabase();
    common::eventloop::Connect(
        service->taskDone, [shared, owner, localDatabase](updaterlib::TaskDoneEvent& done) {
            // The PC cannot look into a device's folders.
            if (done.kind == updaterlib::TaskKind::Synchronization
                && done.code == updaterlib::UpdaterResult::Ok && shared->removeOldLayout)
                RemoveOldLayout(shared->installPath, owner->Database().get());
            SessionTaskResult result{done.kind, done.code, done.message, done.httpStatus, done.detail};
            // A service whose database failed answers every command as busy; the
            // user must hear of the database (a full working folder, say) instead.
            if (done.code == updaterlib::UpdaterResult::Busy
                && owner->State() == updaterlib::UpdaterState::Failed) {
                result.code = updaterlib::UpdaterResult::Database;
                result.message.clear();
                result.detail.path = localDatabase;
            }
            // The service works on the working folder's copy of the target's database.
            if ((result.code == updaterlib::UpdaterResult::Database
                 || result.code == updaterlib::UpdaterResult::ReadFailed)
                && result.detail.path.empty())
                result.detail.path = localDatabase;
            // The listener first: whoever waits for the result finds it told.
            if (shared->listener)
                shared->listener->OnTaskDone(result);
            {
                std::lock_guard lock(shared->lock);
                shared->results.push_back(result);
            }
            shared->changed.notify_all();
        });
    common::eventloop::Connect(service->progress, [shared](updaterlib::ProgressEvent& event) {
        if (shared->listener)
            shared->listener->OnProgress(event);
    });
    return service;
}

InstallSession::OpenResult
InstallSession::_StartService(std::shared_ptr<WizardPackageTransactionFactory> factory,
                              std::shared_ptr<updaterlib::UpdaterService> service,
                              std::shared_ptr<Shared> shared)
{
    if (!service->CreateThread()) {
        QND_LOG(MelcoraWizard, LogError, "Failed to start the updater service.");
        _Close();
        return OpenResult::ServiceNotStarted;
    }
    std::optional<updaterlib::UpdaterState> first;
    {
        std::unique_lock lock(shared->lock);
        // Waits at most startPatience; on a timeout no first state is recorded.
        shared->changed.wait_for(lock, m_options.startPatience,
                                 [&] { return shared->firstState.has_value(); });
        first = shared->firstState;
    }
    // Stored before the check, so that _Close stops the service and releases the factory when the
    // start failed.
    m_factory = std::move(factory);
    m_service = std::move(service);
    // A missing first state also differs from Idle, so a timeout fails the start, and the log
    // shows -2 for it.
    if (first != updaterlib::UpdaterState::Idle) {
        QND_LOG(MelcoraWizard, LogError, "The updater service did not initialise (state %d).",
                first ? updaterlib::ValueOf(*first) : -2);
        _Close();
        return OpenResult::ServiceNotStarted;
    }
    // m_shared is set only when the start succeeds, so Stopper and _RunAndWait need a session that
    // opened.
    m_shared = std::move(shared);
    return OpenResult::Opened;
}

bool InstallSession::IsOpen() const
{
    return m_service && !m_service->HasEnded();
}

bool InstallSession::Synchronize()
{
    // A service that is not idle gets no command, and false tells the caller so.
    if (!IsOpen() || m_service->State() != updaterlib::UpdaterState::Idle)
        return false;
    m_service->Synchronize();
    return true;
}

bool InstallSession::Prepare(const std::vector<updaterlib::PackageRequest>& selection)
{
    if (!IsOpen() || m_service->State() != updaterlib::UpdaterState::Idle)
        return false;
    m_service->PreparePackages(selection);
    return true;
}

bool InstallSession::Process()
{
    if (!IsOpen() || m_service->State() != updaterlib::UpdaterState::Idle)
        return false;
    m_service->StartProcessing();
    return true;
}

void InstallSession::Cancel()
{
    if (IsOpen())
        m_service->Cancel();
}

SessionRunOutcome InstallSession::CompleteRun(const SessionTaskResult& result)
{
    // With no factory the result comes back unchanged, and the database is reported as not
    // written.
    SessionRunOutcome outcome{result, false, {}};
    if (!m_factory)
        return outcome;
    // A write that failed says which file and why in place of the bare code.
    if (std::string failure = m_factory->TakeWriteFailure();
        !failure.empty() && result.code != updaterlib::UpdaterResult::Ok)
        outcome.run.cause = std::move(failure);
    // The working database is written back even after a failed run, so the target keeps whatever
    // was done.
    outcome.databaseWritten = m_factory->CopyDBtoTarget();
    if (!outcome.databaseWritten) {
        QND_LOG(MelcoraWizard, LogError, "Failed to write the package database back to '%s'.",
                m_factory->TargetDatabase());
        std::string why = m_factory->TakeWriteFailure();
        if (why.empty())
            why = LocaleManager::CurrentText("DLG_RES_DB_NOT_WRITTEN");
        // The reason, or a general text when there is none, is followed by a text asking the user
        // to try again.
        outcome.databaseFailure = why + " " + LocaleManager::CurrentText("DLG_RES_DB_AGAIN");
    }
    return outcome;
}

std::function<void()> InstallSession::Stopper() const
{
    // A session that is not open gets an empty function. The closure keeps the Shared block and
    // the service alive.
    if (!m_shared || !m_service)
        return {};
    return [shared = m_shared, service = m_service] {
        {
            std::lock_guard lock(shared->lock);
            shared->stopped = true;
        }
        service->Cancel();
    };
}

bool InstallSession::_Stopped() const
{
    // m_shared must be set; only _RunAndWait calls this, and only after checking it.
    std::lock_guard lock(m_shared->lock);
    return m_shared->stopped;
}

SessionTaskResult InstallSession::_RunAndWait(updaterlib::TaskKind kind, const std::function<bool()>& command,
                                              std::chrono::milliseconds patience)
{
    if (!m_shared)
        return {};
    const std::shared_ptr<Shared> shared = m_shared;
    size_t seen = 0;
    {
        std::lock_guard lock(shared->lock);
        // Results that came before this command are skipped by counting them now.
        seen = shared->results.size();
        // A stop that came earlier gives a Cancelled result without issuing the command.
        if (shared->stopped)
            return {kind, updaterlib::UpdaterResult::Cancelled, {}};
    }
    // A refused command, with no session or a service that is not idle, gives a default result of
    // kind None.
    if (!command())
        return {};
    // A stop that came while the service was still idle found nothing to
    // cancel; the command it missed is cancelled now.
    if (_Stopped())
        m_service->Cancel();
    std::unique_lock lock(shared->lock);
    SessionTaskResult found;
    // Waits at most `patience`; on a timeout `found` stays default, of kind None.
    shared->changed.wait_for(lock, patience, [&] {
        // The first new result of the wanted kind is taken; results of other kinds are passed
        // over.
        for (size_t i = seen; i < shared->results.size(); ++i)
            if (shared->results[i].kind == kind) {
                found = shared->results[i];
                return true;
            }
        return false;
    });
    return found;
}

SessionTaskResult InstallSession::RunSynchronize(std::chrono::milliseconds patience)
{
    return _RunAndWait(
        updaterlib::TaskKind::Synchronization, [this] { return Synchronize(); }, patience);
}

SessionRunOutcome InstallSession::RunSelection(const std::vector<updaterlib::PackageRequest>& selection,
                                               std::chrono::milliseconds patience)
{
    // Preparation and then processing each get the full patience.
    const SessionTaskResult prepared = _RunAndWait(
        updaterlib::TaskKind::Preparation, [&] { return Prepare(selection); }, patience);
    // A refused or timed-out step returns without writing the database back.
    if (prepared.kind == updaterlib::TaskKind::None)
        return {prepared, false, {}};
    // A failed preparation is still written back through CompleteRun.
    if (prepared.code != updaterlib::UpdaterResult::Ok)
        return CompleteRun(prepared);
    const SessionTaskResult processed = _RunAndWait(
        updaterlib::TaskKind::Processing, [this] { return Process(); }, patience);
    if (processed.kind == updaterlib::TaskKind::None)
        return {processed, false, {}};
    return CompleteRun(processed);
}

int InstallSession::RecordInstalledFromTarget()
{
    // Requires an idle service, so that the service is not working on the database at the same
    // time.
    if (!IsOpen() || !m_factory || m_service->State() != updaterlib::UpdaterState::Idle)
        return -1;
    const std::shared_ptr<updaterlib::PackageDatabase> database = m_service->Database();
    // A service without a database gives -1, the same as a database failure.
    return database ? RecordInstalledFromCard(*database, m_factory->InstallPath()) : -1;
}

SessionTaskResult InstallSession::LastResult(updaterlib::TaskKind kind) const
{
    if (m_shared) {
        std::lock_guard lock(m_shared->lock);
        // Searched from newest to oldest, so the latest result of the kind is returned.
        for (auto it = m_shared->results.rbegin(); it != m_shared->results.rend(); ++it)
            if (it->kind == kind)
                return *it;
    }
    return {};
}

updaterlib::UpdaterState InstallSession::State() const
{
    // Without a service the session reports Constructed.
    return m_service ? m_service->State() : updaterlib::UpdaterState::Constructed;
}

std::shared_ptr<updaterlib::UpdaterService> InstallSession::Service() const
{
    return m_service;
}

std::shared_ptr<WizardPackageTransactionFactory> InstallSession::Factory() const
{
    return m_factory;
}

} // namespace wizard
