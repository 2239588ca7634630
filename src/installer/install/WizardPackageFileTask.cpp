/*
 * Installs one package file onto a target. The verified download is first renamed to its final
 * local name, then written below the install path by the subclass's target operations. On a target
 * that can rename, the copy goes to a ".qnd-new" name, the file it replaces moves to ".qnd-old",
 * and the copy then takes the real name. m_replaced keeps the old file's name so that
 * UndoInstallImpl can put it back and ConfirmInstallImpl can delete it. Progress comes from
 * m_installedBytes, which the copy's block callback raises and which GetInstallSize matches by
 * scaling the file size by the number of passes.
 */
#include "installer/install/WizardPackageFileTask.h"

#include "installer/install/TargetPath.h"
#include "libs/checksum/AsyncMd5.h"
#include "libs/common/file/FileSystem.h"
#include "libs/common/file/Path.h"
#include "platform/LastError.h"
#include "platform/Ticks.h"
#include "updaterlib/PackageTask.h"
#include "updaterlib/ServiceContext.h"

#include <cstring>

namespace wizard {

using common::debug::LogError;
using common::debug::LogWarning;
using updaterlib::TaskError;

namespace {

TaskError InternalError()
{
    return TaskError::Make(updaterlib::ErrorCategory::Internal, 0);
}

TaskError FileSystemError(const std::string& path)
{
    return TaskError::Make(updaterlib::ErrorCategory::FileSystem,
                           static_cast<int32_t>(platform::LastError(path)));
}

} // namespace

// Separators in the install path are rewritten to the target's own before anything is joined to
// it.
WizardPackageFileTask::WizardPackageFileTask(updaterlib::PackageTask& task,
                                             const updaterlib::PackageFile& file, std::string installPath,
                                             char separator, const common::debug::LogChannel& channel)
    : PackageFileTask(task, file),
      m_installPath(common::file::WithSeparators(std::move(installPath), separator)), m_separator(separator),
      m_channel(channel)
{}

uint64_t WizardPackageFileTask::GetInstallDone() const
{
    return m_installedBytes.load(std::memory_order_relaxed);
}

uint64_t WizardPackageFileTask::GetInstallSize() const
{
    // Until its install starts, the verified file still has its download's name.
    const uint64_t placed = LocalSize(FinalPath());
    // A placed size of 0 also falls back to the download's name. Example: a 1000-byte file on a
    // target with two passes gives 2000.
    return (placed != 0 ? placed : LocalSize(DownloadPath())) * _InstallPasses();
}

uint64_t WizardPackageFileTask::GetRemoveDone() const
{
    return 0;
}

std::string WizardPackageFileTask::Destination() const
{
    if (!HasSafePath())
        return {};
    const updaterlib::PackageFile& file = File();
    // An empty targetDir puts the file directly below the install path; the joined path gets the
    // target's separators, so "sub/a.bin" on a device becomes "sub\a.bin".
    const std::string folder =
        file.targetDir.empty() ? m_installPath : JoinTargetPath(m_installPath, file.targetDir, m_separator);
    return common::file::WithSeparators(JoinTargetPath(folder, file.path, m_separator), m_separator);
}

TaskError WizardPackageFileTask::InstallImpl()
{
    const updaterlib::PackageFile& file = File();
    // Only verified or already installed files may be installed; any other mode means the database
    // and the package disagree.
    if (file.mode != updaterlib::FileMode::Verified && file.mode != updaterlib::FileMode::Installed) {
        QND_LOG_TO(
            m_channel, LogError,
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
    if (file.mode == updaterlib::FileMode::Installed) {
        // Counted as done without copying, so that install progress still reaches the package's
        // total.
        m_installedBytes += LocalSize(local) * _InstallPasses();
        return TaskError();
    }

    if (common::file::FileExists(downloaded)) {
        // A leftover file under the final local name is deleted first; if that delete fails, the
        // install stops with its file-system error.
        if (common::file::FileExists(local) && !common::file::DeleteFile(local))
            return FileSystemError(local);
        if (!common::file::MoveFile(local, downloaded)) {
            // The error is taken before logging, because logging could change the last error it is
            // read from.
            const TaskError error = FileSystemError(downloaded);
            QND_LOG_TO(m_channel, LogError, "Could not move file from %s to %s", downloaded, local);
            return error;
        }
    } else if (!_LocalCopyMatches(local)) {
        QND_LOG_TO(m_channel, LogError, "Trying to install non-existent file %s", downloaded);
        return InternalError();
    }
    return _Place(local, destination);
}

TaskError WizardPackageFileTask::_Place(const std::string& local, const std::string& destination)
{
    int32_t error = 0;
    if (!_TargetPresent(error))
        return TaskError::Make(updaterlib::ErrorCategory::FileSystem, error);
    // Without renames the destination is written directly, so there is no old file to step aside
    // and nothing for the undo to restore.
    if (!_CanRenameOnTarget()) {
        if (!_CopyToTarget(local, destination, error))
            return TaskError::Make(updaterlib::ErrorCategory::FileSystem, error);
        return TaskError();
    }

    const std::string fresh = destination + kNewSuffix;
    int32_t ignored = 0;
    // A failed copy deletes its partial ".qnd-new" file; that delete's own error is ignored, so
    // the copy's error is the one reported.
    if (!_CopyToTarget(local, fresh, error)) {
        _DeleteOnTarget(fresh, ignored);
        return TaskError::Make(updaterlib::ErrorCategory::FileSystem, error);
    }
    // Checked again after the copy, which can take long: a card that went away meanwhile gets no
    // renames.
    if (!_TargetPresent(error)) {
        _DeleteOnTarget(fresh, ignored);
        return TaskError::Make(updaterlib::ErrorCategory::FileSystem, error);
    }
    // What the file replaces steps aside, so that an undo can bring it back.
    if (_ExistsOnTarget(destination)) {
        const std::string replaced = destination + kOldSuffix;
        if (!_MoveOnTarget(destination, replaced, error)) {
            QND_LOG_TO(m_channel, LogError, "Could not move file from %s to %s", destination, replaced);
            _DeleteOnTarget(fresh, ignored);
            return TaskError::Make(updaterlib::ErrorCategory::FileSystem, error);
        }
        // Set only after the move succeeds, so undo and confirmation see a replaced file only when
        // one is actually waiting beside the destination.
        m_replaced = replaced;
    }
    if (!_MoveOnTarget(fresh, destination, error)) {
        QND_LOG_TO(m_channel, LogError, "Could not move file from %s to %s", fresh, destination);
        // The replaced file is moved back; if that fails, m_replaced stays set so that a later
        // undo can try again.
        if (!m_replaced.empty() && _MoveOnTarget(m_replaced, destination, ignored))
            m_replaced.clear();
        _DeleteOnTarget(fresh, ignored);
        return TaskError::Make(updaterlib::ErrorCategory::FileSystem, error);
    }
    const size_t folderEnd = destination.find_last_of("/\\");
    // The folder is the destination up to its last '/' or '\'; a bare file name gives an empty
    // folder.
    _SyncTargetFolder(folderEnd == std::string::npos ? std::string() : destination.substr(0, folderEnd));
    return TaskError();
}

TaskError WizardPackageFileTask::UndoInstallImpl()
{
    const std::string destination = Destination();
    if (destination.empty())
        return InternalError();
    int32_t error = 0;
    // Example: with no replaced file, the installed "a.bin" is deleted; with "a.bin.qnd-old"
    // waiting, that file is renamed back onto "a.bin" over the installed one.
    const bool undone = m_replaced.empty() ? _DeleteOnTarget(destination, error)
                                           : _MoveOnTarget(m_replaced, destination, error);
    if (!undone)
        return TaskError::Make(updaterlib::ErrorCategory::FileSystem, error);
    m_replaced.clear();
    // The verified copy goes back under the download name, where a later run looks for it.
    const std::string local = FinalPath();
    const std::string downloaded = DownloadPath();
    // Moved back only when no file has the download's name, so an existing download is never
    // replaced by the old verified copy.
    if (!common::file::FileExists(downloaded) && common::file::FileExists(local)
        && !common::file::MoveFile(downloaded, local))
        return FileSystemError(local);
    return TaskError();
}

void WizardPackageFileTask::ConfirmInstallImpl()
{
    if (m_replaced.empty())
        return;
    int32_t error = 0;
    // A failed delete is only logged; the name is forgotten either way, so the old file stays on
    // the target.
    if (!_DeleteOnTarget(m_replaced, error))
        QND_LOG_TO(m_channel, LogWarning, "Could not delete the replaced file %s (%d)", m_replaced, error);
    m_replaced.clear();
}

bool WizardPackageFileTask::_TargetPresent(int32_t&) const
{
    return true;
}

void WizardPackageFileTask::_SyncTargetFolder(const std::string&) {}

bool WizardPackageFileTask::_LocalCopyMatches(const std::string& local) const
{
    if (!common::file::FileExists(local))
        return false;
    const std::vector<uint8_t>& expected = File().md5;
    // A record without a checksum accepts any existing file; a checksum of the wrong length
    // accepts none.
    if (expected.empty())
        return true;
    if (expected.size() != melcoralib::core::AsyncMd5::kDigestSize)
        return false;
    melcoralib::core::AsyncMd5 md5(local, nullptr);
    // The digest is worked out here in one go, stepping until the whole file is read.
    while (md5.Step()) {
    }
    return md5.Error() == 0 && std::memcmp(md5.Digest(), expected.data(), expected.size()) == 0;
}

bool WizardPackageFileTask::_OnBlockCopied(uint64_t bytes)
{
    // The block is counted before the cancel check, so the done count includes what has already
    // been written.
    m_installedBytes += bytes;
    if (IsCancelled())
        return false;
    const uint32_t now = platform::TickCount();
    // The first block always publishes. After that, a block publishes only when more than 150 ms
    // have passed: after a report at 1000, blocks at 1100 and 1150 do not publish and one at 1151
    // does.
    if (m_reported && platform::TickDiff(now, m_lastReport) <= kReportIntervalMs)
        return true;
    Service().PublishProgress(Transaction());
    m_lastReport = now;
    m_reported = true;
    return true;
}

} // namespace wizard
