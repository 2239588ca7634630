#pragma once

#include "updaterlib/Package.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace updaterlib {

class PackageFileTask;
class PackageTask;
class PackageTransaction;
class ServiceContext;
class TargetChangeLog;

// Builds package transactions. Which package task and file task classes do
// the work is decided by the two creation operations: the base makes a
// LocalPackageTask and a LocalPackageFileTask, which install in place in the
// data root; the installer's factories override both to install onto a
// memory card or a device.
//
// Threads: CreateTransaction, and with it both creation operations, run on
// the updater service's thread.
class PackageTransactionFactory
{
public:
    PackageTransactionFactory() = default;
    virtual ~PackageTransactionFactory();
    PackageTransactionFactory(const PackageTransactionFactory&) = delete;
    PackageTransactionFactory& operator=(const PackageTransactionFactory&) = delete;

    // A transaction over `packages` (as read from the database, with their
    // files, status and order): deletions of packages with something on disk
    // first, then installations of packages not yet installed, each in list
    // order; the rest is dropped. None when a task or a file task could not
    // be made.
    std::unique_ptr<PackageTransaction> CreateTransaction(ServiceContext& service, int32_t mode,
                                                          const std::vector<Package>& packages);
    // The target's record of changes in progress that the transactions keep;
    // none (the base) when the target needs none.
    virtual std::shared_ptr<TargetChangeLog> ChangeLog() { return nullptr; }

    // Why the target cannot hold the files of `installs` (packages with their
    // files) beside `kept`, the files that other packages keep there (each as
    // its target folder joined with its path by "/"); empty when it can. Asked
    // by the preparation before anything is downloaded. The base, which
    // installs into the data root, takes everything.
    virtual std::string RefuseInstalls(const std::vector<Package>& installs,
                                       const std::vector<std::string>& kept) const;

protected:
    // None when it cannot be made (logged).
    virtual std::unique_ptr<PackageTask> _CreatePackageTask(PackageTransaction& transaction,
                                                            const Package& package);
    virtual std::unique_ptr<PackageFileTask> _CreatePackageFileTask(PackageTask& task,
                                                                    const PackageFile& file);
};

} // namespace updaterlib
