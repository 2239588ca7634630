/*
 * Supplies the paths and lock-file operations for one install target and makes the package tasks
 * for its transactions. The constructor fixes the local data root, the install path and the
 * package data source, and uses defaults for empty arguments. Every target path is joined from the
 * install path with the target's separator, while the local database is always joined with '/'.
 * LockTarget refuses a card whose lock path passes through a symbolic link and otherwise hands the
 * lock-file operations to TakeTargetLock. The connection, database-copy and recovery steps here
 * succeed without doing any work.
 */
#include "installer/install/WizardPackageTransactionFactory.h"

#include "installer/app/WizardDirectory.h"
#include "installer/app/WizardLog.h"
#include "installer/install/TargetPath.h"
#include "installer/targets/CurrentTarget.h"
#include "libs/common/file/File.h"
#include "libs/common/file/FileSystem.h"
#include "libs/common/file/Path.h"
#include "platform/FileSync.h"
#include "platform/LastError.h"
#include "platform/Paths.h"
#include "platform/TargetFiles.h"
#include "updaterlib/PackageTask.h"

#include <cerrno>
#include <new>

namespace wizard {

namespace {

class PassCountingTask : public updaterlib::PackageTask
{
public:
    PassCountingTask(updaterlib::PackageTransaction& transaction, const updaterlib::Package& package,
                     uint32_t passes)
        : PackageTask(transaction, package), m_passes(passes)
    {}
    // Multiplied so that the package total matches file tasks whose GetInstallSize counts every
    // pass: 5000 bytes with two passes gives 10000.
    uint64_t GetInstallTotal() const override { return PackageTask::GetInstallTotal() * m_passes; }

private:
    const uint32_t m_passes;
};

std::string OrDefault(std::string text, std::string (*fallback)())
{
    // Only an empty text takes the fallback; otherwise the fallback is never called.
    return text.empty() ? fallback() : text;
}

std::string DefaultPackageDat()
{
    return platform::Layout().dataFolder + WizardPackageTransactionFactory::kPackageDatName;
}

} // namespace

// A given or default install path is rewritten to the target's separator, so every later join uses
// one kind of separator.
WizardPackageTransactionFactory::WizardPackageTransactionFactory(std::string localDataRoot,
                                                                 std::string installPath, char separator,
                                                                 std::string packageDatSource,
                                                                 const common::debug::LogChannel& channel)
    : m_localDataRoot(OrDefault(std::move(localDataRoot), &WizardDirectory)),
      m_installPath(
          common::file::WithSeparators(OrDefault(std::move(installPath), &wizard::InstallPath), separator)),
      m_separator(separator), m_packageDatSource(OrDefault(std::move(packageDatSource), &DefaultPackageDat)),
      m_channel(channel)
{}

WizardPackageTransactionFactory::~WizardPackageTransactionFactory() = default;

bool WizardPackageTransactionFactory::ConnectTarget(UserInterfaceServices&)
{
    return true;
}

bool WizardPackageTransactionFactory::CopyDBtoTmp()
{
    return true;
}

std::string WizardPackageTransactionFactory::TakeWriteFailure()
{
    return {};
}

bool WizardPackageTransactionFactory::CopyDBtoTarget()
{
    return true;
}

CardRecovery WizardPackageTransactionFactory::RecoverInterruptedRun(updaterlib::PackageDatabase&)
{
    return {};
}

std::string WizardPackageTransactionFactory::LocalDatabase() const
{
    // The local copy lives on the PC, so it is joined with '/' whatever the target's separator.
    return JoinTargetPath(m_localDataRoot, kDatabaseName, kCardSeparator);
}

std::string WizardPackageTransactionFactory::TargetDatabase() const
{
    return JoinTargetPath(m_installPath, kDatabaseName, m_separator);
}

std::string WizardPackageTransactionFactory::NewTargetDatabase() const
{
    return TargetDatabase() + kNewDatabaseSuffix;
}

// Never asks a database copy to stop.
bool WizardPackageTransactionFactory::_OnDatabaseBlock(uint64_t, uint64_t)
{
    return true;
}

std::string WizardPackageTransactionFactory::LockPath() const
{
    return JoinTargetPath(m_installPath, kLockFileName, m_separator);
}

TargetLockResult WizardPackageTransactionFactory::LockTarget(std::string& holder)
{
    // A link on the way makes the lock fail at once, rather than have the lock written through the
    // link.
    if (_LinkOnTheWay(LockPath()))
        return TargetLockResult::Failed;
    return TakeTargetLock(LockPath(), _LockFiles(), holder);
}

void WizardPackageTransactionFactory::UnlockTarget()
{
    ReleaseTargetLock(LockPath(), _LockFiles());
}

bool WizardPackageTransactionFactory::_LinkOnTheWay(const std::string& path)
{
    // Only cards are checked; a device path is never treated as having a link.
    if (m_separator != kCardSeparator)
        return false;
    const std::optional<std::string> link = LinkOnCard(m_installPath, path);
    if (!link)
        return false;
    m_refusedLink = *link;
    // errno is set so that callers reporting the last system error see a link loop; the link
    // itself stays in m_refusedLink for the message.
    errno = ELOOP;
    return true;
}

LockFileOperations WizardPackageTransactionFactory::_LockFiles() const
{
    LockFileOperations files;
    // The lambda captures a copy of the install path, so the operations do not refer back to the
    // factory's members.
    const std::string installPath = m_installPath;
    files.createExclusively = [installPath](const std::string& path, const std::string& text, bool& exists) {
        exists = false;
        // Checked again at the moment of creation, so that a link made after LockTarget's check is
        // still refused.
        if (LinkOnCard(installPath, path)) {
            errno = ELOOP;
            return false;
        }
        // The result is not checked: a missing folder shows up as CreateExclusively failing.
        common::file::CreateDirectories(common::file::PathDirectory(path));
        const bool made = platform::CreateExclusively(path, text);
        // Only a file-exists error counts as a refusal because a lock is there; any other failure
        // leaves exists false.
        exists = !made && platform::LastError(path) == platform::kErrorFileExists;
        return made;
    };
    // Neither a link nor a pipe at the lock's name is read: a pipe would
    // keep the reader waiting for ever.
    files.read = [](const std::string& path) { return platform::ReadRegularFile(path, 4096); };
    files.rename = [](const std::string& from, const std::string& to) {
        // MoveFile takes the destination first, as in the other calls here.
        return common::file::MoveFile(to, from);
    };
    files.remove = [](const std::string& path) { return common::file::DeleteFile(path); };
    return files;
}

std::string WizardPackageTransactionFactory::PackageDatDestination() const
{
    return JoinTargetPath(m_installPath, kPackageDatName, m_separator);
}

std::unique_ptr<updaterlib::PackageTask> WizardPackageTransactionFactory::_CreateByteCountingTask(
    updaterlib::PackageTransaction& transaction, const updaterlib::Package& package, uint32_t installPasses)
{
    try {
        // More than one pass needs the counting task; 0 or 1 gets the plain task.
        if (installPasses > 1)
            return std::make_unique<PassCountingTask>(transaction, package, installPasses);
        return std::make_unique<updaterlib::PackageTask>(transaction, package);
    } catch (const std::bad_alloc&) {
        // An allocation failure gives nullptr, which the caller has to check.
        QND_LOG_TO(m_channel, common::debug::LogError, "Failed to allocate memory for PackageTask.");
        return nullptr;
    }
}

bool WizardPackageTransactionFactory::_RemoveLocalDatabase() const
{
    const std::string local = LocalDatabase();
    // A missing file counts as removed; otherwise the delete's result is returned.
    return !common::file::FileExists(local) || common::file::DeleteFile(local);
}

} // namespace wizard
