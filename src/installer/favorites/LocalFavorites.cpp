/*
 * Keeps the favourites page's local copies of category files: it names their folder with a
 * trailing '/', empties it, deletes a single copy, and counts a category's favourites by loading
 * the folder as a short-lived favourites collection.
 */
#include "installer/favorites/LocalFavorites.h"

#include "libs/common/file/FileSystem.h"
#include "melcoralib/favorites/FavCat.h"
#include "melcoralib/favorites/Favorites.h"
#include "platform/FileAttributes.h"

#include <vector>

namespace wizard {

std::string LocalFavoritesFolder(const std::string& wizardDirectory)
{
    std::string folder = melcoralib::favorites::Favorites::FolderIn(wizardDirectory);
    // An empty folder name becomes "/".
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

void ClearLocalCopies(const std::string& folder)
{
    common::file::CreateDirectories(folder);
    // The file names are gathered first and deleted after the listing ends, so deleting does not
    // disturb the listing.
    std::vector<std::string> files;
    common::file::DirectoryList entries(folder, "*");
    while (entries.Next())
        if (!entries.IsDirectory())
            files.push_back(entries.FullPath());
    for (const std::string& file : files) {
        platform::SetFileAttributes(file, platform::kAttributeNormal);
        common::file::DeleteFile(file);
    }
}

bool DeleteLocalCopy(const std::string& folder, const std::string& name)
{
    const std::string path = folder + name;
    // Attributes are cleared first, so that read-only copies can be deleted too.
    platform::SetFileAttributes(path, platform::kAttributeNormal);
    return common::file::DeleteFile(path);
}

std::optional<int> LocalCategoryCount(const std::string& folder, const std::string& name)
{
    // The collection only reads here, so it needs no settings store: the
    // setting it writes belongs to naming and removing categories.
    melcoralib::favorites::Favorites collection(nullptr, folder);
    collection.Load();
    melcoralib::favorites::FavCat* category = collection.FindCategory(name);
    if (!category)
        return std::nullopt;
    // The count of the category that matches `name`; a folder holding no such category gives none
    // instead.
    return category->GetCount(std::string());
}

} // namespace wizard
