#pragma once

#include <optional>
#include <string>

// The favourites page's local copies: the category files it copied from the
// target, in the folder that a favourites collection of the wizard
// directory reads. User-interface thread.
namespace wizard {

// The collection's folder in the wizard directory, with a trailing '/'. The
// page and the collection name it in different letter case; it is one folder.
std::string LocalFavoritesFolder(const std::string& wizardDirectory);

// Makes the folder when missing and deletes every file in it (read-only
// ones too); folders inside stay.
void ClearLocalCopies(const std::string& folder);

// Clears the copy's attributes and deletes it.
bool DeleteLocalCopy(const std::string& folder, const std::string& name);

// Opens the folder as a favourites collection and counts the favourites of
// the category called `name`; none when no category of the folder has that
// name (the file is no category, or its category is named otherwise). The
// collection lives for this call only.
std::optional<int> LocalCategoryCount(const std::string& folder, const std::string& name);

} // namespace wizard
