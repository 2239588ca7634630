/*
 * Turns packages read from the database into a PackageTransaction. It makes one package task per
 * package and one file task per file through the overridable creation operations. It keeps only
 * packages with work to do and orders them so deletions come first, except those replaced by an
 * install of the same name, which follow their successor. Any allocation failure gives no
 * transaction, and the base refuses no install.
 */
#include "updaterlib/PackageTransactionFactory.h"

#include "libs/common/debug/Log.h"
#include "updaterlib/LocalPackageFileTask.h"
#include "updaterlib/LocalPackageTask.h"
#include "updaterlib/PackageTransaction.h"

#include <algorithm>
#include <deque>
#include <new>

QND_DEFINE_LOG_CHANNEL(PackageTransactionFactory)

namespace updaterlib {

using namespace common::debug;

PackageTransactionFactory::~PackageTransactionFactory() = default;

std::string PackageTransactionFactory::RefuseInstalls(const std::vector<Package>&,
                                                      const std::vector<std::string>&) const
{
    // An empty answer means the target can hold everything.
    return {};
}

std::unique_ptr<PackageTransaction>
PackageTransactionFactory::CreateTransaction(ServiceContext& service, int32_t mode,
                                             const std::vector<Package>& packages)
{
    std::unique_ptr<PackageTransaction> transaction;
    try {
        // Only bad_alloc is caught and turned into no transaction.
        transaction = std::make_unique<PackageTransaction>(service, mode);
    } catch (const std::bad_alloc&) {
        QND_LOG(PackageTransactionFactory, LogError, "Failed to allocate memory for PackageTransaction.");
        return nullptr;
    }

    std::deque<std::unique_ptr<PackageTask>> deletes;
    std::deque<std::unique_ptr<PackageTask>> installs;
    for (const Package& package : packages) {
        std::unique_ptr<PackageTask> task = _CreatePackageTask(*transaction, package);
        // A failed task or file task aborts the whole build; the partly filled transaction is
        // destroyed on return.
        if (!task)
            return nullptr;
        for (const PackageFile& file : package.files) {
            std::unique_ptr<PackageFileTask> fileTask = _CreatePackageFileTask(*task, file);
            if (!fileTask)
                return nullptr;
            // A Delete of a package still Available, an Install of one already Installed, and any
            // other order get no place; such a task is destroyed at the end of this iteration.
            task->AddFileTask(std::move(fileTask));
        }
        // Deleting what is not on disk and installing what is installed are no work.
        if (package.operation == PackageOrder::Delete && package.status != PackageStatus::Available)
            deletes.push_back(std::move(task));
        else if (package.operation == PackageOrder::Install && package.status != PackageStatus::Installed)
            installs.push_back(std::move(task));
    }
    // Deletions first, but that of a version being replaced comes right after
    // its successor: the old version stays whole until the new one is on the
    // target, and stays when the new one fails.
    std::deque<std::unique_ptr<PackageTask>> tasks;
    // True when some install has the same name as this removal, that is, the removal replaces an
    // older version.
    const auto replaces = [&](const std::unique_ptr<PackageTask>& removal) {
        return std::any_of(installs.begin(), installs.end(),
                           [&](const auto& install) { return install->GetName() == removal->GetName(); });
    };
    for (auto& task : deletes) {
        // Independent deletions keep list order at the front; replaced ones stay in `deletes` for
        // now.
        if (!replaces(task))
            tasks.push_back(std::move(task));
    }
    // Example: deletes X1, Y1 and installs Y2, Z give X1, Y2, Y1, Z.
    for (auto& install : installs) {
        const std::string name = install->GetName();
        tasks.push_back(std::move(install));
        for (auto& task : deletes) {
            // The null check skips removals already moved, so each is placed once, after the first
            // install of its name.
            if (task && task->GetName() == name)
                tasks.push_back(std::move(task));
        }
    }
    transaction->_SetTasks(std::move(tasks));
    // Set after the tasks, before the transaction can start.
    transaction->SetChangeLog(ChangeLog());
    return transaction;
}

std::unique_ptr<PackageTask> PackageTransactionFactory::_CreatePackageTask(PackageTransaction& transaction,
                                                                           const Package& package)
{
    try {
        return std::make_unique<LocalPackageTask>(transaction, package);
    } catch (const std::bad_alloc&) {
        QND_LOG(PackageTransactionFactory, LogError, "Failed to allocate memory for PackageTask.");
        return nullptr;
    }
}

std::unique_ptr<PackageFileTask> PackageTransactionFactory::_CreatePackageFileTask(PackageTask& task,
                                                                                   const PackageFile& file)
{
    try {
        return std::make_unique<LocalPackageFileTask>(task, file);
    } catch (const std::bad_alloc&) {
        QND_LOG(PackageTransactionFactory, LogError, "Failed to allocate memory for PackageFileTask.");
        return nullptr;
    }
}

} // namespace updaterlib
