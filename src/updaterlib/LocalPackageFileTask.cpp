#include "updaterlib/LocalPackageFileTask.h"

#include "libs/common/debug/Log.h"
#include "libs/common/file/FileSystem.h"
#include "platform/LastError.h"
#include "updaterlib/PackageTask.h"

QND_DEFINE_LOG_CHANNEL(LocalPackageFileTask)

namespace updaterlib {

using namespace common::debug;

uint64_t LocalPackageFileTask::GetInstallDone() const
{
    return State() == FileTaskDone ? 1 : 0;
}

uint64_t LocalPackageFileTask::GetRemoveDone() const
{
    return State() == FileTaskDone ? 1 : 0;
}

TaskError LocalPackageFileTask::InstallImpl()
{
    if (File().mode == FileModeInstalled)
        return TaskError();
    if (File().mode != FileModeVerified) {
        QND_LOG(
            LocalPackageFileTask, LogError,
            "Database state is not consistent, package intended to be installed constains files not prepared "
            "for installation!");
        return TaskError::Make(kCategoryInternal, 0);
    }
    const std::string target = FinalPath();
    const std::string source = DownloadPath();
    if (target.empty())
        return TaskError::Make(kCategoryInternal, 0);
    if (!common::file::MoveFile(target, source)) {
        const auto code = static_cast<int32_t>(platform::LastError(source));
        QND_LOG(LocalPackageFileTask, LogError, "Installation failed, file path: %s", target);
        return TaskError::Make(kCategoryFileSystem, code);
    }
    return TaskError();
}

TaskError LocalPackageFileTask::RemoveImpl()
{
    // A package that was only prepared has its files under the download name.
    const int32_t status = Task().GetPackage().status;
    const std::string path =
        (status == PackageStatusPreparing || status == PackageStatusPrepared) ? DownloadPath() : FinalPath();
    if (path.empty())
        return TaskError::Make(kCategoryInternal, 0);
    if (common::file::FileExists(path) && !common::file::DeleteFile(path)) {
        const auto code = static_cast<int32_t>(platform::LastError(path));
        QND_LOG(LocalPackageFileTask, LogError, "Failed to delete file %s", path);
        return TaskError::Make(kCategoryFileSystem, code);
    }
    return TaskError();
}

} // namespace updaterlib
