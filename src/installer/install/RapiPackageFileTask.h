#pragma once

#include "installer/install/WizardPackageFileTask.h"
#include "installer/rapi/RapiConnector.h"

#include <memory>
#include <string>
#include <string_view>

namespace wizard {

// A package file on the connected device: installed with the device link's
// copy (which leaves it read-only), removed by clearing its attributes and
// deleting it. A removal needs the connection and the file: a file that is
// already gone fails it.
//
// Threads: as WizardPackageFileTask; the connector is shared with the
// factory and only read here.
class RapiPackageFileTask : public WizardPackageFileTask
{
public:
    // `installPath`: the application folder on the device.
    RapiPackageFileTask(updaterlib::PackageTask& task, const updaterlib::PackageFile& file,
                        std::string installPath, std::shared_ptr<const RapiConnector> connector);

protected:
    updaterlib::TaskError RemoveImpl() override;
    bool _CopyToTarget(const std::string& local, const std::string& destination, int32_t& error) override;
    bool _MoveOnTarget(const std::string& from, const std::string& to, int32_t& error) override;
    bool _DeleteOnTarget(const std::string& path, int32_t& error) override;
    bool _ExistsOnTarget(const std::string& path) override;
    bool _CanRenameOnTarget() const override;

private:
    static bool _OnCopyProgress(void* context, std::u16string_view destination, uint64_t block, uint64_t done,
                                uint64_t size);

    const std::shared_ptr<const RapiConnector> m_connector;
};

} // namespace wizard
