/*
 * Runs the updater on its own service thread. Synchronize, PreparePackages and StartProcessing,
 * called from other threads, are accepted only from Idle: under m_lock they store the new state
 * and post a command event to the matching handler. Cancel claims an open synchronisation or sends
 * an abort to the running transaction. Synchronisation goes through a SynchronizationService whose
 * catalogue returns through MergeCatalogue; preparation and processing run a factory-made
 * PackageTransaction whose status event becomes a result code. Each task ends in a _Finish… method
 * that sets Idle and queues a TaskDoneEvent, which Flush sends once the lock is released.
 */
#include "updaterlib/UpdaterService.h"

#include "libs/common/debug/Log.h"
#include "libs/common/eventloop/AsyncCall.h"
#include "libs/common/file/FileSystem.h"
#include "libs/common/file/Path.h"
#include "libs/common/setting/ISetting.h"
#include "platform/LastError.h"
#include "updaterlib/DownloadRelay.h"
#include "updaterlib/EngineRecords.h"
#include "updaterlib/GroupModel.h"
#include "updaterlib/PackageDatabase.h"
#include "updaterlib/PackageModel.h"
#include "updaterlib/PackageTransaction.h"
#include "updaterlib/PackageTransactionFactory.h"
#include "updaterlib/SynchronizationService.h"

#include <algorithm>
#include <set>

QND_DEFINE_LOG_CHANNEL(UpdaterService)

