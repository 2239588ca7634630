/*
 * Builds install paths from a target root and picks the application folder's name from the folders
 * that already exist under that root.
 */
#include "installer/targets/InstallFolder.h"

#include "libs/common/file/FileSystem.h"

namespace wizard {

std::string EnsureTrailingSeparator(std::string_view path)
{
    std::string result(path);
    if (result.empty() || (result.back() != '/' && result.back() != '\\'))
        result += '\\';
    return result;
}

std::string InstallFolderUnder(std::string_view root)
{
    const std::string base = EnsureTrailingSeparator(root);
    // The first match wins, so a root that holds both the default and an older folder uses the
    // default. The older names keep their trailing '\'.
    for (const char* candidate : {kInstallFolderDefault, kInstallFolderMelcora, kInstallFolderRozAza})
        if (common::file::DirectoryExists(base + candidate))
            return candidate;
    return kInstallFolderDefault;
}

} // namespace wizard
