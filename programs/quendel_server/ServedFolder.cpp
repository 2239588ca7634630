#include "quendel_server/ServedFolder.h"

#include "quendel_server/HttpDate.h"

#include <cstdio>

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
    std::string relative;
    for (size_t start = 0; start < requestPath.size();) {
        size_t end = requestPath.find('/', start);
        if (end == std::string_view::npos)
            end = requestPath.size();
        if (end > start)
            relative += (relative.empty() ? "" : "/") + std::string(requestPath.substr(start, end - start));
        start = end + 1;
    }
    // The folder is resolved on every request: it may be a link that a new
    // release replaces, or appear later.
    std::string realPath;
    std::optional<platform::RegularFile> file = platform::RegularFile::OpenApproved(
        m_root, relative, [&realPath](const std::string& folder, const std::string& path) {
            const std::optional<std::string_view> inside = Below(path, folder);
            if (!inside || !PartsMayBeServed(*inside))
                return false;
            realPath = path;
            return true;
        });
    if (!file)
        return std::nullopt;
    ServedFile served{std::move(*file), std::move(realPath), {}, {}, 0};
    const int64_t nanoseconds = served.file.ModifiedNanoseconds();
    served.modified =
        static_cast<std::time_t>(nanoseconds / 1000000000 - (nanoseconds % 1000000000 < 0 ? 1 : 0));
    served.etag = EntityTag(served.file.Size(), nanoseconds);
    served.lastModified = FormatHttpDate(served.modified);
    return served;
}

} // namespace quendelserver
