#pragma once

// What transactions, package tasks and file tasks ask of the updater service.
// UpdaterService implements it; tests drive the engine with a small context
// of their own on a real thread.

#include <cstdint>
#include <memory>
#include <string>

namespace common::eventloop {
class EventLoop;
class Notifier;
} // namespace common::eventloop
namespace common::network::http {
class HttpDownloadManager;
}
namespace common::thread {
class Thread;
}

namespace updaterlib {

class PackageDatabase;
class PackageTransaction;
class ProgressEvent;

// Threads: everything here is called on the service thread, except
// PublishProgress (also from the installer's copy jobs) and the accessors,
// which only read what was fixed at construction.
class ServiceContext
{
public:
    // Base of the retry delay of a failed download: retries² × base.
    static constexpr uint32_t kRetryBaseDelayMs = 20000;

    virtual ~ServiceContext() = default;

    // The thread the engine runs on; transactions and file tasks name it as
    // their notifiers' dispatcher, idle steppers and retry timers run in its loop.
    virtual common::thread::Thread& ServiceThread() = 0;
    virtual common::eventloop::EventLoop& ServiceLoop() = 0;
    // The data directory: the database, the downloaded and the installed files.
    virtual const std::string& DataRoot() const = 0;
    virtual std::shared_ptr<PackageDatabase> Database() const = 0;
    virtual std::shared_ptr<common::network::http::HttpDownloadManager> DownloadManager() const = 0;
    // Posts a copy of a kind 0, 3, 4 or 7 event unless a cancellation is requested.
    virtual void PostSuppressibleProgress(const ProgressEvent& event) = 0;
    // Posts the transaction's install progress (kind 1) and removal progress
    // (kind 2) from its progress queries, each when its total is not 0.
    virtual void PublishProgress(PackageTransaction& transaction) = 0;
    // Carries PrepareCommandEvent to the current transaction.
    virtual common::eventloop::Notifier& CommandNotifier() = 0;
    // The retry delay base; tests shorten it.
    virtual uint32_t RetryBaseDelayMs() const { return kRetryBaseDelayMs; }
};

} // namespace updaterlib
