/*
 * Runs package transactions against a connected device. CopyDBtoTmp brings the device's package
 * database into the local data root, and CopyDBtoTarget writes it back together with package.dat.
 * Each package file gets a RapiPackageFileTask bound to the current connector. The connector is
 * shared under m_lock and ConnectTarget replaces it whole, so tasks and copies that already hold
 * the old one keep using it while later callers pick up the new one. Package tasks are the base
 * factory's byte-counting kind.
 */
#include "tools/quendel_wizard/install/RapiPackageTransactionFactory.h"

#include "libs/common/file/FileSystem.h"
#include "platform/LastError.h"
#include "tools/quendel_wizard/app/WizardLog.h"
#include "tools/quendel_wizard/install/RapiPackageFileTask.h"
#include "tools/quendel_wizard/install/TargetPath.h"
#include "tools/quendel_wizard/rapi/DeviceFiles.h"
#include "tools/quendel_wizard/rapi/RapiFunctions.h"
#include "updaterlib/PackageTask.h"

#include <new>

namespace wizard {

using namespace common::debug;

// Starts with a default-constructed connector, so Connector() never hands out null, even before
// ConnectTarget runs; device paths are joined with kDeviceSeparator.
RapiPackageTransactionFactory::RapiPackageTransactionFactory(std::string localDataRoot, std::string installPath,
                                                             std::string packageDatSource)
    : WizardPackageTransactionFactory(std::move(localDataRoot), std::move(installPath), kDeviceSeparator,
                                      std::move(packageDatSource)),
      m_connector(std::make_shared<RapiConnector>())
{}

// Returns a copy of the shared pointer taken under the lock, so the caller keeps that connector
// alive even if ConnectTarget swaps in another one meanwhile.
std::shared_ptr<const RapiConnector> RapiPackageTransactionFactory::Connector() const
{
    std::lock_guard lock(m_lock);
    return m_connector;
}

bool RapiPackageTransactionFactory::ConnectTarget(UserInterfaceServices& ui)
{
    // Connects a fresh connector outside the lock, so a retry loop with the user does not block
    // readers of Connector(); the lock is held only for the swap.
    auto connector = std::make_shared<RapiConnector>();
    const bool connected = ConnectWithRetry(*connector, ui) && RapiAvailable();
    std::lock_guard lock(m_lock);
    // The new connector replaces the old one even when connecting failed, so later callers see its
    // connected flag rather than an earlier session's.
    m_connector = std::move(connector);
    return connected;
}

bool RapiPackageTransactionFactory::CopyDBtoTmp()
{
    const std::string local = LocalDatabase();
    // The stale local copy goes first, so that when the device has no database, no file from an
    // earlier run is left behind.
    if (!_RemoveLocalDatabase()) {
        QND_LOG(MelcoraWizard, LogError, "Failed to remove old database file '%s'.", local);
        return false;
    }
    // A device that never had the application has no database yet; the
    // engine makes a new one, which the end of the install writes to the device.
    const std::string target = TargetDatabase();
    const std::shared_ptr<const RapiConnector> connector = Connector();
    // Only a missing file or path on a connected device counts as a fresh start; any other error,
    // or no connection, falls through to the copy, whose failure is logged.
    if (connector->connected && !DeviceFileExists(target)) {
        const uint32_t code = DeviceLastError();
        if (code == platform::kErrorFileNotFound || code == platform::kErrorPathNotFound) {
            QND_LOG(MelcoraWizard, LogInfo, "No package database at '%s', starting a new one.", target);
            return true;
        }
    }
    if (CopyFromDevice(*connector, target, local, nullptr, nullptr))
        return true;
    QND_LOG(MelcoraWizard, LogError, "Failed to copy the package database '%s' from the device.", target);
    return false;
}

bool RapiPackageTransactionFactory::CopyDBtoTarget()
{
    const std::shared_ptr<const RapiConnector> connector = Connector();
    // The database matters; "package.dat" is written when it can be.
    if (common::file::FileExists(PackageDatSource()))
        CopyToDevice(*connector, PackageDatSource(), PackageDatDestination(), nullptr, nullptr);
    // Only kDeviceCopyDone counts as success; any other result code is logged, and the database
    // write fails.
    const int result = CopyToDevice(*connector, LocalDatabase(), TargetDatabase(), nullptr, nullptr);
    if (result == kDeviceCopyDone)
        return true;
    QND_LOG(MelcoraWizard, LogError, "Failed to write the package database '%s' to the device (result %d).",
            TargetDatabase(), result);
    return false;
}

std::unique_ptr<updaterlib::PackageTask>
RapiPackageTransactionFactory::_CreatePackageTask(updaterlib::PackageTransaction& transaction,
                                                  const updaterlib::Package& package)
{
    // Package tasks are the shared byte-counting kind; only file tasks differ from one target to
    // another.
    return _CreateByteCountingTask(transaction, package);
}

std::unique_ptr<updaterlib::PackageFileTask>
RapiPackageTransactionFactory::_CreatePackageFileTask(updaterlib::PackageTask& task,
                                                      const updaterlib::PackageFile& file)
{
    try {
        // Each file task is handed the connector that is current when it is created. If allocation
        // fails, the method logs it and returns nullptr instead of throwing.
        return std::make_unique<RapiPackageFileTask>(task, file, InstallPath(), Connector());
    } catch (const std::bad_alloc&) {
        QND_LOG(MelcoraWizard, LogError, "Failed to allocate memory for PackageFileTask.");
        return nullptr;
    }
}

} // namespace wizard
