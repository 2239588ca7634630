#pragma once

#include "tools/quendel_wizard/rapi/RapiConnector.h"
#include "tools/quendel_wizard/targets/CurrentTarget.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace wizard {

class UserInterfaceServices;

// The favourites folder of an install target: "favorites\" in the
// navigation application's folder, on a memory card or on the connected
// device. Lists the category files there, copies them to and from the PC and
// deletes them. Works on the target as it was when the object was made.
//
// Threads: the user-interface thread (the favourites page and its import
// dialog); copies block it and report through the progress callback.
class TargetFavorites
{
public:
    // After each copied block: the destination, the bytes done and the file size.
    using Progress = std::function<void(const std::string& destination, uint64_t done, uint64_t size)>;

    explicit TargetFavorites(const CurrentTarget& target);

    // The folder with a trailing separator: '\' on the device, '/' on a card.
    static std::string FolderOf(const CurrentTarget& target);
    const std::string& Folder() const { return m_folder; }
    bool IsDevice() const { return m_target.device; }

    // A card is always there; a device is connected, asking the user to
    // retry while it fails. False when the user gives up.
    bool Connect(UserInterfaceServices& ui);

    // The names of the folder's entries, folders left out (a folder with
    // attributes besides "directory" counts as a file); none when the folder
    // is missing.
    std::vector<std::string> List() const;
    bool Exists(const std::string& name) const;

    // Folder + name to a PC path.
    bool CopyOut(const std::string& name, const std::string& destination, const Progress& progress) const;
    // A PC file to folder + name; the folder is made when missing. The copy
    // stays writable, on the device as well, since the navigator writes to it.
    bool CopyIn(const std::string& source, const std::string& name, const Progress& progress) const;
    // Clears the file's attributes and deletes it.
    bool Delete(const std::string& name) const;

private:
    CurrentTarget m_target;
    std::string m_folder;
    RapiConnector m_connector;
};

} // namespace wizard
