#pragma once

#include "updaterlib/PackageFileTask.h"

namespace updaterlib {

// The file task of the local data root: installing moves the verified
// download onto the file's own name in place; removal deletes the installed
// file. Work is counted in files: 1 once the file is done.
//
// Threads: as PackageFileTask.
class LocalPackageFileTask : public PackageFileTask
{
public:
    using PackageFileTask::PackageFileTask;

    uint64_t GetInstallDone() const override;
    uint64_t GetRemoveDone() const override;

protected:
    TaskError InstallImpl() override;
    TaskError RemoveImpl() override;
    // The installed file is the download moved into place: it moves back.
    TaskError UndoInstallImpl() override;
};

} // namespace updaterlib
