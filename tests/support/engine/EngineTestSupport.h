#pragma once

// The updater service's side of the engine for tests: a started service
// thread with its loop, a data root with an initialised package database, a
// download manager with the installer's transport, the pool of job threads,
// and records of what the engine publishes.

#include "libs/common/eventloop/Notifier.h"
#include "libs/common/network/http/HttpTransportOptions.h"
#include "libs/common/thread/Thread.h"
#include "libs/common/thread/ThreadManager.h"
#include "support/engine/ProgressCopy.h"
#include "updaterlib/EngineRecords.h"
#include "updaterlib/Package.h"
#include "updaterlib/ServiceContext.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace updaterlib {
class PackageTransaction;
class PackageTransactionFactory;
} // namespace updaterlib

namespace enginetest {

inline constexpr auto kPatience = std::chrono::seconds(20);

// The end of a transaction as its status event told it.
struct Outcome
{
    int32_t status = -1;
    updaterlib::TaskError error;
};

// Threads: construction, destruction and the waits on the test's thread; the
// ServiceContext operations as that interface says; the records from any thread.
class TestServiceContext : public updaterlib::ServiceContext
{
public:
    // `dataRoot` must exist; the database is created in it. Downloads go
    // through the installer's transport with `transport`'s limits.
    explicit TestServiceContext(std::string dataRoot, uint32_t retryBaseDelayMs = 100,
                                const common::network::http::HttpTransportOptions& transport = {});
    // Ends the current transaction on the service thread, then the thread.
    ~TestServiceContext() override;

    common::thread::Thread& ServiceThread() override { return m_thread; }
    common::eventloop::EventLoop& ServiceLoop() override;
    const std::string& DataRoot() const override { return m_dataRoot; }
    std::shared_ptr<updaterlib::PackageDatabase> Database() const override { return m_database; }
    std::shared_ptr<common::network::http::HttpDownloadManager> DownloadManager() const override
    {
        return m_downloads;
    }
    void PostSuppressibleProgress(const updaterlib::ProgressEvent& event) override;
    void PublishProgress(updaterlib::PackageTransaction& transaction) override;
    common::eventloop::Notifier& CommandNotifier() override { return m_commands; }
    uint32_t RetryBaseDelayMs() const override { return m_retryBaseDelayMs; }

    std::string DatabasePath() const;

    // Runs `fn` on the service thread and waits until it has run.
    bool Run(const std::function<void()>& fn);

    // On the service thread: builds a transaction with `factory` (the base
    // factory when null), connects it as the service does and starts it. The
    // records of an earlier transaction are cleared.
    // Answers StartTransaction's result; false also when none was built.
    bool Start(int32_t mode, const std::vector<updaterlib::Package>& packages,
               updaterlib::PackageTransactionFactory* factory = nullptr);
    bool Built() const { return m_built; }
    // As Start, without starting: the test drives the transaction itself.
    bool Build(int32_t mode, const std::vector<updaterlib::Package>& packages,
               updaterlib::PackageTransactionFactory* factory = nullptr);
    // Destroys the current transaction on the service thread.
    void DestroyTransaction();
    // Waits for the status event of the current transaction.
    std::optional<Outcome> WaitOutcome(std::chrono::milliseconds patience = kPatience);
    // The number of status events received so far.
    size_t OutcomeCount() const;
    // What the service would do on the user's Cancel: requests cancellation
    // (progress of kinds 0, 3 and 4 is dropped from now on) and posts an abort command.
    void Cancel();
    // Runs `fn` with the current transaction on the service thread.
    bool WithTransaction(const std::function<void(updaterlib::PackageTransaction&)>& fn);

    std::vector<Progress> Published() const;
    void ClearRecords();
    // Waits until a published event satisfies `wanted`.
    bool WaitPublished(const std::function<bool(const Progress&)>& wanted,
                       std::chrono::milliseconds patience = kPatience) const;

private:
    void _Record(const Progress& progress);
    // Service thread: builds and connects a transaction.
    void _Build(int32_t mode, const std::vector<updaterlib::Package>& packages,
                updaterlib::PackageTransactionFactory* factory);

    // The pool first: it goes last, after the thread whose jobs it runs.
    common::thread::ThreadManager m_pool;
    std::string m_dataRoot;
    uint32_t m_retryBaseDelayMs;
    std::shared_ptr<updaterlib::PackageDatabase> m_database;
    std::shared_ptr<common::network::http::HttpDownloadManager> m_downloads;
    common::thread::Thread m_thread;
    common::eventloop::Notifier m_commands{&m_thread};
    std::unique_ptr<updaterlib::PackageTransactionFactory> m_factory;
    std::unique_ptr<updaterlib::PackageTransaction> m_transaction; // service thread only
    bool m_built = false;

    mutable std::mutex m_lock; // guards everything below
    mutable std::condition_variable m_changed;
    std::vector<Progress> m_published;
    std::vector<Outcome> m_outcomes;
    bool m_cancelRequested = false;
};

// The packages with these ids, read from the database, in the order given.
std::vector<updaterlib::Package> ReadPackages(updaterlib::PackageDatabase& database,
                                              const std::vector<int>& ids);

} // namespace enginetest
