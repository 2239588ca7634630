/*
 * Lists the folders at the top of the device root, sorts them, and asks the platform for each
 * one's disk space to build the answer string.
 */
#include "MountPointAnswer.h"

#include "platform/DiskSpace.h"

#include <algorithm>
#include <filesystem>
#include <strings.h>
#include <vector>

namespace device_agent {

bool MountPointsData(std::string_view deviceRoot, std::string& data)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::string> names;
    // A failure to open or advance the iterator ends the loop with ec set, and the whole call then
    // fails.
    for (fs::directory_iterator it(fs::path(deviceRoot), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // An entry whose type cannot be read is treated as a non-folder and skipped.
        if (!it->is_directory(typeError))
            continue;
        const std::string name = it->path().filename().string();
        // The device's own system folder is no storage; the device does not tell letter cases apart.
        if (strcasecmp(name.c_str(), "Windows") != 0)
            names.push_back(name);
    }
    if (ec)
        return false;
    std::sort(names.begin(), names.end());
    data.clear();
    for (const std::string& name : names) {
        const auto space = platform::QueryDiskSpace(std::string(deviceRoot) + "/" + name);
        // A folder whose space query fails is left out and does not fail the answer. For example,
        // folder SD with 5 bytes free of 8 gives the entry "\SD":5/8;.
        if (!space)
            continue;
        data += "\"\\" + name + "\":" + std::to_string(space->freeBytes) + "/"
                + std::to_string(space->totalBytes) + ";";
    }
    return true;
}

} // namespace device_agent
