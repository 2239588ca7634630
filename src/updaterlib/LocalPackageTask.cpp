#include "updaterlib/LocalPackageTask.h"

namespace updaterlib {

uint64_t LocalPackageTask::GetInstallTotal() const
{
    return GetPackage().operation == PackageOrderInstall ? GetPackage().files.size() : 0;
}

uint64_t LocalPackageTask::GetRemoveTotal() const
{
    return GetPackage().operation == PackageOrderDelete ? GetPackage().files.size() : 0;
}

} // namespace updaterlib
