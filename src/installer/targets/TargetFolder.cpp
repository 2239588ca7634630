/*
 * Gives the wizard's pages one interface to a folder under the application folder on a target.
 * Each call chooses between device calls over the connection and PC file calls for a card. The
 * target is copied when the object is made, and the folder path is worked out once from it.
 * Connect must succeed before any device call. Each copy passes a ProgressRelay on the stack as
 * its callback context.
 */
#include "installer/targets/TargetFolder.h"

#include "installer/app/WizardLog.h"
#include "installer/rapi/DeviceFiles.h"
#include "installer/rapi/RapiFunctions.h"
#include "installer/targets/InstCommon.h"
#include "installer/targets/InstallFolder.h"
#include "libs/common/file/FileSystem.h"
#include "platform/FileAttributes.h"
#include "platform/LastError.h"
#include "platform/Utf.h"

#include <algorithm>

namespace wizard {

using common::debug::LogError;

namespace {

constexpr const char* kFreshSuffix = "~";
constexpr const char* kOldSuffix = "~old";

// The copy functions' callbacks, forwarded to one progress function.
struct ProgressRelay
{
    // A reference to the caller's function, so the relay must not outlive the copy call it is
    // passed to.
    const TargetFolder::Progress& progress;
    std::string destination;

    // There is one adapter for each copy function's callback signature. Each answers true, so
    // progress never stops a copy.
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
    void Report(uint64_t done, uint64_t size) const
    {
        if (progress)
            progress(destination, done, size);
    }
};

// Removes a device file, read-only or not.
bool RemoveDeviceFile(const std::string& path)
{
    // A read-only file would refuse deletion, so its attributes are cleared first.
    SetDeviceFileAttributes(path, devlink::kAttributeNormal);
    return DeleteDeviceFile(path);
}

bool IsMissing(uint32_t error)
{
    // Treats a missing old file as normal on a first write, not as a failure.
    return error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound;
}

} // namespace

TargetFolder::TargetFolder(const CurrentTarget& target, std::string_view folderName)
    : m_target(target), m_folder(FolderOf(target, folderName))
{}

std::string TargetFolder::FolderOf(const CurrentTarget& target, std::string_view folderName)
{
    const std::string root = EnsureTrailingSeparator(target.Root());
    const std::string installFolder = target.device ? kInstallFolderDefault : InstallFolderUnder(root);
    // A card root "/media/CARD/" with the older folder "RozAza\RozAza\" and "favorites" gives
    // "/media/CARD/RozAza\RozAza\favorites\", which the replace below turns into
    // "/media/CARD/RozAza/RozAza/favorites/". The inner call adds the '\' that the default name
    // lacks.
    std::string folder =
        EnsureTrailingSeparator(EnsureTrailingSeparator(root + installFolder) + std::string(folderName));
    // The older application folders are written with '\', which only the
    // device takes as its own separator.
    if (!target.device)
        std::replace(folder.begin(), folder.end(), '\\', '/');
    return folder;
}

bool TargetFolder::Connect(UserInterfaceServices& ui)
{
    // A card needs no connection, so this always succeeds for a card.
    return !m_target.device || ConnectWithRetry(m_connector, ui);
}

std::vector<std::string> TargetFolder::List() const
{
    if (m_target.device)
        return ListDeviceFolder(m_folder);
    std::vector<std::string> names;
    common::file::DirectoryList entries(m_folder, "*");
    while (entries.Next()) {
        const auto attributes = platform::GetFileAttributes(entries.FullPath());
        // Skips only entries whose attributes are exactly "directory". Entries whose attributes
        // cannot be read are listed.
        if (attributes && *attributes == platform::kAttributeDirectory)
            continue;
        names.push_back(entries.Name());
    }
    return names;
}

bool TargetFolder::Exists(const std::string& name) const
{
    return m_target.device ? DeviceFileExists(m_folder + name) : common::file::FileExists(m_folder + name);
}

bool TargetFolder::CopyOut(const std::string& name, const std::string& destination,
                           const Progress& progress) const
{
    // Lives until the copy returns, which is all the callbacks need.
    ProgressRelay relay{progress, destination};
    if (m_target.device)
        return CopyFromDevice(m_connector, m_folder + name, destination, &ProgressRelay::FromDevice, &relay);
    return InstCommon::CopyFileW(platform::Utf8ToUtf16(m_folder + name), platform::Utf8ToUtf16(destination),
                                 &ProgressRelay::OnCard, &relay);
}

bool TargetFolder::CopyIn(const std::string& source, const std::string& name, const Progress& progress) const
{
    ProgressRelay relay{progress, m_folder + name};
    // What these folders hold is the navigator's own data (it writes into
    // its categories), not package files: it stays writable.
    if (m_target.device)
        return CopyToDevice(m_connector, source, m_folder + name, &ProgressRelay::ToDevice, &relay,
                            DeviceFileUse::kNavigatorData)
               == kDeviceCopyDone;
    // The card copy also creates missing folders and clears read-only on an existing file.
    return InstCommon::CopyFileW(platform::Utf8ToUtf16(source), platform::Utf8ToUtf16(m_folder + name),
                                 &ProgressRelay::OnCard, &relay);
}

bool TargetFolder::Replace(const std::string& source, const std::string& name, const Progress& progress) const
{
    // Without renames on the device, the copy goes straight over the old file.
    if (m_target.device && !DeviceCanMoveFiles())
        return CopyIn(source, name, progress);
    // For example, "trace.gpx" is first written as "trace.gpx~".
    const std::string fresh = name + kFreshSuffix;
    // The leftover of a write that was cut off goes first: not every card's
    // driver shortens a file that is written over (fusefat keeps its old end).
    if (!m_target.device)
        Delete(fresh);
    if (!CopyIn(source, fresh, progress)) {
        // A half-written "~" file is removed so that the next attempt starts clean.
        Delete(fresh);
        return false;
    }
    if (m_target.device)
        return _MoveOnDevice(fresh, name);
    if (!common::file::MoveFile(m_folder + name, m_folder + fresh)) {
        QND_LOG(MelcoraWizard, LogError, "Could not move file from %s to %s (%u)", m_folder + fresh,
                m_folder + name, platform::LastError(m_folder + name));
        Delete(fresh);
        return false;
    }
    return true;
}

bool TargetFolder::_MoveOnDevice(const std::string& fresh, const std::string& name) const
{
    // The old file steps aside, the new one takes its name, then the old one
    // goes; a failed rename puts the old one back.
    const std::string target = m_folder + name;
    const std::string old = target + kOldSuffix;
    RemoveDeviceFile(old);
    // A file that is not there yet is accepted below, with movedAside false, so nothing is later
    // put back or removed.
    const bool movedAside = MoveDeviceFile(target, old);
    if (!movedAside && !IsMissing(DeviceLastError())) {
        QND_LOG(MelcoraWizard, LogError, "Could not move file from %s to %s (%u)", target, old,
                DeviceLastError());
        RemoveDeviceFile(m_folder + fresh);
        return false;
    }
    if (!MoveDeviceFile(m_folder + fresh, target)) {
        QND_LOG(MelcoraWizard, LogError, "Could not move file from %s to %s (%u)", m_folder + fresh, target,
                DeviceLastError());
        // Puts the old file back under its name, so the target still holds the previous version.
        if (movedAside)
            MoveDeviceFile(old, target);
        RemoveDeviceFile(m_folder + fresh);
        return false;
    }
    // The old copy goes only after the new file has taken its name.
    if (movedAside)
        RemoveDeviceFile(old);
    return true;
}

bool TargetFolder::Delete(const std::string& name) const
{
    const std::string path = m_folder + name;
    if (m_target.device)
        return RemoveDeviceFile(path);
    platform::SetFileAttributes(path, platform::kAttributeNormal);
    // A read-only card file could not be deleted otherwise.
    return common::file::DeleteFile(path);
}

} // namespace wizard
