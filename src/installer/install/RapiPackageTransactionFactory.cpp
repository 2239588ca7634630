/*
 * Keeps the device connection for the package engine and moves the package database between the
 * device and the local working copy. ConnectTarget swaps the shared connector under m_lock; each
 * file task takes the connector current at its creation, so tasks made before a reconnect keep the
 * old one. CopyDBtoTmp brings the database down before a run and treats a missing one as a fresh
 * start. CopyDBtoTarget writes it back, beside the old one and then renamed into place when the
 * link can rename. Lock files on the device go through the same link.
 */
#include "installer/install/RapiPackageTransactionFactory.h"

#include "installer/install/RapiPackageFileTask.h"
#include "installer/install/TargetPath.h"
#include "installer/rapi/DeviceFiles.h"
#include "installer/rapi/RapiFunctions.h"
#include "libs/common/file/FileSystem.h"
#include "platform/LastError.h"
#include "updaterlib/PackageTask.h"

#include <new>

QND_DEFINE_LOG_CHANNEL(RapiPackageTransactionFactory)

namespace wizard {

using namespace common::debug;

RapiPackageTransactionFactory::RapiPackageTransactionFactory(std::string localDataRoot,
                                                             std::string installPath,
                                                             std::string packageDatSource)
    : WizardPackageTransactionFactory(std::move(localDataRoot), std::move(installPath), kDeviceSeparator,
                                      std::move(packageDatSource),
                                      common::debug::channels::RapiPackageTransactionFactory),
      m_connector(std::make_shared<RapiConnector>())
{}

std::shared_ptr<const RapiConnector> RapiPackageTransactionFactory::Connector() const
{
    // The lock keeps this read whole against ConnectTarget, which swaps the pointer while the
    // service thread may be making tasks.
    std::lock_guard lock(m_lock);
    return m_connector;
}

bool RapiPackageTransactionFactory::ConnectTarget(UserInterfaceServices& ui)
{
    // The new connector replaces the old one even when connecting fails, so tasks made afterwards
    // see it unconnected; success needs both a connection and a usable link.
    auto connector = std::make_shared<RapiConnector>();
    const bool connected = ConnectWithRetry(*connector, ui) && RapiAvailable();
    std::lock_guard lock(m_lock);
    m_connector = std::move(connector);
    return connected;
}

bool RapiPackageTransactionFactory::CopyDBtoTmp()
{
    const std::string local = LocalDatabase();
    // The previous local copy goes first, so a failed copy, or a device with no database, cannot
    // leave an earlier database behind for the engine.
    if (!_RemoveLocalDatabase()) {
        QND_LOG(RapiPackageTransactionFactory, LogError, "Failed to remove old database file '%s'.", local);
        return false;
    }
    // A device that never had the application has no database yet; the
    // engine makes a new one, which the end of the install writes to the device.
    const std::string target = TargetDatabase();
    const std::shared_ptr<const RapiConnector> connector = Connector();
    // Only a connected link whose existence check failed with file or path not found means no
    // database: the call answers true and leaves no local file. Any other error falls through to
    // the copy, which then reports the failure.
    if (connector->connected && !DeviceFileExists(target)) {
        const uint32_t code = DeviceLastError();
        if (code == platform::kErrorFileNotFound || code == platform::kErrorPathNotFound) {
            QND_LOG(RapiPackageTransactionFactory, LogInfo,
                    "No package database at '%s', starting a new one.", target);
            return true;
        }
    }
    if (CopyFromDevice(*connector, target, local, nullptr, nullptr))
        return true;
    QND_LOG(RapiPackageTransactionFactory, LogError,
            "Failed to copy the package database '%s' from the device.", target);
    return false;
}

namespace {

// Removes a device file, read-only or not; quietly, as a clean-up.
void RemoveDeviceFile(const std::string& path)
{
    // Results are ignored; clearing the attributes first lets a read-only copy be deleted.
    SetDeviceFileAttributes(path, devlink::kAttributeNormal);
    DeleteDeviceFile(path);
}

bool IsMissing(uint32_t error)
{
    return error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound;
}

} // namespace

bool RapiPackageTransactionFactory::CopyDBtoTarget()
{
    const std::shared_ptr<const RapiConnector> connector = Connector();
    // The database matters; "package.dat" is written when it can be.
    if (common::file::FileExists(PackageDatSource()))
        CopyToDevice(*connector, PackageDatSource(), PackageDatDestination(), nullptr, nullptr);

    const std::string target = TargetDatabase();
    // A link that cannot rename can only write over the old database.
    const bool beside = DeviceCanMoveFiles();
    const std::string written = beside ? NewTargetDatabase() : target;
    const int result = CopyToDevice(*connector, LocalDatabase(), written,
                                    &RapiPackageTransactionFactory::_OnDatabaseCopyProgress, this);
    if (result != kDeviceCopyDone) {
        QND_LOG(RapiPackageTransactionFactory, LogError,
                "Failed to write the package database '%s' to the device (result %d).", written, result);
        // The partly written new file is removed only when it sits beside the old one; when
        // writing over the target, that file is the database itself.
        if (beside)
            RemoveDeviceFile(written);
        return false;
    }
    if (!beside)
        return true;

    // The old database steps aside, the new one takes its name, then the old
    // one goes; a failed rename puts the old one back.
    const std::string old = target + kOldDatabaseSuffix;
    // A stale old copy from an earlier write is removed first, because the device's rename does
    // not replace an existing file.
    RemoveDeviceFile(old);
    const bool movedAside = MoveDeviceFile(target, old);
    // A target that is not there, as on a first install, is no error: movedAside stays false and
    // the new file is simply renamed into place.
    if (!movedAside && !IsMissing(DeviceLastError())) {
        QND_LOG(RapiPackageTransactionFactory, LogError, "Could not move file from %s to %s (%u)", target,
                old, DeviceLastError());
        RemoveDeviceFile(written);
        return false;
    }
    if (!MoveDeviceFile(written, target)) {
        QND_LOG(RapiPackageTransactionFactory, LogError, "Could not move file from %s to %s (%u)", written,
                target, DeviceLastError());
        // The old database is moved back only if it had been moved aside; otherwise the target
        // name stays empty.
        if (movedAside)
            MoveDeviceFile(old, target);
        RemoveDeviceFile(written);
        return false;
    }
    // The old copy is deleted only after the new one holds the target name, so a database is on
    // the device at every step.
    if (movedAside)
        RemoveDeviceFile(old);
    return true;
}

LockFileOperations RapiPackageTransactionFactory::_LockFiles() const
{
    LockFileOperations files;
    files.createExclusively = [](const std::string& path, const std::string& text, bool& exists) {
        return CreateDeviceFileExclusively(path, text, exists);
    };
    files.read = [](const std::string& path) { return ReadSmallDeviceFile(path); };
    files.rename = [](const std::string& from, const std::string& to) { return MoveDeviceFile(from, to); };
    // Removal is judged by whether the file is gone afterwards, so a lock file that is already
    // missing counts as removed.
    files.remove = [](const std::string& path) {
        RemoveDeviceFile(path);
        return !DeviceFileExists(path);
    };
    return files;
}

bool RapiPackageTransactionFactory::_OnDatabaseCopyProgress(void* context, std::u16string_view, uint64_t,
                                                            uint64_t done, uint64_t size)
{
    // Only the bytes done and the total size go on to the database progress handler.
    return static_cast<RapiPackageTransactionFactory*>(context)->_OnDatabaseBlock(done, size);
}

std::unique_ptr<updaterlib::PackageTask>
RapiPackageTransactionFactory::_CreatePackageTask(updaterlib::PackageTransaction& transaction,
                                                  const updaterlib::Package& package)
{
    return _CreateByteCountingTask(transaction, package);
}

std::unique_ptr<updaterlib::PackageFileTask>
RapiPackageTransactionFactory::_CreatePackageFileTask(updaterlib::PackageTask& task,
                                                      const updaterlib::PackageFile& file)
{
    try {
        // Each file task keeps the connector current at its creation; an allocation failure is
        // logged and answered with null.
        return std::make_unique<RapiPackageFileTask>(task, file, InstallPath(), Connector());
    } catch (const std::bad_alloc&) {
        QND_LOG(RapiPackageTransactionFactory, LogError, "Failed to allocate memory for PackageFileTask.");
        return nullptr;
    }
}

} // namespace wizard