namespace updaterlib {

using common::debug::LogError;
using common::debug::LogInfo;
using common::debug::LogWarning;

namespace {

// The folders of the old installation layout, removed in this order.
constexpr const char* kOldLayoutFolders[] = {
    "fonts", "gps", "history", "loc", "maps", "scripts", "skins", "traces", "voices", "defs",
};
constexpr const char* kOldLayoutProgram = "Quendel.exe";
// The pair DetectOldLayout reports when it finds the old layout and RemoveOldLayout accepts;
// DetectOldLayout answers -1, -1 when there is none.
constexpr int kOldLayout = 3;
constexpr int kOldLayoutVariant = 1;

// Synchronisation progress is counted in steps out of this total; the merge reports step 75 of it.
constexpr uint64_t kStepTotal = 100;

std::string Join(const std::string& directory, const std::string& name)
{
    return common::file::ComposePath(directory, name, "");
}

// The form in which recorded files and the names found on the target are compared.
std::string FoldedRelative(std::string path)
{
    // Only ASCII capitals are lowered and backslashes become slashes, so "Maps\Eu.DAT" and
    // "maps/eu.dat" compare equal, while other bytes must match exactly.
    for (char& c : path) {
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return path;
}

// Deletes `path` (named `relative` below the install folder) with its content,
// but the recorded files and the folders on their way. Links are removed, not
// followed. False when something that was to go stayed.
bool DeleteTreeKeeping(const std::string& path, const std::string& relative,
                       const std::set<std::string>& kept)
{
    // A path that is itself recorded stays, whole, with whatever lies below it.
    const std::string folded = FoldedRelative(relative);
    if (kept.count(folded))
        return true;
    // Nothing recorded lies below: the whole tree goes.
    const auto below = kept.lower_bound(folded + "/");
    // The set is ordered, so the first entry not less than "maps/" is the smallest that could
    // start with that prefix; if even it does not, none does. With kept {"maps/eu.dat"}, "maps"
    // finds a match and is walked, while "voices" finds none and is deleted outright.
    if (below == kept.end() || below->compare(0, folded.size() + 1, folded + "/") != 0)
        return common::file::DirectoryExists(path) ? common::file::DeleteTree(path)
                                                   : common::file::DeleteFile(path);
    // A recorded file reached through a link keeps the link; what it points to is not ours to walk.
    if (common::file::IsLink(path))
        return true;
    // The folder itself is left in place, since it lies on the way to a recorded file; the walk
    // stops at the first entry that could not go, leaving later entries untouched.
    bool ok = true;
    common::file::DirectoryList list(path, "*");
    while (ok && list.Next())
        ok = DeleteTreeKeeping(list.FullPath(), relative + "/" + list.Name(), kept);
    return ok;
}

} // namespace

// The default factory can be replaced by SetFactory; free space is measured with
// common::file::FreeSpace.
UpdaterService::UpdaterService(common::setting::ISetting* settings, std::string dataRoot,
                               std::string platform,
                               std::shared_ptr<common::network::http::HttpDownloadManager> downloadManager,
                               std::string installerPlatform, std::string installerVersion,
                               const LocalizationConfig* localizationConfig)
    : m_downloadManager(std::move(downloadManager)), m_factory(std::make_shared<PackageTransactionFactory>()),
      m_dataRoot(std::move(dataRoot)), m_platform(std::move(platform)),
      m_installerPlatform(std::move(installerPlatform)), m_installerVersion(std::move(installerVersion)),
      m_syncCommand(this), m_prepareCommand(this), m_processCommand(this), m_commandNotifier(this),
      m_localizationConfig(localizationConfig), m_settings(settings), m_freeSpace(common::file::FreeSpace)
{
    // Each data root (one per target in the installer) caches its own catalogue.
    m_cacheDir = Join(m_dataRoot, "updates");
    // The catalogue copy lies in the data root's "updates" folder as updates.xml.
    m_cacheFile = m_cacheDir + "/updates.xml";
    // Now, before the owner queues any download: the manager's notifier may
    // only be connected to before transfers run.
    if (m_downloadManager)
        m_relay = DownloadRelay::For(m_downloadManager);
    // Posting to these commands runs the handlers with this service as receiver, so the work
    // happens on the service thread and not on the caller's.
    common::eventloop::Connect(*this, m_syncCommand, &UpdaterService::OnSynchronize);
    common::eventloop::Connect(*this, m_prepareCommand, &UpdaterService::OnPreparePackages);
    common::eventloop::Connect(*this, m_processCommand, &UpdaterService::OnStartProcessPackages);
}

UpdaterService::~UpdaterService()
{
    // A thread still running is stopped before the members it uses are destroyed.
    if (IsCreated() && !HasEnded())
        HardStop();
    // A catalogue download still running is of no use to anybody now.
    if (m_syncService)
        m_syncService->Cancel();
    // The transaction, then the synchronisation service, are destroyed here in this order rather
    // than in member order.
    m_transaction.reset();
    m_syncService.reset();
}

bool UpdaterService::InitInstance()
{
    // If the base thread does not start, the initialisation is never posted and the state never
    // leaves its starting value.
    if (!Thread::InitInstance())
        return false;
    // Commands are refused until the state leaves 5, so nothing can be
    // queued ahead of it.
    common::eventloop::PostAsyncCall(*this, [this] { _Initialize(); });
    return true;
}

// m_factory is read only by the handlers on the service thread, so a replacement takes effect for
// the next preparation or processing.
void UpdaterService::SetFactory(std::shared_ptr<PackageTransactionFactory> factory)
{
    m_factory = std::move(factory);
}

UpdaterState UpdaterService::State() const
{
    std::lock_guard lock(m_lock);
    return m_state;
}

// A shared_ptr copy is returned under the lock, so the caller can use the database without holding
// m_lock.
std::shared_ptr<PackageDatabase> UpdaterService::Database() const
{
    std::lock_guard lock(m_lock);
    return m_database;
}

void UpdaterService::_Initialize()
{
    if (_InitDatabase()) {
        // A platform given to the constructor wins; otherwise the one the database stored is used.
        if (m_platform.empty()) {
            std::string stored;
            if (Database()->GetPlatform(stored) == DbResult::Ok)
                m_platform = stored;
        }
        std::lock_guard lock(m_lock);
        _SetState(UpdaterState::Idle);
    } else {
        QND_LOG(UpdaterService, LogError, "Failed to initialize package database on service start.");
        std::lock_guard lock(m_lock);
        const UpdaterState previous = m_state;
        m_state = UpdaterState::Failed;
        m_delivery.Queue(stateChanged, std::make_unique<StateChangedEvent>(UpdaterState::Failed, previous));
    }
    // Events queued under the lock go out only here, after it is released.
    m_delivery.Flush();
}

bool UpdaterService::_InitDatabase()
{
    auto database = std::make_shared<PackageDatabase>(m_settings);
    if (database->Init(m_localizationConfig, m_dataRoot) != DbResult::Ok)
        return false;
    std::lock_guard lock(m_lock);
    m_database = std::move(database);
    return true;
}

// Callers hold m_lock. Failed is final: no later call leaves it. The state is stored in the
// database first, and if storing fails the service becomes Failed instead. For example, Idle to
// Synchronizing with a failing write queues (Failed, Idle), and the command sees the state differ
// and reports Busy.
void UpdaterService::_SetState(UpdaterState state)
{
    if (m_state == UpdaterState::Failed)
        return;
    const UpdaterState previous = m_state;
    const DbResult written = m_database ? m_database->SetUpdaterState(state) : DbResult::NotOpen;
    if (written == DbResult::Ok) {
        m_state = state;
    } else {
        QND_LOG(UpdaterService, LogError, "Failed to store updater state %d (%d).", state,
                static_cast<int>(written));
        m_state = UpdaterState::Failed;
    }
    // Queued, not posted: the caller's Flush delivers it after m_lock is released, in order with
    // any TaskDoneEvent queued alongside.
    m_delivery.Queue(stateChanged, std::make_unique<StateChangedEvent>(m_state, previous));
}

// ---- Commands ----

void UpdaterService::Synchronize()
{
    bool accepted = false;
    {
        std::lock_guard lock(m_lock);
        if (m_state == UpdaterState::Idle) {
            _SetState(UpdaterState::Synchronizing);
            // Accepted only when the new state was actually stored.
            accepted = m_state == UpdaterState::Synchronizing;
        }
        if (accepted) {
            // Each accepted synchronisation gets its own number; m_openSync of 0 means none is
            // open, which is how Cancel and the finish claim it.
            m_openSync = ++m_syncCounter;
            m_syncCommand.Post(std::make_unique<SynchronizationParams>(m_openSync));
        }
    }
    m_delivery.Flush();
    if (!accepted)
        m_delivery.Post(taskDone,
                        std::make_unique<TaskDoneEvent>(TaskKind::Synchronization, UpdaterResult::Busy));
}

void UpdaterService::PreparePackages(const std::vector<PackageRequest>& packages)
{
    bool accepted = false;
    {
        std::lock_guard lock(m_lock);
        // The progress is reset before the state is checked, so a refused request sends it too.
        m_delivery.Queue(progress, std::make_unique<ProgressEvent>(kProgressPrepare, 0, 0));
        if (m_state == UpdaterState::Idle) {
            _SetState(UpdaterState::Preparing);
            accepted = m_state == UpdaterState::Preparing;
        }
        if (accepted)
            m_prepareCommand.Post(std::make_unique<PreparePackagesParams>(packages));
    }
    m_delivery.Flush();
    if (!accepted)
        m_delivery.Post(taskDone, std::make_unique<TaskDoneEvent>(TaskKind::Processing, UpdaterResult::Busy));
}

void UpdaterService::StartProcessing()
{
    bool accepted = false;
    {
        std::lock_guard lock(m_lock);
        // A second processing request while one runs is ignored without a Busy answer; any other
        // non-Idle state gets Busy.
        if (m_state == UpdaterState::Processing)
            return;
        if (m_state == UpdaterState::Idle) {
            _SetState(UpdaterState::Processing);
            accepted = m_state == UpdaterState::Processing;
        }
        if (accepted)
            m_processCommand.Post(std::make_unique<VoidParams>());
    }
    m_delivery.Flush();
    if (!accepted)
        m_delivery.Post(taskDone, std::make_unique<TaskDoneEvent>(TaskKind::Processing, UpdaterResult::Busy));
}

void UpdaterService::Cancel()
{
    bool synchronizing = false;
    SynchronizationService* sync = nullptr;
    bool claimed = false;
    {
        std::lock_guard lock(m_lock);
        if (m_state == UpdaterState::Synchronizing) {
            synchronizing = true;
            // An open number means nobody has claimed the outcome yet. Zeroing it makes
            // OnSynchronize drop a command still queued, and makes a later finish by the
            // synchronisation fail to claim it, so only Cancel reports.
            if (m_openSync != 0) {
                m_openSync = 0;
                claimed = true;
                sync = m_syncService.get();
            } else if (m_syncService) {
                // The parse or the merge has claimed the outcome: it stops
                // at its next element or package and reports 22 itself.
                m_syncService->StopWork();
            }
        }
    }
    if (synchronizing) {
        // These run after m_lock is released, since _FinishSync takes the lock again.
        if (claimed) {
            if (sync)
                sync->Cancel();
            _FinishSync(UpdaterResult::Cancelled, {});
        }
        return;
    }
    // Only the first Cancel sends the abort. The flag also silences PostSuppressibleProgress until
    // the next preparation or transaction start clears it.
    if (m_cancelRequested.exchange(true))
        return;
    m_delivery.Post(progress, std::make_unique<ProgressEvent>(kProgressCancel, 0, 0));
    m_commandNotifier.Post(std::make_unique<PrepareCommandEvent>(PrepareCommandEvent::kAbort));
}

// ---- Synchronisation ----

void UpdaterService::OnSynchronize(SynchronizationParams& params)
{
    // Dropped when Cancel claimed this synchronisation after it was posted.
    if (!_IsSynchronizationOpen(params.sequence))
        return;
    if (!m_syncService) {
        auto created = std::make_unique<SynchronizationService>(
            m_brand, m_settings, m_cacheFile, m_downloadManager, this, m_platform, m_appVersion,
            m_installerPlatform, m_installerVersion);
        // Assigned under m_lock because Cancel reads m_syncService from other threads; it is made
        // once and reused by later synchronisations.
        std::lock_guard lock(m_lock);
        m_syncService = std::move(created);
    }
    m_syncService->Synchronize(params.sequence);
}

bool UpdaterService::_IsSynchronizationOpen(uint64_t sequence)
{
    std::lock_guard lock(m_lock);
    return sequence != 0 && m_openSync == sequence;
}

bool UpdaterService::_ClaimSynchronization(uint64_t sequence)
{
    std::lock_guard lock(m_lock);
    if (sequence == 0 || m_openSync != sequence)
        return false;
    m_openSync = 0;
    return true;
}

void UpdaterService::MergeCatalogue(std::vector<Package> packages, std::vector<PackageGroup> groups,
                                    const std::vector<RefusedPackage>& refused)
{
    PostSuppressibleProgress(ProgressEvent(kProgressSync, 75, kStepTotal, "merging database info"));
    const std::shared_ptr<PackageDatabase> database = Database();
    SynchronizationService* const sync = m_syncService.get();
    // The merge polls this to stop early once Cancel has called StopWork on the synchronisation
    // service.
    const auto stopped = [sync] { return sync && sync->WorkStopped(); };
    const DbResult merged = database
                                ? database->UpdateDatabase(std::move(groups), std::move(packages), stopped)
                                : DbResult::NotOpen;
    // Brand, platform and version are written whether the merge succeeded or not.
    if (database) {
        if (!m_brand.empty())
            database->SetBrand(m_brand);
        if (!m_platform.empty())
            database->SetPlatform(m_platform);
        if (!m_appVersion.empty())
            database->SetVersion(m_appVersion);
        else
            database->SetApplicationFromInstalled();
    }
    ResultDetail detail;
    detail.refused = refused;
    // A merge failure counts as Cancelled only if a stop was requested, otherwise as Database. The
    // refused packages are reported in every case.
    _FinishSync(merged == DbResult::Ok ? UpdaterResult::Ok
                : stopped()            ? UpdaterResult::Cancelled
                                       : UpdaterResult::Database,
                {}, 0, detail);
}

void UpdaterService::_FinishSync(UpdaterResult code, const std::string& message, int32_t httpStatus,
                                 const ResultDetail& detail)
{
    {
        std::lock_guard lock(m_lock);
        _SetState(UpdaterState::Idle);
        // State change and result are queued under one lock, so listeners receive the Idle change
        // before the result.
        m_delivery.Queue(taskDone, std::make_unique<TaskDoneEvent>(TaskKind::Synchronization, code, message,
                                                                   httpStatus, detail));
    }
    m_delivery.Flush();
}

// ---- Preparation and processing ----

void UpdaterService::OnPreparePackages(PreparePackagesParams& params)
{
    // The previous transaction is dropped, and a cancel left from an earlier task no longer
    // silences progress.
    m_transaction.reset();
    m_cancelRequested = false;
    const std::shared_ptr<PackageDatabase> database = Database();
    std::vector<Package> touched;
    // The requests are recorded in the database, which returns the packages they touched.
    if (!database || database->SetPackageOperations(params.packages, touched) != DbResult::Ok) {
        _FinishPrepare(UpdaterResult::Database);
        return;
    }
    std::vector<Package> work;
    for (Package& package : touched) {
        // Installing what is prepared waits for processing; what is installed is no work.
        const bool install = package.operation == PackageOrder::Install
                             && package.status != PackageStatus::Prepared
                             && package.status != PackageStatus::Installed;
        // For example, an Install of a Prepared or Installed package is skipped, any Delete is
        // kept, and other operations are not work for the preparation.
        if (install || package.operation == PackageOrder::Delete)
            work.push_back(std::move(package));
    }
    if (work.empty()) {
        _FinishPrepare(UpdaterResult::Ok);
        return;
    }
    // The versions these installs replace stay on the target until processing
    // puts their successors there; the space check counts them as freed.
    std::vector<int> installs;
    for (const Package& package : work) {
        if (package.operation == PackageOrder::Install)
            installs.push_back(package.id);
    }
    std::vector<Package> replaced;
    if (database->GetReplacedPackages(installs, replaced) != DbResult::Ok) {
        _FinishPrepare(UpdaterResult::Database);
        return;
    }
    // A non-empty text means the target refuses an install; that text becomes the result's
    // message.
    if (const std::string refusal = _RefusedByTarget(*database, work, replaced); !refusal.empty()) {
        _FinishPrepare(UpdaterResult::RefusedByCard, {}, 0, refusal);
        return;
    }
    int64_t freed = 0;
    for (const Package& package : replaced)
        freed += package.size;
    _StartPreparePackages(work, freed);
}

void UpdaterService::_StartPreparePackages(const std::vector<Package>& packages, int64_t replacedSize)
{
    // The navigation engine's text translation and voice file manager have
    // no counterpart in the installer.
    QND_LOG(UpdaterService, LogWarning, "No TranslationDomain");
    QND_LOG(UpdaterService, LogWarning, "No VoiceGuidanceFileManager");
    // For example, installs of 300 and 200, a delete of 100 and replaced versions of 150 need 500
    // - 100 - 150 = 250; with less free space the result is NoSpace. When nothing is needed, no
    // check is made.
    int64_t netSize = -replacedSize;
    for (const Package& package : packages) {
        if (package.operation == PackageOrder::Install)
            netSize += package.size;
        else if (package.operation == PackageOrder::Delete)
            netSize -= package.size;
    }
    if (netSize > 0) {
        // An unknown amount (-1) does not stop the preparation.
        const int64_t freeSpace = m_freeSpace ? m_freeSpace(m_dataRoot) : -1;
        if (freeSpace >= 0 && freeSpace < netSize) {
            _FinishPrepare(UpdaterResult::NoSpace);
            return;
        }
    }
    if (m_preparationHook)
        m_preparationHook();
    std::unique_ptr<PackageTransaction> transaction =
        m_factory ? m_factory->CreateTransaction(*this, PackageTransaction::kModePrepare, packages) : nullptr;
    // A transaction that cannot be made or started is reported as Cancelled.
    if (!transaction || !_StartTransaction(std::move(transaction))) {
        QND_LOG(UpdaterService, LogWarning, "StartTransaction failed.");
        _FinishPrepare(UpdaterResult::Cancelled);
    }
}

void UpdaterService::OnStartProcessPackages(VoidParams&)
{
    const std::shared_ptr<PackageDatabase> database = Database();
    std::vector<Package> prepared;
    std::vector<Package> pendingDeletes;
    std::vector<Package> inWork;
    bool read = database && database->GetPreparedInstalls(prepared) == DbResult::Ok
                && database->GetPendingDeletes(pendingDeletes) == DbResult::Ok
                && database->GetPackagesInWork(inWork) == DbResult::Ok;
    // What an interrupted preparation left half done is deleted.
    for (size_t i = 0; read && i < inWork.size(); ++i)
        read = database->SetPackageOperation(inWork[i].id, PackageOrder::Delete) == DbResult::Ok;
    // Re-read so that these packages carry their new Delete operation.
    if (read && !inWork.empty())
        read = database->GetPackagesInWork(inWork) == DbResult::Ok;
    // The installed versions that the prepared ones replace go right after
    // their successors are on the target (the transaction places them so).
    std::vector<int> installs;
    for (const Package& package : prepared)
        installs.push_back(package.id);
    std::vector<Package> replaced;
    if (read)
        read = database->GetReplacedPackages(installs, replaced) == DbResult::Ok;
    for (size_t i = 0; read && i < replaced.size(); ++i) {
        read = database->SetPackageOperation(replaced[i].id, PackageOrder::Delete) == DbResult::Ok;
        // The local copy is updated too, since replaced is not read again.
        replaced[i].operation = PackageOrder::Delete;
    }
    // Any failed read or write stops here with ReadFailed, before a transaction exists.
    if (!read) {
        _FinishProcess(UpdaterResult::ReadFailed);
        return;
    }
    // Work goes in this order: pending deletes, leftovers of an interrupted preparation, replaced
    // versions, then the prepared installs.
    std::vector<Package> work = std::move(pendingDeletes);
    work.insert(work.end(), inWork.begin(), inWork.end());
    // Matching by id keeps a replaced version that is already pending deletion from appearing
    // twice.
    for (Package& package : replaced) {
        const bool listed =
            std::any_of(work.begin(), work.end(), [&](const Package& held) { return held.id == package.id; });
        if (!listed)
            work.push_back(std::move(package));
    }
    work.insert(work.end(), prepared.begin(), prepared.end());
    if (work.empty()) {
        _FinishProcess(UpdaterResult::Ok);
        return;
    }
    std::unique_ptr<PackageTransaction> transaction =
        m_factory ? m_factory->CreateTransaction(*this, PackageTransaction::kModeProcess, work) : nullptr;
    if (!transaction || !_StartTransaction(std::move(transaction))) {
        QND_LOG(UpdaterService, LogWarning, "StartTransaction failed.");
        _FinishProcess(UpdaterResult::Cancelled);
    }
}

bool UpdaterService::_StartTransaction(std::unique_ptr<PackageTransaction> transaction)
{
    m_transaction = std::move(transaction);
    m_transactionReported = false;
    m_cancelRequested = false;
    // Both connections are made before StartTransaction, so an event sent while starting already
    // finds its receiver.
    common::eventloop::Connect(*this, m_transaction->statusNotifier, &UpdaterService::OnTransactionStatus);
    common::eventloop::Connect(*m_transaction, m_commandNotifier, &PackageTransaction::OnCommand);
    if (m_transaction->StartTransaction())
        return true;
    // It may have ended on its own already; its status event is then not
    // reported a second time.
    m_transactionReported = true;
    return false;
}

void UpdaterService::OnTransactionStatus(TransactionStatusEvent& event)
{
    // Events from an earlier transaction, and any after the first for this one, are ignored.
    if (event.transaction != m_transaction.get() || m_transactionReported)
        return;
    m_transactionReported = true;
    QND_LOG(UpdaterService, LogInfo, "Updater transaction result: %d", event.status);
    UpdaterResult code = UpdaterResult::Ok;
    ResultDetail detail;
    int32_t httpStatus = 0;
    // A status of 0 is success. Otherwise the error category picks the code; the failing package
    // and file go into the detail.
    if (event.status != 0) {
        detail.package = event.package;
        detail.file = event.file;
        switch (event.error.category) {
        case ErrorCategory::Cancelled:
            QND_LOG(UpdaterService, LogInfo, "Transaction canceled by user.");
            code = UpdaterResult::Cancelled;
            // A stop is nobody's failure.
            detail = {};
            break;
        case ErrorCategory::Http:
        case ErrorCategory::HttpOther:
            code = UpdaterResult::DownloadFailed;
            httpStatus = event.error.code;
            break;
        case ErrorCategory::Integrity:
            code = UpdaterResult::Integrity;
            break;
        case ErrorCategory::FileSystem:
            // A full target is the user's to deal with, not an input/output fault.
            code = event.error.code == static_cast<int32_t>(platform::kErrorDiskFull) ? UpdaterResult::NoSpace
                                                                                      : UpdaterResult::Io;
            detail.systemError = event.error.code;
            break;
        case ErrorCategory::Database:
            code = UpdaterResult::Database;
            break;
        default:
            code = UpdaterResult::Busy;
            break;
        }
    }
    // The mode it was created with decides whether the result ends a preparation or a processing.
    if (m_transaction->Mode() == PackageTransaction::kModePrepare)
        _FinishPrepare(code, detail, httpStatus);
    else
        _FinishProcess(code, detail, httpStatus);
}

std::string UpdaterService::_RefusedByTarget(PackageDatabase& database, const std::vector<Package>& work,
                                             const std::vector<Package>& replaced)
{
    if (!m_factory)
        return {};
    std::vector<Package> installs;
    // What leaves the target with this run no longer stands in the way.
    std::multiset<std::string> leaving;
    auto addLeaving = [&leaving](const Package& package) {
        for (const PackageFile& file : package.files)
            leaving.insert(TargetRelativePath(file));
    };
    for (const Package& package : work) {
        if (package.operation == PackageOrder::Install)
            installs.push_back(package);
        else
            addLeaving(package);
    }
    // Without installs there is nothing to refuse, and an empty text means no refusal.
    if (installs.empty())
        return {};
    for (const Package& package : replaced)
        addLeaving(package);
    std::vector<std::string> installed;
    bool anyInstalled = false;
    // Without the list the check still sees the selection's own files.
    if (database.GetInstalledFiles(installed, anyInstalled) != DbResult::Ok)
        installed.clear();
    std::vector<std::string> kept;
    for (std::string& file : installed) {
        if (auto it = leaving.find(file); it != leaving.end())
            leaving.erase(it);
        else
            kept.push_back(std::move(file));
    }
    // What stays installed once the leaving files are gone is what the selected installs are
    // checked against.
    return m_factory->RefuseInstalls(installs, kept);
}

void UpdaterService::_FinishPrepare(UpdaterResult code, const ResultDetail& detail, int32_t httpStatus,
                                    const std::string& message)
{
    {
        std::lock_guard lock(m_lock);
        _SetState(UpdaterState::Idle);
        m_delivery.Queue(taskDone,
                         std::make_unique<TaskDoneEvent>(TaskKind::Preparation, code,
                                                         message.empty() ? PreparationMessage(code) : message,
                                                         httpStatus, detail));
    }
    m_delivery.Flush();
}

void UpdaterService::_FinishProcess(UpdaterResult code, const ResultDetail& detail, int32_t httpStatus)
{
    // Without a version from the caller, the application version is derived from what is installed
    // after every processing, successful or not.
    if (m_appVersion.empty()) {
        if (const std::shared_ptr<PackageDatabase> database = Database())
            database->SetApplicationFromInstalled();
    }
    {
        std::lock_guard lock(m_lock);
        _SetState(UpdaterState::Idle);
        m_delivery.Queue(taskDone, std::make_unique<TaskDoneEvent>(TaskKind::Processing, code, std::string(),
                                                                   httpStatus, detail));
    }
    m_delivery.Flush();
}

// ---- Progress ----

void UpdaterService::PostSuppressibleProgress(const ProgressEvent& event)
{
    // Used for progress a cancel should silence, such as the merge step.
    if (!m_cancelRequested)
        m_delivery.Post(progress, event.Copy());
}

void UpdaterService::PublishProgress(PackageTransaction& transaction)
{
    const uint64_t installTotal = transaction.GetInstallTotal();
    // Install progress is published only once the transaction knows a total.
    if (installTotal != 0) {
        auto event = std::make_unique<ProgressEvent>(kProgressInstall, transaction.GetInstallDone(),
                                                     installTotal, transaction.GetCurrentInstallFile());
        transaction.GetCurrentInstallFileProgress(event->itemDone, event->itemTotal);
        // The current file's progress is sent both as the item and as the file.
        event->fileDone = event->itemDone;
        event->fileTotal = event->itemTotal;
        m_delivery.Post(progress, std::move(event));
    }
    // Removals still waiting have nothing to show: an install that replaces
    // nothing, or whose replaced versions go later, reports no removal.
    const uint64_t removeTotal = transaction.GetRemoveTotal();
    const uint64_t removeDone = transaction.GetRemoveDone();
    std::string removing = transaction.GetCurrentRemoveFile();
    if (removeTotal != 0 && (removeDone != 0 || !removing.empty()))
        m_delivery.Post(progress, std::make_unique<ProgressEvent>(kProgressRemove, removeDone, removeTotal,
                                                                  std::move(removing)));
}

// ---- Models and the old layout ----

std::shared_ptr<PackageModel> UpdaterService::CreatePackageModel(int groupId, int variant)
{
    // The model gets a raw pointer; the database is kept alive by m_database, not by the model or
    // by the copy returned by Database(), which ends with this statement.
    return std::make_shared<PackageModel>(Database().get(), groupId, variant);
}

std::shared_ptr<GroupModel> UpdaterService::CreateGroupModel(int parentId, int variant)
{
    return std::make_shared<GroupModel>(Database().get(), parentId, variant);
}

std::pair<int, int> UpdaterService::DetectOldLayout(const std::string& path)
{
    // Only the presence of the "defs" folder decides.
    if (common::file::DirectoryExists(Join(path, "defs")))
        return {kOldLayout, kOldLayoutVariant};
    return {-1, -1};
}

bool UpdaterService::RemoveOldLayout(const std::string& path, int variant,
                                     const std::vector<std::string>& recorded)
{
    // Any other variant is refused without touching the disk.
    if (variant != kOldLayoutVariant)
        return false;
    std::set<std::string> kept;
    // Recorded names are folded like the names found on disk, so case and slash direction do not
    // matter.
    for (const std::string& file : recorded)
        kept.insert(FoldedRelative(file));
    for (const char* name : kOldLayoutFolders) {
        const std::string folder = Join(path, name);
        // Folders go in the listed order and removal stops at the first one that leaves something
        // behind; the program file is handled last, the same way.
        if (common::file::FileExists(folder) && !DeleteTreeKeeping(folder, name, kept))
            return false;
    }
    const std::string program = Join(path, kOldLayoutProgram);
    if (common::file::FileExists(program) && !DeleteTreeKeeping(program, kOldLayoutProgram, kept))
        return false;
    return true;
}

} // namespace updaterlib
