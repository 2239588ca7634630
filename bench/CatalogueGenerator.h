#pragma once

#include <string>

namespace bench {

struct CatalogueShape
{
    int packages = 10000;
    int filesPerPackage = 3;
    int groups = 500;
};

// A catalogue document of the given shape: a two-level group tree, packages
// spread over the lower groups (every tenth in a second group as well), each
// with display name, description, map attributes and its files. Written to
// `path` unless a file of the same size is there already; answers its size.
long long WriteCatalogue(const std::string& path, const CatalogueShape& shape);

} // namespace bench
