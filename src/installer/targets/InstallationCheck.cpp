/*
 * Decides whether the current target already has an installation by looking for the package
 * database file. On a device it checks over a fresh connection; for a card it checks the file on
 * the PC.
 */
#include "installer/targets/InstallationCheck.h"

#include "installer/rapi/DeviceFiles.h"
#include "installer/rapi/RapiConnector.h"
#include "installer/targets/CurrentTarget.h"
#include "installer/targets/InstallFolder.h"
#include "libs/common/file/FileSystem.h"

namespace wizard {
namespace {

constexpr const char* kPackageDatabaseFile = "packages";

} // namespace

Installation FindInstallation(UserInterfaceServices& ui)
{
    const bool device = GetCurrentTarget().device;
    // EnsureTrailingSeparator puts a '\' between the install path and the file name.
    const std::string path = EnsureTrailingSeparator(InstallPath()) + kPackageDatabaseFile;
    if (device) {
        // Lives through the lookup below. If the user gives up connecting, the answer is Unknown
        // rather than Missing.
        RapiConnector connector;
        if (!ConnectWithRetry(connector, ui))
            return Installation::Unknown;
        return DeviceFileExists(path) ? Installation::Present : Installation::Missing;
    }
    return common::file::FileExists(path) ? Installation::Present : Installation::Missing;
}

} // namespace wizard
