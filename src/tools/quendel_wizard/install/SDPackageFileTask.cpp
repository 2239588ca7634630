#include "tools/quendel_wizard/install/SDPackageFileTask.h"

#include "libs/common/file/FileSystem.h"
#include "platform/LastError.h"
#include "platform/Utf.h"
#include "tools/quendel_wizard/app/WizardLog.h"
#include "tools/quendel_wizard/install/TargetPath.h"
#include "tools/quendel_wizard/targets/InstCommon.h"

namespace wizard {

using updaterlib::TaskError;

SDPackageFileTask::SDPackageFileTask(updaterlib::PackageTask& task, const updaterlib::PackageFile& file,
                                     std::string installPath)
    : WizardPackageFileTask(task, file, std::move(installPath), kCardSeparator)
{}

bool SDPackageFileTask::_CopyToTarget(const std::string& local, const std::string& destination,
                                      int32_t& error)
{
    const std::string holder = HoldingFolder(InstallPath());
    if (!holder.empty() && !common::file::DirectoryExists(holder)) {
        error = static_cast<int32_t>(platform::kErrorPathNotFound);
        QND_LOG(MelcoraWizard, common::debug::LogError, "The memory card folder %s is gone", holder);
        return false;
    }
    if (!InstCommon::CopyFileW(platform::Utf8ToUtf16(local), platform::Utf8ToUtf16(destination),
                               &SDPackageFileTask::_OnCopyProgress, this)) {
        error = static_cast<int32_t>(platform::LastError(destination));
        return false;
    }
    // A card pulled during the copy takes the file with it, although the
    // writes went through.
    if (!common::file::FileExists(destination)) {
        error = static_cast<int32_t>(platform::kErrorPathNotFound);
        QND_LOG(MelcoraWizard, common::debug::LogError, "The copied file %s is gone from the memory card",
                destination);
        return false;
    }
    return true;
}

bool SDPackageFileTask::_OnCopyProgress(std::u16string_view, uint64_t block, uint64_t, uint64_t, double,
                                        void* context)
{
    static_cast<SDPackageFileTask*>(context)->_OnBlockCopied(block);
    return true;
}

TaskError SDPackageFileTask::RemoveImpl()
{
    const std::string destination = Destination();
    if (destination.empty())
        return TaskError::Make(updaterlib::kCategoryInternal, 0);
    if (common::file::DeleteFile(destination))
        return TaskError();
    const uint32_t code = platform::LastError(destination);
    if (code == platform::kErrorFileNotFound || code == platform::kErrorPathNotFound)
        return TaskError();
    QND_LOG(MelcoraWizard, common::debug::LogError, "Failed to delete file %s (%u)", destination, code);
    return TaskError::Make(updaterlib::kCategoryFileSystem, static_cast<int32_t>(code));
}

} // namespace wizard
