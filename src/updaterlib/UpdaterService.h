#pragma once

#include "libs/common/eventloop/ListenerBase.h"
#include "libs/common/eventloop/Notifier.h"
#include "libs/common/thread/Thread.h"
#include "updaterlib/OrderedDelivery.h"
#include "updaterlib/Package.h"
#include "updaterlib/ServiceContext.h"
#include "updaterlib/UpdaterEvents.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace common::setting {
class ISetting;
}

namespace updaterlib {

class DownloadRelay;
class GroupModel;
class LocalizationConfig;
class PackageModel;
class PackageTransaction;
class PackageTransactionFactory;
class PrepareCommandEvent;
class SynchronizationService;
class TransactionStatusEvent;

// The front of the package updater: a thread with its own loop that owns the
// package database, the synchronisation service and the running package
// transaction. The user interface drives it with four commands (Synchronize,
// PreparePackages, StartProcessing, Cancel) and follows it through three
// notifiers without dispatcher (progress, taskDone, stateChanged). One
// activity runs at a time; the state is written to the database at every
// change, and a state that cannot be written turns into -1, for good.
//
// Threads: construction, the setters, CreateThread, HardStop and destruction
// on the owner's thread (the setters and Connect to the notifiers before
// CreateThread); the commands, the models and the old-layout operations on
// any thread (the user interface); the handlers, transactions and their
// tasks, MergeCatalogue and _FinishSync on the service thread (_FinishSync
// also on the caller of Cancel); PublishProgress on the service
// thread or an install job's thread. Listeners get the events on whichever
// of these threads made them, one at a time and in order (OrderedDelivery),
// and pass them to their own thread themselves. m_lock guards m_state,
// m_openSync, m_syncCounter, m_syncService (the pointer) and m_database (the
// pointer); it is held while a new state is written to the database so that
// the stored state follows the same order (the database never calls back).
class UpdaterService : public common::thread::Thread,
                       public common::eventloop::ListenerBase,
                       public ServiceContext
{
public:
    static constexpr const char* kBrand = "49";
    static constexpr int kVariantInstall = 0;
    static constexpr int kVariantUninstall = 1;

    // Bytes available on the volume of a path, -1 when unknown.
    using FreeSpaceQuery = std::function<int64_t(std::string_view path)>;
    // Run before every preparation that goes ahead; the installer has the
    // process-wide favourites collection, if there is one, close its files.
    using PreparationHook = std::function<void()>;

    // `settings` and `localizationConfig` must outlive the service; either
    // may be null. Nothing is opened before the thread starts.
    UpdaterService(common::setting::ISetting* settings, std::string dataRoot, std::string platform,
                   std::shared_ptr<common::network::http::HttpDownloadManager> downloadManager,
                   std::string installerPlatform, std::string installerVersion,
                   const LocalizationConfig* localizationConfig);
    // A running thread is stopped first.
    ~UpdaterService() override;

    // Queues _Initialize as the thread's first call.
    bool InitInstance() override;

    void SetFactory(std::shared_ptr<PackageTransactionFactory> factory);
    std::shared_ptr<PackageTransactionFactory> Factory() const { return m_factory; }
    void SetPreparationHook(PreparationHook hook) { m_preparationHook = std::move(hook); }
    void SetFreeSpaceQuery(FreeSpaceQuery query) { m_freeSpace = std::move(query); }
    void SetRetryBaseDelayMs(uint32_t delayMs) { m_retryBaseDelayMs = delayMs; }

    // Commands. A refused command answers 17 at once, on the caller's thread
    // (a refused preparation as a processing result).
    void Synchronize();
    // (package id, PackageOrder) pairs.
    void PreparePackages(const std::vector<PackageRequest>& packages);
    void StartProcessing();
    void Cancel();

    UpdaterState State() const;

    // Outgoing events.
    common::eventloop::NotifierOf<ProgressEvent> progress;
    common::eventloop::NotifierOf<TaskDoneEvent> taskDone;
    common::eventloop::NotifierOf<StateChangedEvent> stateChanged;

    // Read-only snapshots of the database for the user interface; empty
    // while the database is not open.
    std::shared_ptr<PackageModel> CreatePackageModel(int groupId, int variant);
    std::shared_ptr<GroupModel> CreateGroupModel(int parentId, int variant);

    // The layout of an old installation at `path`: (3, 1) when it has a
    // "defs" folder, else (-1, -1).
    static std::pair<int, int> DetectOldLayout(const std::string& path);
    // Removes the old layout's folders and "Quendel.exe"; false at the first
    // failure, or for a variant other than 1. `recorded` names, relative to
    // `path` and with either separator, the files that the target's package
    // database records as installed: they and the folders holding them stay.
    // Letter case does not tell them apart, as on a card.
    static bool RemoveOldLayout(const std::string& path, int variant,
                                const std::vector<std::string>& recorded = {});

    // For the synchronisation service.
    // `refused`: what the parser left out of the catalogue, told with the result.
    void MergeCatalogue(std::vector<Package> packages, std::vector<PackageGroup> groups,
                        const std::vector<RefusedPackage>& refused = {});
    void _FinishSync(UpdaterResult code, const std::string& message, int32_t httpStatus = 0,
                     const ResultDetail& detail = {});
    const LocalizationConfig* GetLocalizationConfig() const { return m_localizationConfig; }
    // Whether synchronisation `sequence` is still waiting for its outcome.
    bool _IsSynchronizationOpen(uint64_t sequence);
    // Takes the right to report synchronisation `sequence`; false when it
    // was cancelled (and reported) or reported already.
    bool _ClaimSynchronization(uint64_t sequence);

    // ServiceContext.
    common::thread::Thread& ServiceThread() override { return *this; }
    common::eventloop::EventLoop& ServiceLoop() override { return Loop(); }
    const std::string& DataRoot() const override { return m_dataRoot; }
    std::shared_ptr<PackageDatabase> Database() const override;
    std::shared_ptr<common::network::http::HttpDownloadManager> DownloadManager() const override
    {
        return m_downloadManager;
    }
    void PostSuppressibleProgress(const ProgressEvent& event) override;
    void PublishProgress(PackageTransaction& transaction) override;
    common::eventloop::Notifier& CommandNotifier() override { return m_commandNotifier; }
    uint32_t RetryBaseDelayMs() const override { return m_retryBaseDelayMs; }

    const std::string& Platform() const { return m_platform; }
    const std::string& CacheFile() const { return m_cacheFile; }
    // The transaction of the last preparation or processing, if any.
    PackageTransaction* CurrentTransaction() const { return m_transaction.get(); }

private:
    void _Initialize();
    bool _InitDatabase();
    // Writes and announces a new state; m_lock is held.
    void _SetState(UpdaterState state);

    void OnSynchronize(SynchronizationParams& params);
    void OnPreparePackages(PreparePackagesParams& params);
    // `replacedSize`: the bytes of the installed versions the installs replace.
    void _StartPreparePackages(const std::vector<Package>& packages, int64_t replacedSize);
    void OnStartProcessPackages(VoidParams& params);
    // Makes `transaction` the current one, connects it and starts it.
    bool _StartTransaction(std::unique_ptr<PackageTransaction> transaction);
    void OnTransactionStatus(TransactionStatusEvent& event);
    // `message` replaces the code's own text where the preparation has a better one.
    void _FinishPrepare(UpdaterResult code, const ResultDetail& detail = {}, int32_t httpStatus = 0,
                        const std::string& message = {});
    // The factory's refusal of the installs of `work`, given what the
    // replaced and removed packages take off the target; empty when none.
    std::string _RefusedByTarget(PackageDatabase& database, const std::vector<Package>& work,
                                 const std::vector<Package>& replaced);
    void _FinishProcess(UpdaterResult code, const ResultDetail& detail = {}, int32_t httpStatus = 0);

    std::shared_ptr<common::network::http::HttpDownloadManager> m_downloadManager;
    std::shared_ptr<DownloadRelay> m_relay; // made before any download is queued
    std::unique_ptr<SynchronizationService> m_syncService;
    std::shared_ptr<PackageTransactionFactory> m_factory;
    const std::string m_dataRoot;
    const std::string m_brand = kBrand;
    std::string m_platform; // from the database when none was given
    const std::string m_appVersion;
    const std::string m_installerPlatform;
    const std::string m_installerVersion;
    std::string m_cacheDir;
    std::string m_cacheFile;

    common::eventloop::NotifierOf<SynchronizationParams> m_syncCommand;
    common::eventloop::NotifierOf<PreparePackagesParams> m_prepareCommand;
    common::eventloop::NotifierOf<VoidParams> m_processCommand;
    common::eventloop::Notifier m_commandNotifier; // PrepareCommandEvent, to the transaction

    std::unique_ptr<PackageTransaction> m_transaction;
    // The current transaction's end was reported (service thread).
    bool m_transactionReported = false;
    std::atomic<bool> m_cancelRequested{false};
    std::shared_ptr<PackageDatabase> m_database;
    const LocalizationConfig* const m_localizationConfig;
    mutable std::mutex m_lock;
    UpdaterState m_state = UpdaterState::Constructed;
    common::setting::ISetting* const m_settings;

    uint64_t m_syncCounter = 0;
    uint64_t m_openSync = 0; // the synchronisation whose outcome is awaited, 0 for none
    OrderedDelivery m_delivery;
    PreparationHook m_preparationHook;
    FreeSpaceQuery m_freeSpace;
    uint32_t m_retryBaseDelayMs = kRetryBaseDelayMs;
};

} // namespace updaterlib
