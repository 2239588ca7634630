/*
 * Decides whether the application is installed on the current target by looking for the "packages"
 * database under the install path, over a device connection or in the local file system.
 */
#include "tools/quendel_wizard/targets/InstallationCheck.h"

#include "libs/common/file/FileSystem.h"
#include "tools/quendel_wizard/rapi/DeviceFiles.h"
#include "tools/quendel_wizard/rapi/RapiConnector.h"
#include "tools/quendel_wizard/targets/CurrentTarget.h"
#include "tools/quendel_wizard/targets/InstallFolder.h"

namespace wizard {
namespace {

constexpr const char* kPackageDatabaseFile = "packages";

} // namespace

Installation FindInstallation(UserInterfaceServices& ui)
{
    const bool device = GetCurrentTarget().device;
    const std::string path = EnsureTrailingSeparator(InstallPath()) + kPackageDatabaseFile;
    if (device) {
        RapiConnector connector;
        // Answers Unknown, not Missing, when the device cannot be reached, so a failed connection
        // is not mistaken for an absent install.
        if (!ConnectWithRetry(connector, ui))
            return Installation::Unknown;
        return DeviceFileExists(path) ? Installation::Present : Installation::Missing;
    }
    return common::file::FileExists(path) ? Installation::Present : Installation::Missing;
}

} // namespace wizard
