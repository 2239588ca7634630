/*
 * Splits and composes paths that may use '/' or '\' and may start with a root such as "/", "\\" or
 * "C:\". SplitPath drops trailing separators, keeps the root whole in the directory, and cuts the
 * last name into stem and extension. PathDirectory and PathFileName are read from its result, and
 * ComposePath puts the parts together again.
 */
#include "libs/common/file/Path.h"

#include <cctype>

namespace common::file {
namespace {

// Length of the root at the start of a path: "/", "\\", "C:\" or "C:/"; 0 if none.
size_t RootLength(std::string_view path)
{
    // A drive letter is a root only with a separator after the colon, so "C:x" has no root and
    // gives 0.
    if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':'
        && IsSeparator(path[2]))
        return 3;
    // Only two backslashes form a two-character root, so "\\server" keeps "\\" as its directory.
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\')
        return 2;
    if (!path.empty() && IsSeparator(path[0]))
        return 1;
    return 0;
}

} // namespace

bool IsAbsolutePath(std::string_view path)
{
    return (!path.empty() && IsSeparator(path[0]))
           || (path.size() > 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':'
               && IsSeparator(path[2]));
}

PathParts SplitPath(std::string_view path)
{
    const size_t root = RootLength(path);
    size_t end = path.size();
    // Trailing separators past the root are dropped: "a/b/" is split as "a/b", while "/" stays
    // "/".
    while (end > root && IsSeparator(path[end - 1]))
        --end;
    const std::string_view trimmed = path.substr(0, end);

    PathParts parts;
    std::string_view name = trimmed;
    size_t sep = trimmed.size();
    while (sep > 0 && !IsSeparator(trimmed[sep - 1]))
        --sep;
    // Example: "C:/a//b.txt" has root 3; sep stops after the second '/', and dirEnd steps back
    // over both separators to give directory "C:/a" and name "b.txt".
    if (sep > 0) {
        // trimmed[sep - 1] is the last separator; a root keeps its own.
        size_t dirEnd = sep - 1;
        while (dirEnd > root && IsSeparator(trimmed[dirEnd - 1]))
            --dirEnd;
        // A name right after the root, as in "/x", leaves dirEnd below the root, so the directory
        // is the root "/" rather than empty.
        parts.directory = std::string(trimmed.substr(0, dirEnd < root ? root : dirEnd));
        name = trimmed.substr(sep);
    }
    const size_t dot = name.rfind('.');
    // A leading dot (".profile") or a trailing dot ("a.") gives no extension, so the whole name is
    // the stem; "a.tar.gz" gives stem "a.tar" and extension "gz".
    if (dot != std::string_view::npos && dot != 0 && dot + 1 != name.size()) {
        parts.stem = std::string(name.substr(0, dot));
        parts.extension = std::string(name.substr(dot + 1));
    } else {
        parts.stem = std::string(name);
    }
    return parts;
}

std::string PathDirectory(std::string_view path)
{
    return SplitPath(path).directory;
}

std::string PathFileName(std::string_view path)
{
    PathParts parts = SplitPath(path);
    // The dot is put back only with an extension, so "a." comes back whole because its stem kept
    // the dot.
    return parts.extension.empty() ? parts.stem : parts.stem + "." + parts.extension;
}

std::string ComposePath(std::string_view directory, std::string_view stem, std::string_view extension)
{
    std::string result;
    // ComposePath("d", "/x", "txt") gives "/x.txt", ComposePath("d", "x", "txt") gives "d/x.txt",
    // and an empty directory gives "x.txt".
    if (IsAbsolutePath(stem)) {
        result = stem;
    } else {
        result = directory;
        if (!result.empty() && !IsSeparator(result.back()))
            result += '/';
        result += stem;
    }
    if (!extension.empty()) {
        result += '.';
        result += extension;
    }
    return result;
}

} // namespace common::file
