/*
 * Carries out a package file's steps on the connected device over the device link: copying a local
 * file across, renaming, deleting, checking that a file exists and whether renames are possible,
 * with each failure handed back as a numbered system error. Copy progress goes back to the base
 * task block by block through a static callback that receives the task as its context. A removal
 * deletes the installed destination directly and needs the shared connector to report a
 * connection.
 */
#include "installer/install/RapiPackageFileTask.h"

#include "installer/install/TargetPath.h"
#include "installer/rapi/DeviceFiles.h"
#include "installer/rapi/RapiFunctions.h"
#include "platform/LastError.h"

QND_DEFINE_LOG_CHANNEL(RapiPackageFileTask)

namespace wizard {

using common::debug::LogError;
using updaterlib::TaskError;

RapiPackageFileTask::RapiPackageFileTask(updaterlib::PackageTask& task, const updaterlib::PackageFile& file,
                                         std::string installPath,
                                         std::shared_ptr<const RapiConnector> connector)
    : WizardPackageFileTask(task, file, std::move(installPath), kDeviceSeparator,
                            common::debug::channels::RapiPackageFileTask),
      m_connector(std::move(connector))
{}

bool RapiPackageFileTask::_CopyToTarget(const std::string& local, const std::string& destination,
                                        int32_t& error)
{
    // A task made without a connector copies with a default-constructed RapiConnector; the shared
    // one is copied, so it is only read here.
    const RapiConnector connector = m_connector ? *m_connector : RapiConnector();
    const int result =
        CopyToDevice(connector, local, destination, &RapiPackageFileTask::_OnCopyProgress, this);
    if (result == kDeviceCopyDone)
        return true;
    // The error comes from the side that failed: when the local source could not be read, the PC's
    // error for that file; otherwise the device link's last error.
    error = static_cast<int32_t>(result == kDeviceCopySourceUnreadable ? platform::LastError(local)
                                                                       : DeviceLastError());
    QND_LOG(RapiPackageFileTask, LogError, "Copying %s to %s on the device failed with result %d (%d)", local,
            destination, result, error);
    return false;
}

bool RapiPackageFileTask::_OnCopyProgress(void* context, std::u16string_view, uint64_t block, uint64_t,
                                          uint64_t)
{
    // The context is the task that _CopyToTarget passed in; only the block number goes on, and the
    // base task's answer is handed back to the copy unchanged.
    return static_cast<RapiPackageFileTask*>(context)->_OnBlockCopied(block);
}

bool RapiPackageFileTask::_MoveOnTarget(const std::string& from, const std::string& to, int32_t& error)
{
    // The device's rename does not replace: what is there steps aside first.
    if (DeviceFileExists(to)) {
        // The delete's own error code is dropped; the device's last error is read again once the
        // delete has failed.
        int32_t ignored = 0;
        if (!_DeleteOnTarget(to, ignored)) {
            error = static_cast<int32_t>(DeviceLastError());
            return false;
        }
    }
    if (MoveDeviceFile(from, to))
        return true;
    error = static_cast<int32_t>(DeviceLastError());
    return false;
}

bool RapiPackageFileTask::_DeleteOnTarget(const std::string& path, int32_t& error)
{
    // A file that is not there counts as deleted, so a move onto a free name and a clean-up of an
    // absent file both succeed.
    if (!DeviceFileExists(path))
        return true;
    // The attributes are cleared first because the link's copy leaves installed files read-only,
    // and a read-only file would not delete.
    SetDeviceFileAttributes(path, devlink::kAttributeNormal);
    if (DeleteDeviceFile(path))
        return true;
    error = static_cast<int32_t>(DeviceLastError());
    return false;
}

bool RapiPackageFileTask::_ExistsOnTarget(const std::string& path)
{
    return DeviceFileExists(path);
}

bool RapiPackageFileTask::_CanRenameOnTarget() const
{
    return DeviceCanMoveFiles();
}

TaskError RapiPackageFileTask::RemoveImpl()
{
    const std::string destination = Destination();
    // Without a destination, nothing is touched on the device and the failure is internal, with
    // code 0.
    if (destination.empty())
        return TaskError::Make(updaterlib::ErrorCategory::Internal, 0);
    // With no connector, or one that is not connected, no delete is tried, and the device's last
    // error at that moment is reported as the file-system failure.
    if (m_connector && m_connector->connected) {
        SetDeviceFileAttributes(destination, devlink::kAttributeNormal);
        if (DeleteDeviceFile(destination))
            return TaskError();
    }
    const auto code = static_cast<int32_t>(DeviceLastError());
    QND_LOG(RapiPackageFileTask, LogError, "Failed to delete file %s on the device (%d)", destination, code);
    return TaskError::Make(updaterlib::ErrorCategory::FileSystem, code);
}

} // namespace wizard
