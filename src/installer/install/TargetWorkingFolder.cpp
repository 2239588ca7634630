/*
 * Names the per-target folder in the PC's working folder and moves files left in the working
 * folder itself into such a folder. TargetDataRoot builds the name from a readable part (the
 * holding folder's last name) and a hash of a normalised install path. The same target therefore
 * maps to the same folder on every run, and targets with the same name still get folders of their
 * own. AdoptSharedWorkingFiles then moves the shared downloads into the folder that TargetDataRoot
 * named.
 */
#include "installer/install/TargetWorkingFolder.h"

#include "installer/app/WizardLog.h"
#include "installer/install/TargetPath.h"
#include "libs/common/file/FileSystem.h"
#include "libs/common/file/Path.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <filesystem>

namespace wizard {

namespace {

uint64_t Fnv1a(const std::string& text)
{
    // FNV-1a over the bytes of the text; the same text gives the same 64-bit value on every run,
    // which keeps the folder name stable.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// The last part of a path, in letters, digits, '.', '-' and '_' only.
std::string ShownName(const std::string& path)
{
    size_t end = path.size();
    while (end > 0 && common::file::IsSeparator(path[end - 1]))
        --end;
    size_t start = end;
    while (start > 0 && !common::file::IsSeparator(path[start - 1]))
        --start;
    std::string name;
    // At most 32 characters are kept, and every other character becomes '_': "/media/My Card/"
    // gives "My_Card"; a path made only of separators gives "root".
    for (size_t i = start; i < end && name.size() < 32; ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        name += std::isalnum(c) || c == '.' || c == '-' || c == '_' ? static_cast<char>(c) : '_';
    }
    return name.empty() ? "root" : name;
}

} // namespace

std::string TargetDataRoot(const std::string& workingFolder, bool device, const std::string& installPath)
{
    std::string key = installPath;
    // A device is keyed without letter case, so "App" and "APP" share one folder; a card's path
    // has its links resolved, so two paths to one folder share it.
    if (device) {
        for (char& c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
        std::error_code error;
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(installPath, error);
        if (!error)
            key = resolved.string();
    }
    const std::string holder = HoldingFolder(installPath);
    // 16 hex digits plus the terminating NUL; "%016" zero-pads, so the key part is always 16
    // characters long.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016" PRIx64, Fnv1a(key));
    const std::string folder = std::string(device ? "device-" : "card-")
                               + ShownName(holder.empty() ? installPath : holder) + "-" + hash;
    // Example: working folder "/home/u/.wiz" and card "/media/card/App" give
    // "/home/u/.wiz/targets/card-card-<16 hex digits>/"; the trailing '/' lets callers join names
    // without adding a separator.
    return JoinTargetPath(JoinTargetPath(workingFolder, "targets", '/'), folder, '/') + "/";
}

void AdoptSharedWorkingFiles(const std::string& workingFolder, const std::string& dataRoot)
{
    const std::string shared = JoinTargetPath(workingFolder, "downloads", '/');
    const std::string own = JoinTargetPath(dataRoot, "downloads", '/');
    // Only a real folder is moved, not a link, and only when this target has no downloads of its
    // own, so nothing of the target's own is replaced.
    if (common::file::DirectoryExists(shared) && !common::file::IsLink(shared)
        && !common::file::FileExists(own)) {
        if (common::file::MoveFile(own, shared))
            QND_LOG(MelcoraWizard, common::debug::LogInfo, "The downloads in %s now belong to %s", shared,
                    dataRoot);
        else
            QND_LOG(MelcoraWizard, common::debug::LogWarning, "Could not move the downloads %s to %s", shared,
                    own);
    }
    const std::string oldCopy = JoinTargetPath(workingFolder, "packages", '/');
    // Only a plain file of that name is deleted; a folder called "packages" is left alone.
    if (common::file::FileExists(oldCopy) && !common::file::DirectoryExists(oldCopy))
        common::file::DeleteFile(oldCopy);
}

} // namespace wizard
