#include "quendel_server/ServedFolder.h"

#include "quendel_server/HttpDate.h"

#include <cstdio>
#include <filesystem>

namespace quendelserver {

namespace {

// Whether no "/"-separated part of `path` starts with "." or holds a NUL or
// a backslash (empty parts are harmless).
bool PartsMayBeServed(std::string_view path)
{
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part.starts_with('.') || part.find('\0') != std::string_view::npos
            || part.find('\\') != std::string_view::npos)
            return false;
        start = end + 1;
    }
    return true;
}

// The part of `path` below `folder` (both absolute and resolved); nothing
// when it does not lie below it.
std::optional<std::string_view> Below(std::string_view path, std::string_view folder)
{
    if (folder == "/")
        return path.substr(1);
    if (path.size() <= folder.size() + 1 || !path.starts_with(folder) || path[folder.size()] != '/')
        return std::nullopt;
    return path.substr(folder.size() + 1);
}

std::string EntityTag(uint64_t size, int64_t modifiedNanoseconds)
{
    char tag[64] = {};
    std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(modifiedNanoseconds));
    return tag;
}

} // namespace

std::optional<ServedFile> ServedFolder::Open(std::string_view requestPath) const
{
    if (!PartsMayBeServed(requestPath))
        return std::nullopt;
    std::error_code error;
    // Resolved on every request: the folder may be replaced or appear later.
    const std::filesystem::path root = std::filesystem::canonical(m_root, error);
    if (error)
        return std::nullopt;
    std::string path = root.string();
    for (size_t start = 0; start < requestPath.size();) {
        size_t end = requestPath.find('/', start);
        if (end == std::string_view::npos)
            end = requestPath.size();
        if (end > start)
            path += "/" + std::string(requestPath.substr(start, end - start));
        start = end + 1;
    }
    // A link out of the folder is refused before it is even opened (opening
    // some devices acts on them)...
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    if (error)
        return std::nullopt;
    const std::optional<std::string_view> inside = Below(resolved.native(), root.native());
    if (!inside || !PartsMayBeServed(*inside))
        return std::nullopt;
    std::optional<platform::RegularFile> file = platform::RegularFile::Open(resolved);
    if (!file)
        return std::nullopt;
    // ...and what was opened is checked again, in case a link changed in between.
    std::string opened = file->ResolvedPath();
    const std::optional<std::string_view> openedInside = Below(opened, root.native());
    if (!openedInside || !PartsMayBeServed(*openedInside))
        return std::nullopt;
    ServedFile served{std::move(*file), std::move(opened), {}, {}, 0};
    const int64_t nanoseconds = served.file.ModifiedNanoseconds();
    served.modified =
        static_cast<std::time_t>(nanoseconds / 1000000000 - (nanoseconds % 1000000000 < 0 ? 1 : 0));
    served.etag = EntityTag(served.file.Size(), nanoseconds);
    served.lastModified = FormatHttpDate(served.modified);
    return served;
}

} // namespace quendelserver
