#pragma once

#include "platform/RegularFile.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace quendelserver {

// An open file of the served folder and what names its version: a strong
// ETag from its size and modification time, and that time as an HTTP date.
struct ServedFile
{
    platform::RegularFile file;
    std::string realPath;
    std::string etag;
    std::string lastModified;
    std::time_t modified = 0;
};

// The folder a server answers from. Only regular files whose real path lies
// inside it are served: a link that leads out, a folder, a device or a FIFO
// is not, nor anything whose name or folder's name starts with "." (dot
// files, ".." and hidden folders alike). A link from inside to inside is
// followed; what is checked is what is sent (RegularFile::OpenApproved).
// Threads: any; it only reads the file system.
class ServedFolder
{
public:
    explicit ServedFolder(std::string root) : m_root(std::move(root)) {}

    const std::string& Root() const { return m_root; }

    // The file a decoded request path ("/files/map-cz/2024.06/cz.qmp") names;
    // nothing when there is none that may be served.
    std::optional<ServedFile> Open(std::string_view requestPath) const;

private:
    const std::string m_root;
};

} // namespace quendelserver
