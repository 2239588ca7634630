#pragma once

#include "installer/install/WizardPackageTransactionFactory.h"
#include "installer/rapi/RapiConnector.h"

#include <memory>
#include <mutex>

namespace wizard {

// The factory for the connected device: ConnectTarget makes a new
// connection, which the file tasks made afterwards share; files and the
// package database travel over the device link.
//
// Threads: as WizardPackageTransactionFactory; m_lock guards m_connector,
// which ConnectTarget replaces while the service thread may be making tasks.
class RapiPackageTransactionFactory : public WizardPackageTransactionFactory
{
public:
    // Empty texts take the defaults of WizardPackageTransactionFactory.
    explicit RapiPackageTransactionFactory(std::string localDataRoot = {}, std::string installPath = {},
                                           std::string packageDatSource = {});

    // A new connection, asking the user to retry while it fails; true when
    // connected and the link is usable.
    bool ConnectTarget(UserInterfaceServices& ui) override;
    bool CopyDBtoTmp() override;
    bool CopyDBtoTarget() override;

    std::shared_ptr<const RapiConnector> Connector() const;

protected:
    std::unique_ptr<updaterlib::PackageTask> _CreatePackageTask(updaterlib::PackageTransaction& transaction,
                                                                const updaterlib::Package& package) override;
    std::unique_ptr<updaterlib::PackageFileTask>
    _CreatePackageFileTask(updaterlib::PackageTask& task, const updaterlib::PackageFile& file) override;
    // The lock file lives on the device, reached through the link.
    LockFileOperations _LockFiles() const override;

private:
    static bool _OnDatabaseCopyProgress(void* context, std::u16string_view destination, uint64_t block,
                                        uint64_t done, uint64_t size);

    mutable std::mutex m_lock;
    std::shared_ptr<const RapiConnector> m_connector;
};

} // namespace wizard
