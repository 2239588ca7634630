/*
 * Carries out the target-side steps of WizardPackageFileTask for a memory card through the local
 * file system: the block copy, whose progress callback feeds the base class's byte count, plus
 * moving, deleting, checking existence and flushing a folder. A failing step reports a platform
 * error code through its out parameter, or as a file-system TaskError in RemoveImpl.
 * _TargetPresent compares the card with the identity captured at construction, and RemoveImpl asks
 * it before it deletes anything.
 */
#include "tools/quendel_wizard/install/SDPackageFileTask.h"

#include "libs/common/file/FileSystem.h"
#include "platform/FileAttributes.h"
#include "platform/FileSync.h"
#include "platform/LastError.h"
#include "platform/Utf.h"
#include "tools/quendel_wizard/install/TargetPath.h"
#include "tools/quendel_wizard/targets/InstCommon.h"

QND_DEFINE_LOG_CHANNEL(SDPackageFileTask)

namespace wizard {

using updaterlib::TaskError;

// Paths are joined with kCardSeparator, and the task logs on its own channel.
SDPackageFileTask::SDPackageFileTask(updaterlib::PackageTask& task, const updaterlib::PackageFile& file,
                                     std::string installPath, std::optional<uint64_t> cardId)
    : WizardPackageFileTask(task, file, std::move(installPath), kCardSeparator,
                            common::debug::channels::SDPackageFileTask),
      m_cardId(cardId)
{}

bool SDPackageFileTask::_TargetPresent(int32_t& error) const
{
    // A card that fails CardStillThere is reported as kErrorPathNotFound, the same code as a
    // vanished folder.
    if (!CardStillThere(InstallPath(), m_cardId)) {
        error = static_cast<int32_t>(platform::kErrorPathNotFound);
        return false;
    }
    return true;
}

bool SDPackageFileTask::_CopyToTarget(const std::string& local, const std::string& destination,
                                      int32_t& error)
{
    // Both paths are converted to UTF-16 for the block copy; this is passed as the context so that
    // the static callback can reach the task.
    if (!InstCommon::CopyFileW(platform::Utf8ToUtf16(local), platform::Utf8ToUtf16(destination),
                               &SDPackageFileTask::_OnCopyProgress, this)) {
        error = static_cast<int32_t>(platform::LastError(destination));
        return false;
    }
    // A card pulled during the copy takes the file with it, although the
    // writes went through.
    if (!common::file::FileExists(destination)) {
        error = static_cast<int32_t>(platform::kErrorPathNotFound);
        QND_LOG(SDPackageFileTask, common::debug::LogError, "The copied file %s is gone from the memory card",
                destination);
        return false;
    }
    return true;
}

bool SDPackageFileTask::_MoveOnTarget(const std::string& from, const std::string& to, int32_t& error)
{
    // common::file::MoveFile takes the destination first, hence (to, from); on failure the error
    // is read for the source path.
    if (common::file::MoveFile(to, from))
        return true;
    error = static_cast<int32_t>(platform::LastError(from));
    return false;
}

bool SDPackageFileTask::_DeleteOnTarget(const std::string& path, int32_t& error)
{
    // A file that is already absent counts as deleted.
    if (!common::file::FileExists(path))
        return true;
    // The attributes are reset first so that a read-only file can still be deleted; the result of
    // this call is ignored because DeleteFile's result decides.
    platform::SetFileAttributes(path, platform::kAttributeNormal);
    if (common::file::DeleteFile(path))
        return true;
    error = static_cast<int32_t>(platform::LastError(path));
    return false;
}

bool SDPackageFileTask::_ExistsOnTarget(const std::string& path)
{
    return common::file::FileExists(path);
}

void SDPackageFileTask::_SyncTargetFolder(const std::string& folder)
{
    // An empty folder is skipped, and a failed sync only logs a warning; the task does not fail.
    if (!folder.empty() && !platform::SyncFolder(folder))
        QND_LOG(SDPackageFileTask, common::debug::LogWarning, "Could not make the folder %s durable (%u)",
                folder, platform::LastError(folder));
}

bool SDPackageFileTask::_OnCopyProgress(std::u16string_view, uint64_t block, uint64_t, uint64_t, double,
                                        void* context)
{
    // Recovers the task from the context and counts the block size; the other progress figures are
    // ignored.
    return static_cast<SDPackageFileTask*>(context)->_OnBlockCopied(block);
}

TaskError SDPackageFileTask::RemoveImpl()
{
    const std::string destination = Destination();
    // An empty destination means the file's record was refused, which is an internal error rather
    // than a file-system one.
    if (destination.empty())
        return TaskError::Make(updaterlib::kCategoryInternal, 0);
    int32_t error = 0;
    // Nothing is deleted on a card that is gone or has been replaced.
    if (!_TargetPresent(error))
        return TaskError::Make(updaterlib::kCategoryFileSystem, error);
    if (common::file::DeleteFile(destination))
        return TaskError();
    const uint32_t code = platform::LastError(destination);
    // A file or folder that is already missing counts as removed, so a repeated removal succeeds.
    if (code == platform::kErrorFileNotFound || code == platform::kErrorPathNotFound)
        return TaskError();
    QND_LOG(SDPackageFileTask, common::debug::LogError, "Failed to delete file %s (%u)", destination, code);
    return TaskError::Make(updaterlib::kCategoryFileSystem, static_cast<int32_t>(code));
}

} // namespace wizard
