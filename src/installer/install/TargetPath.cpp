/*
 * Works out paths and facts about an install target from its install path: joining parts with the
 * target's separator, finding the folder that holds the application folder, checking that a card
 * is still mounted, finding symbolic links on the way to a path, and telling the card's kind from
 * its mount. HoldingFolder is the shared first step: the card checks, the file-system id and the
 * link search all start from it. The id check falls back to the install path itself when there is
 * no holding folder.
 */
#include "installer/install/TargetPath.h"

#include "installer/app/WizardLog.h"
#include "libs/common/file/FileSystem.h"
#include "libs/common/file/Path.h"
#include "platform/FileSync.h"
#include "platform/MountTable.h"
#include "platform/RemovableDevice.h"
#include "platform/TargetFiles.h"

#include <filesystem>

namespace wizard {

std::string JoinTargetPath(std::string_view base, std::string_view part, char separator)
{
    std::string path(base);
    // Example: base "/media/card/App" and part "db" give "/media/card/App/db"; base "C:\" gives
    // "C:\db" with no doubled separator; an empty base gives just "db".
    if (!path.empty() && !common::file::IsSeparator(path.back()))
        path += separator;
    path += part;
    return path;
}

std::string HoldingFolder(std::string_view installPath)
{
    size_t end = installPath.size();
    // Example: "/media/card/App/" loses its trailing '/', then "App", then the '/' before it,
    // giving "/media/card"; "/App" keeps its root and gives "/", and "App" gives an empty string.
    while (end > 0 && common::file::IsSeparator(installPath[end - 1]))
        --end;
    while (end > 0 && !common::file::IsSeparator(installPath[end - 1]))
        --end;
    // The separator that ends the holding folder, unless it is the root.
    if (end > 1)
        --end;
    return std::string(installPath.substr(0, end));
}

std::optional<uint64_t> CardFileSystemId(std::string_view installPath)
{
    const std::string holder = HoldingFolder(installPath);
    return platform::FileSystemId(holder.empty() ? std::string(installPath) : holder);
}

bool CardStillThere(std::string_view installPath, std::optional<uint64_t> cardId)
{
    const std::string holder = HoldingFolder(installPath);
    if (!holder.empty() && !common::file::DirectoryExists(holder)) {
        QND_LOG(MelcoraWizard, common::debug::LogError, "The memory card folder %s is gone", holder);
        return false;
    }
    // A file system that can no longer be read gives none, which differs from a known id and so
    // counts as a changed card.
    if (cardId && CardFileSystemId(installPath) != cardId) {
        QND_LOG(MelcoraWizard, common::debug::LogError,
                "The memory card at %s is no longer the one the installation began on", holder);
        return false;
    }
    return true;
}

std::optional<std::string> LinkOnCard(std::string_view installPath, std::string_view path)
{
    const std::string holder = HoldingFolder(installPath);
    const std::optional<std::string> link = platform::FirstLinkBelow(holder, path);
    if (link)
        QND_LOG(MelcoraWizard, common::debug::LogError,
                "%s on the memory card is a link; nothing goes through it", *link);
    return link;
}

CardKind CardKindAt(std::string_view installPath)
{
    // The mount table names folders without symbolic links.
    std::error_code error;
    std::string where = std::filesystem::weakly_canonical(std::filesystem::path(installPath), error).string();
    // When resolving fails, the path is looked up in the mount table as given.
    if (error)
        where = std::string(installPath);
    const std::vector<platform::MountEntry> table = platform::ReadMountTable();
    const platform::MountEntry* mount = MountHolding(table, where);
    if (!mount)
        return {CardFileSystem::Folder, true};
    bool removable = false;
    // Set when any removable mount has the same mount point as the mount holding the path.
    for (const platform::MountEntry& drive : platform::RemovableMounts(table))
        removable = removable || drive.mountPoint == mount->mountPoint;
    // The boot sector is read inside the callable, so it is read only if CardKindOf calls it.
    return CardKindOf(
        *mount, [mount] { return platform::ReadBootSector(mount->source); }, !removable);
}

} // namespace wizard
