/*
 * Implements the updater's ServiceContext for engine tests. The constructor sets up the database
 * in the data root, gives the download manager its transport and starts the service thread. Build,
 * Start, WithTransaction and DestroyTransaction post their work to that thread through Run and
 * wait for it, so the transaction is touched only there. Status events and published progress are
 * appended under m_lock and announced on m_changed, where WaitOutcome and WaitPublished block on
 * the test's thread. Cancel sets a flag that PostSuppressibleProgress reads, and posts an abort on
 * the command notifier, which _Build connects to the transaction's OnCommand.
 */
#include "support/engine/EngineTestSupport.h"

#include "libs/common/eventloop/AsyncCall.h"
#include "libs/common/network/http/HttpDownloadManager.h"
#include "libs/common/network/http/HttpFactoryWizard.h"
#include "platform/WaitHandle.h"
#include "updaterlib/DownloadRelay.h"
#include "updaterlib/PackageDatabase.h"
#include "updaterlib/PackageTransaction.h"
#include "updaterlib/PackageTransactionFactory.h"

namespace enginetest {

using updaterlib::PackageTransaction;

TestServiceContext::TestServiceContext(std::string dataRoot, uint32_t retryBaseDelayMs,
                                       const common::network::http::HttpTransportOptions& transport)
    : m_dataRoot(std::move(dataRoot)), m_retryBaseDelayMs(retryBaseDelayMs),
      m_database(std::make_shared<updaterlib::PackageDatabase>(nullptr)),
      m_downloads(common::network::http::HttpDownloadManager::Create()),
      m_factory(std::make_unique<updaterlib::PackageTransactionFactory>())
{
    m_pool.SetStopGrace(2000);
    m_database->Init(nullptr, m_dataRoot);
    m_downloads->SetFactory(std::make_unique<common::network::http::HttpFactoryWizard>(transport));
    // Before the first transfer, as the service does.
    updaterlib::DownloadRelay::For(m_downloads);
    // Started last, so every member the service thread can reach is set up before it runs.
    m_thread.CreateThread();
}

TestServiceContext::~TestServiceContext()
{
    // The transaction is destroyed on its own thread while the loop still runs. The second reset
    // after HardStop releases it when Run returned without having run this reset.
    Run([this] { m_transaction.reset(); });
    m_thread.HardStop();
    m_transaction.reset();
}

common::eventloop::EventLoop& TestServiceContext::ServiceLoop()
{
    return m_thread.Loop();
}

std::string TestServiceContext::DatabasePath() const
{
    return m_database->FilePath();
}

// The handle is shared with the posted call, so it stays alive if the wait times out and Run
// returns first. Answers false when posting fails or when `fn` has not finished within kPatience
// (20 s); `fn` may then still run later.
bool TestServiceContext::Run(const std::function<void()>& fn)
{
    auto done = std::make_shared<platform::WaitHandle>(true);
    if (!common::eventloop::PostAsyncCall(m_thread, [fn, done] {
            fn();
            done->Set();
        }))
        return false;
    return done->Wait(static_cast<int32_t>(std::chrono::milliseconds(kPatience).count()));
}

void TestServiceContext::_Build(int32_t mode, const std::vector<updaterlib::Package>& packages,
                                updaterlib::PackageTransactionFactory* factory)
{
    // The earlier transaction goes first, even when the factory then builds none; m_built is false
    // in that case.
    m_transaction.reset();
    {
        std::lock_guard lock(m_lock);
        // Cleared so that a Cancel of an earlier transaction does not drop the new one's progress.
        m_cancelRequested = false;
        m_outcomes.clear();
        m_published.clear();
    }
    m_transaction = (factory ? factory : m_factory.get())->CreateTransaction(*this, mode, packages);
    m_built = m_transaction != nullptr;
    if (!m_transaction)
        return;
    // Each status event appends an Outcome and wakes WaitOutcome. The lambda holds `this`, which
    // the destructor covers by destroying the transaction before the context goes.
    Connect(m_transaction->statusNotifier, [this](updaterlib::TransactionStatusEvent& status) {
        {
            std::lock_guard lock(m_lock);
            m_outcomes.push_back(Outcome{status.status, status.error});
        }
        m_changed.notify_all();
    });
    // Commands posted on m_commands, such as Cancel's abort, reach the transaction's OnCommand on
    // the service thread.
    Connect(*m_transaction, m_commands, &PackageTransaction::OnCommand);
}

bool TestServiceContext::Build(int32_t mode, const std::vector<updaterlib::Package>& packages,
                               updaterlib::PackageTransactionFactory* factory)
{
    Run([&] { _Build(mode, packages, factory); });
    return m_built;
}

bool TestServiceContext::Start(int32_t mode, const std::vector<updaterlib::Package>& packages,
                               updaterlib::PackageTransactionFactory* factory)
{
    bool started = false;
    Run([&] {
        _Build(mode, packages, factory);
        // StartTransaction is not called when the factory built nothing, so `started` stays false.
        started = m_transaction && m_transaction->StartTransaction();
    });
    return started;
}

void TestServiceContext::DestroyTransaction()
{
    Run([this] { m_transaction.reset(); });
}

// Returns at once when an outcome is already recorded, and always the newest one: after two status
// events the second is answered.
std::optional<Outcome> TestServiceContext::WaitOutcome(std::chrono::milliseconds patience)
{
    std::unique_lock lock(m_lock);
    if (!m_changed.wait_for(lock, patience, [this] { return !m_outcomes.empty(); }))
        return std::nullopt;
    return m_outcomes.back();
}

size_t TestServiceContext::OutcomeCount() const
{
    std::lock_guard lock(m_lock);
    return m_outcomes.size();
}

void TestServiceContext::Cancel()
{
    {
        std::lock_guard lock(m_lock);
        m_cancelRequested = true;
    }
    // The flag is set before the abort is posted, so suppressible progress sent while the abort is
    // handled is already dropped.
    m_commands.Post(
        std::make_unique<updaterlib::PrepareCommandEvent>(updaterlib::PrepareCommandEvent::kAbort));
}

bool TestServiceContext::WithTransaction(const std::function<void(PackageTransaction&)>& fn)
{
    bool found = false;
    Run([&] {
        if (m_transaction) {
            found = true;
            fn(*m_transaction);
        }
    });
    return found;
}

// The flag is read under the lock, which is released before _Record takes it again.
void TestServiceContext::PostSuppressibleProgress(const updaterlib::ProgressEvent& event)
{
    {
        std::lock_guard lock(m_lock);
        if (m_cancelRequested && updaterlib::IsSuppressible(event.kind))
            return;
    }
    _Record(Progress{event.kind, event.done, event.itemDone, event.total, event.itemTotal, event.text,
                     event.bytesDone, event.bytesTotal, event.fileDone, event.fileTotal});
}

// Each of install and remove is recorded only when its total is nonzero. With install total 0 and
// remove total 3, one record of kind remove results, with itemDone and itemTotal 0 and the byte
// and file counts at their defaults.
void TestServiceContext::PublishProgress(PackageTransaction& transaction)
{
    if (const uint64_t total = transaction.GetInstallTotal(); total != 0) {
        uint64_t fileDone = 0;
        uint64_t fileTotal = 0;
        transaction.GetCurrentInstallFileProgress(fileDone, fileTotal);
        _Record(Progress{updaterlib::kProgressInstall, transaction.GetInstallDone(), fileDone, total,
                         fileTotal, transaction.GetCurrentInstallFile()});
    }
    if (const uint64_t total = transaction.GetRemoveTotal(); total != 0)
        _Record(Progress{updaterlib::kProgressRemove, transaction.GetRemoveDone(), 0, total, 0,
                         transaction.GetCurrentRemoveFile()});
}

// Waiters are woken after the lock is released.
void TestServiceContext::_Record(const Progress& progress)
{
    {
        std::lock_guard lock(m_lock);
        m_published.push_back(progress);
    }
    m_changed.notify_all();
}

// The cancel flag is left as it is; only _Build resets it.
void TestServiceContext::ClearRecords()
{
    std::lock_guard lock(m_lock);
    m_published.clear();
    m_outcomes.clear();
}

std::vector<Progress> TestServiceContext::Published() const
{
    std::lock_guard lock(m_lock);
    return m_published;
}

// Every record is checked, not only new ones, so an event recorded before the call satisfies the
// wait at once.
bool TestServiceContext::WaitPublished(const std::function<bool(const Progress&)>& wanted,
                                       std::chrono::milliseconds patience) const
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, patience, [&] {
        for (const Progress& progress : m_published) {
            if (wanted(progress))
                return true;
        }
        return false;
    });
}

// One query per id keeps the order of `ids`; an id that is missing or whose query fails is
// skipped, so the result may be shorter, and a repeated id gives its package twice.
std::vector<updaterlib::Package> ReadPackages(updaterlib::PackageDatabase& database,
                                              const std::vector<int>& ids)
{
    std::vector<updaterlib::Package> packages;
    for (int id : ids) {
        std::vector<updaterlib::Package> one;
        if (database.GetPackagesByIds({id}, one) == updaterlib::DbResult::Ok && one.size() == 1)
            packages.push_back(std::move(one.front()));
    }
    return packages;
}

} // namespace enginetest
