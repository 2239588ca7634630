#pragma once

#include "updaterlib/PackageTask.h"

namespace updaterlib {

// The package task of the local data root: install and removal work is
// counted in files, to match LocalPackageFileTask.
//
// Threads: as PackageTask.
class LocalPackageTask : public PackageTask
{
public:
    using PackageTask::PackageTask;

    // The number of the package's files when it is to be installed (resp. deleted), else 0.
    uint64_t GetInstallTotal() const override;
    uint64_t GetRemoveTotal() const override;
};

} // namespace updaterlib
