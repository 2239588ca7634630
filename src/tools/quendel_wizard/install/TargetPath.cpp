/*
 * String helpers for paths on a target whose separator may differ from the host's: joining two
 * parts, taking the folder that holds an install path, and rewriting every separator.
 */
#include "tools/quendel_wizard/install/TargetPath.h"

#include "libs/common/file/Path.h"

namespace wizard {

std::string JoinTargetPath(std::string_view base, std::string_view part, char separator)
{
    std::string path(base);
    if (!path.empty() && !common::file::IsSeparator(path.back()))
        path += separator;
    path += part;
    return path;
}

// Example: "/a/b/" trims to "/a/b", backs up to "/a/", then drops that separator, giving "/a"; for
// "/a" it gives "/".
std::string HoldingFolder(std::string_view installPath)
{
    size_t end = installPath.size();
    while (end > 0 && common::file::IsSeparator(installPath[end - 1]))
        --end;
    while (end > 0 && !common::file::IsSeparator(installPath[end - 1]))
        --end;
    // The separator that ends the holding folder, unless it is the root.
    if (end > 1)
        --end;
    return std::string(installPath.substr(0, end));
}

std::string WithSeparators(std::string path, char separator)
{
    for (char& c : path)
        if (common::file::IsSeparator(c))
            c = separator;
    return path;
}

} // namespace wizard
