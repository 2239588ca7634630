/*
 * Manages the favourites folder of one install target, either on the connected device through the
 * device-file functions or on a card through the PC file system. The constructor fixes the folder
 * path once with FolderOf, and every other method appends a file name to it and branches on
 * target.device. Copies in both directions pass their callbacks through ProgressRelay, which hands
 * the bytes done, the file size and a destination path to the caller's progress function. Connect
 * only makes a device connection; for a card it answers true at once.
 */
#include "tools/quendel_wizard/favorites/TargetFavorites.h"

#include "libs/common/file/FileSystem.h"
#include "platform/FileAttributes.h"
#include "platform/Utf.h"
#include "tools/quendel_wizard/rapi/DeviceFiles.h"
#include "tools/quendel_wizard/rapi/RapiFunctions.h"
#include "tools/quendel_wizard/targets/InstCommon.h"
#include "tools/quendel_wizard/targets/InstallFolder.h"

#include <algorithm>

namespace wizard {
namespace {

constexpr const char* kFavoritesFolder = "favorites";

// The copy functions' callbacks, forwarded to one progress function.
struct ProgressRelay
{
    // A reference, not a copy: each relay is a local of CopyOut or CopyIn and lives only for the
    // one copy call it serves.
    const TargetFavorites::Progress& progress;
    std::string destination;

    // Each static adapter matches one copy function's callback shape, ignores the path and the
    // first count, and always answers true; the context pointer comes first here and in ToDevice,
    // but last in OnCard.
    static bool FromDevice(void* context, uint64_t, uint64_t done, uint64_t size)
    {
        static_cast<ProgressRelay*>(context)->Report(done, size);
        return true;
    }
    static bool ToDevice(void* context, std::u16string_view, uint64_t, uint64_t done, uint64_t size)
    {
        static_cast<ProgressRelay*>(context)->Report(done, size);
        return true;
    }
    static bool OnCard(std::u16string_view, uint64_t, uint64_t done, uint64_t size, double, void* context)
    {
        static_cast<ProgressRelay*>(context)->Report(done, size);
        return true;
    }
    // An empty std::function throws when called, so a caller may pass no progress function at all.
    void Report(uint64_t done, uint64_t size) const
    {
        if (progress)
            progress(destination, done, size);
    }
};

} // namespace

// The folder is computed once here, so the object keeps the target's folder as it was at
// construction.
TargetFavorites::TargetFavorites(const CurrentTarget& target) : m_target(target), m_folder(FolderOf(target))
{}

std::string TargetFavorites::FolderOf(const CurrentTarget& target)
{
    const std::string root = EnsureTrailingSeparator(target.Root());
    const std::string installFolder = target.device ? kInstallFolderDefault : InstallFolderUnder(root);
    std::string folder =
        EnsureTrailingSeparator(EnsureTrailingSeparator(root + installFolder) + kFavoritesFolder);
    // The older application folders are written with '\', which only the
    // device takes as its own separator.
    if (!target.device)
        std::replace(folder.begin(), folder.end(), '\\', '/');
    return folder;
}

bool TargetFavorites::Connect(UserInterfaceServices& ui)
{
    // Short-circuit: for a card m_connector is never used.
    return !m_target.device || ConnectWithRetry(m_connector, ui);
}

std::vector<std::string> TargetFavorites::List() const
{
    if (m_target.device)
        return ListDeviceFolder(m_folder);
    std::vector<std::string> names;
    common::file::DirectoryList entries(m_folder, "*");
    while (entries.Next()) {
        const auto attributes = platform::GetFileAttributes(entries.FullPath());
        // Only attributes exactly equal to "directory" skip an entry; an entry whose attributes
        // cannot be read is listed as a file.
        if (attributes && *attributes == platform::kAttributeDirectory)
            continue;
        names.push_back(entries.Name());
    }
    return names;
}

bool TargetFavorites::Exists(const std::string& name) const
{
    return m_target.device ? DeviceFileExists(m_folder + name) : common::file::FileExists(m_folder + name);
}

bool TargetFavorites::CopyOut(const std::string& name, const std::string& destination,
                              const Progress& progress) const
{
    ProgressRelay relay{progress, destination};
    // The device copy's result is answered as it comes, while CopyIn below compares its device
    // result with kDeviceCopyDone, so any other outcome there is false.
    if (m_target.device)
        return CopyFromDevice(m_connector, m_folder + name, destination, &ProgressRelay::FromDevice, &relay);
    // The card copy takes UTF-16 paths, so both UTF-8 paths are converted first.
    return InstCommon::CopyFileW(platform::Utf8ToUtf16(m_folder + name), platform::Utf8ToUtf16(destination),
                                 &ProgressRelay::OnCard, &relay);
}

bool TargetFavorites::CopyIn(const std::string& source, const std::string& name,
                             const Progress& progress) const
{
    // Both branches report the target path folder + name as the destination.
    ProgressRelay relay{progress, m_folder + name};
    if (m_target.device)
        // The navigator writes into its categories.
        return CopyToDevice(m_connector, source, m_folder + name, &ProgressRelay::ToDevice, &relay,
                            DeviceFileUse::kNavigatorData)
               == kDeviceCopyDone;
    return InstCommon::CopyFileW(platform::Utf8ToUtf16(source), platform::Utf8ToUtf16(m_folder + name),
                                 &ProgressRelay::OnCard, &relay);
}

bool TargetFavorites::Delete(const std::string& name) const
{
    const std::string path = m_folder + name;
    if (m_target.device) {
        // The attributes are cleared first so a read-only file can be deleted; the result of
        // clearing is ignored, so a failure shows only through the delete.
        SetDeviceFileAttributes(path, devlink::kAttributeNormal);
        return DeleteDeviceFile(path);
    }
    platform::SetFileAttributes(path, platform::kAttributeNormal);
    return common::file::DeleteFile(path);
}

} // namespace wizard
