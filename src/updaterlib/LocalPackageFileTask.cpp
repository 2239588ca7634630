/*
 * Does the file-system work of installing, removing and undoing the install of one package file in
 * the local data root, on top of the shared file task. Each step works on the file's final path
 * and its download path. An empty final path becomes an Internal error, and a failed file
 * operation becomes a FileSystem error carrying the platform's last-error code. Success returns
 * the empty record.
 */
#include "updaterlib/LocalPackageFileTask.h"

#include "libs/common/debug/Log.h"
#include "libs/common/file/FileSystem.h"
#include "platform/LastError.h"
#include "updaterlib/PackageTask.h"

QND_DEFINE_LOG_CHANNEL(LocalPackageFileTask)

namespace updaterlib {

using namespace common::debug;

// Counts in whole files: 0 until the task's state is FileTaskDone, then 1, whatever the file's
// size.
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
    // A file already in Installed mode counts as success, so repeating the install leaves it as it
    // is; any mode other than Verified is refused.
    if (File().mode == FileMode::Installed)
        return TaskError();
    if (File().mode != FileMode::Verified) {
        QND_LOG(
            LocalPackageFileTask, LogError,
            "Database state is not consistent, package intended to be installed constains files not prepared "
            "for installation!");
        return TaskError::Make(ErrorCategory::Internal, 0);
    }
    const std::string target = FinalPath();
    const std::string source = DownloadPath();
    if (target.empty())
        return TaskError::Make(ErrorCategory::Internal, 0);
    if (!common::file::MoveFile(target, source)) {
        const auto code = static_cast<int32_t>(platform::LastError(source));
        QND_LOG(LocalPackageFileTask, LogError, "Installation failed, file path: %s", target);
        return TaskError::Make(ErrorCategory::FileSystem, code);
    }
    return TaskError();
}

TaskError LocalPackageFileTask::RemoveImpl()
{
    // Only an installed file comes here; one that was only downloaded is
    // removed by the file task itself.
    const std::string path = FinalPath();
    if (path.empty())
        return TaskError::Make(ErrorCategory::Internal, 0);
    // A file that is already missing counts as removed; only a file that exists and cannot be
    // deleted fails, with the last error read for that path.
    if (common::file::FileExists(path) && !common::file::DeleteFile(path)) {
        const auto code = static_cast<int32_t>(platform::LastError(path));
        QND_LOG(LocalPackageFileTask, LogError, "Failed to delete file %s", path);
        return TaskError::Make(ErrorCategory::FileSystem, code);
    }
    return TaskError();
}

TaskError LocalPackageFileTask::UndoInstallImpl()
{
    const std::string target = FinalPath();
    const std::string download = DownloadPath();
    if (target.empty())
        return TaskError::Make(ErrorCategory::Internal, 0);
    // Moves between the same two paths as InstallImpl with the arguments swapped; a failure
    // reports the last error read for the final path.
    if (!common::file::MoveFile(download, target)) {
        const auto code = static_cast<int32_t>(platform::LastError(target));
        QND_LOG(LocalPackageFileTask, LogError, "Failed to take back file %s", target);
        return TaskError::Make(ErrorCategory::FileSystem, code);
    }
    return TaskError();
}

} // namespace updaterlib
