/*
 * Names the target's favourites folder by passing the fixed subfolder "favorites" to TargetFolder.
 */
#include "installer/favorites/TargetFavorites.h"

namespace wizard {
namespace {

constexpr const char* kFavoritesFolder = "favorites";

} // namespace

TargetFavorites::TargetFavorites(const CurrentTarget& target) : TargetFolder(target, kFavoritesFolder) {}

std::string TargetFavorites::FolderOf(const CurrentTarget& target)
{
    return TargetFolder::FolderOf(target, kFavoritesFolder);
}

} // namespace wizard
