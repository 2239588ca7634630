#pragma once

#include "installer/rapi/RapiConnector.h"
#include "installer/targets/CurrentTarget.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace wizard {

class UserInterfaceServices;

// A folder of the navigation application's folder on an install target
// ("favorites\", "traces\"), on a memory card or on the connected device.
// Lists the files there, copies them to and from the PC and deletes them.
// Works on the target as it was when the object was made.
//
// Threads: the user-interface thread (the pages and their dialogs) or the
// command line's main thread; copies block it and report through the
// progress callback.
class TargetFolder
{
public:
    // After each copied block: the destination, the bytes done and the file size.
    using Progress = std::function<void(const std::string& destination, uint64_t done, uint64_t size)>;

    TargetFolder(const CurrentTarget& target, std::string_view folderName);

    // The folder with a trailing separator: '\' on the device, '/' on a card.
    static std::string FolderOf(const CurrentTarget& target, std::string_view folderName);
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
    // stays writable, on the device as well.
    bool CopyIn(const std::string& source, const std::string& name, const Progress& progress) const;
    // As CopyIn, but the copy goes to name + "~" first and then takes the
    // place of the file `name`: a failed copy leaves no half-written file,
    // and the file that was there before stays as it was. A device link
    // that cannot rename files can only write over the old file.
    bool Replace(const std::string& source, const std::string& name, const Progress& progress) const;
    // Clears the file's attributes and deletes it.
    bool Delete(const std::string& name) const;

private:
    bool _MoveOnDevice(const std::string& fresh, const std::string& name) const;

    CurrentTarget m_target;
    std::string m_folder;
    RapiConnector m_connector;
};

} // namespace wizard
