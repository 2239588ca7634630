/*
 * Sizes a local package's install or removal work as its file count, chosen by the package's
 * operation: a package of 3 files to install gives 3 and 0.
 */
#include "updaterlib/LocalPackageTask.h"

namespace updaterlib {

uint64_t LocalPackageTask::GetInstallTotal() const
{
    return GetPackage().operation == PackageOrder::Install ? GetPackage().files.size() : 0;
}

uint64_t LocalPackageTask::GetRemoveTotal() const
{
    return GetPackage().operation == PackageOrder::Delete ? GetPackage().files.size() : 0;
}

} // namespace updaterlib
