#pragma once

#include "installer/targets/TargetFolder.h"

#include <string>

namespace wizard {

// The favourites folder of an install target: "favorites\" in the
// navigation application's folder, on a memory card or on the connected
// device, with the file operations of every target folder.
//
// Threads: the user-interface thread (the favourites page and its import
// dialog); copies block it and report through the progress callback.
class TargetFavorites : public TargetFolder
{
public:
    explicit TargetFavorites(const CurrentTarget& target);

    // The folder with a trailing separator: '\' on the device, '/' on a card.
    static std::string FolderOf(const CurrentTarget& target);
};

} // namespace wizard
