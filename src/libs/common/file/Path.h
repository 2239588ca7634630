#pragma once

#include <string>
#include <string_view>

namespace common::file {

// Both '/' and '\' separate folders.
inline bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Every '/' and '\' of `path` as `separator`.
inline std::string WithSeparators(std::string path, char separator)
{
    for (char& c : path)
        if (IsSeparator(c))
            c = separator;
    return path;
}

struct PathParts
{
    std::string directory; // before the last separator; a root ("/", "C:\") stays whole
    std::string stem;
    std::string extension; // after the file name's last '.', unless that dot is first or last
};

PathParts SplitPath(std::string_view path);

// The directory part of a path, as SplitPath gives it.
std::string PathDirectory(std::string_view path);

// The file name (stem and extension) of a path.
std::string PathFileName(std::string_view path);

// An absolute stem ("/x", "\x", "C:\x") stands alone; otherwise directory, a
// '/' unless the directory ends with a separator, and the stem; then ".ext".
std::string ComposePath(std::string_view directory, std::string_view stem, std::string_view extension);

// Whether a path begins with a separator or a drive letter, colon and separator.
bool IsAbsolutePath(std::string_view path);

} // namespace common::file
