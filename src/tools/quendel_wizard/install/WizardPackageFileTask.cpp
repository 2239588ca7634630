/*
 * Implements the part of installing a package file that is the same for every target. It checks
 * the record's mode, moves the verified download onto the local final path or accepts a local copy
 * whose MD5 matches, and hands the copy to the subclass's _CopyToTarget. Subclasses report each
 * copied block through _OnBlockCopied, which adds to the atomic byte count that GetInstallDone
 * reads and throttles progress publishing. Target paths are built from the install path with the
 * target's separator.
 */
#include "tools/quendel_wizard/install/WizardPackageFileTask.h"

#include "libs/common/file/FileSystem.h"
#include "melcoralib/system/AsyncMd5.h"
#include "platform/LastError.h"
#include "platform/Ticks.h"
#include "tools/quendel_wizard/app/WizardLog.h"
#include "tools/quendel_wizard/install/TargetPath.h"
#include "updaterlib/PackageTask.h"
#include "updaterlib/ServiceContext.h"

#include <cstring>

namespace wizard {

using common::debug::LogError;
using updaterlib::TaskError;

namespace {

TaskError InternalError()
{
    return TaskError::Make(updaterlib::kCategoryInternal, 0);
}

TaskError FileSystemError(const std::string& path)
{
    return TaskError::Make(updaterlib::kCategoryFileSystem, static_cast<int32_t>(platform::LastError(path)));
}

} // namespace

// The install path is rewritten once to the target's separator, so every later join yields uniform
// paths.
WizardPackageFileTask::WizardPackageFileTask(updaterlib::PackageTask& task,
                                             const updaterlib::PackageFile& file, std::string installPath,
                                             char separator)
    : PackageFileTask(task, file), m_installPath(WithSeparators(std::move(installPath), separator)),
      m_separator(separator)
{}

uint64_t WizardPackageFileTask::GetInstallDone() const
{
    // Relaxed ordering suffices, because the count is only a progress figure read from other
    // threads.
    return m_installedBytes.load(std::memory_order_relaxed);
}

uint64_t WizardPackageFileTask::GetInstallSize() const
{
    return LocalSize(FinalPath());
}

uint64_t WizardPackageFileTask::GetRemoveDone() const
{
    return 0;
}

std::string WizardPackageFileTask::Destination() const
{
    // A record that fails HasSafePath yields an empty path, which RemoveImpl and InstallImpl treat
    // as an internal error.
    if (!HasSafePath())
        return {};
    const updaterlib::PackageFile& file = File();
    const std::string folder =
        file.targetDir.empty() ? m_installPath : JoinTargetPath(m_installPath, file.targetDir, m_separator);
    // Example on a card: install path "/App", targetDir "maps" and path "y.bin" give
    // "/App/maps/y.bin"; the final WithSeparators also rewrites any separator inside targetDir or
    // path.
    return WithSeparators(JoinTargetPath(folder, file.path, m_separator), m_separator);
}

TaskError WizardPackageFileTask::InstallImpl()
{
    const updaterlib::PackageFile& file = File();
    // Only Verified and Installed records may be installed; any other mode means the database and
    // the transaction disagree.
    if (file.mode != updaterlib::FileModeVerified && file.mode != updaterlib::FileModeInstalled) {
        QND_LOG(
            MelcoraWizard, LogError,
            "Database state is not consistent, package intended to be installed constains files not prepared "
            "for installation!");
        return InternalError();
    }
    const std::string local = FinalPath();
    const std::string downloaded = DownloadPath();
    const std::string destination = Destination();
    if (local.empty() || destination.empty())
        return InternalError();
    // Copied by an earlier run that failed further on, whose record reached
    // the target: the file is there already.
    if (file.mode == updaterlib::FileModeInstalled) {
        m_installedBytes += LocalSize(local);
        return TaskError();
    }

    // A pending download wins over an existing final file; the old file is deleted before the move
    // so that the fresh download takes its place.
    if (common::file::FileExists(downloaded)) {
        if (common::file::FileExists(local) && !common::file::DeleteFile(local))
            return FileSystemError(local);
        if (!common::file::MoveFile(local, downloaded)) {
            const TaskError error = FileSystemError(downloaded);
            QND_LOG(MelcoraWizard, LogError, "Could not move file from %s to %s", downloaded, local);
            return error;
        }
    } else if (!_LocalCopyMatches(local)) {
        QND_LOG(MelcoraWizard, LogError, "Trying to install non-existent file %s", downloaded);
        return InternalError();
    }

    int32_t error = 0;
    if (!_CopyToTarget(local, destination, error))
        return TaskError::Make(updaterlib::kCategoryFileSystem, error);
    return TaskError();
}

bool WizardPackageFileTask::_LocalCopyMatches(const std::string& local) const
{
    if (!common::file::FileExists(local))
        return false;
    const std::vector<uint8_t>& expected = File().md5;
    // A record without a digest accepts any existing file, and a digest of the wrong length never
    // matches.
    if (expected.empty())
        return true;
    if (expected.size() != melcoralib::core::AsyncMd5::kDigestSize)
        return false;
    melcoralib::core::AsyncMd5 md5(local, nullptr);
    // Runs the hash to completion on this thread.
    while (md5.Step()) {
    }
    return md5.Error() == 0 && std::memcmp(md5.Digest(), expected.data(), expected.size()) == 0;
}

void WizardPackageFileTask::_OnBlockCopied(uint64_t bytes)
{
    m_installedBytes += bytes;
    const uint32_t now = platform::TickCount();
    // The first block always publishes, and after that at most once per kReportIntervalMs.
    // Example: blocks at 0, 100 and 200 ms publish at 0 and 200 only.
    if (m_reported && platform::TickDiff(now, m_lastReport) <= kReportIntervalMs)
        return;
    Service().PublishProgress(Transaction());
    m_lastReport = now;
    m_reported = true;
}

} // namespace wizard
