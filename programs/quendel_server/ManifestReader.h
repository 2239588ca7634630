#pragma once

#include "quendel_server/CatalogueModel.h"

#include <string>
#include <vector>

namespace quendelserver {

// The manifest of a package folder and the group tree file at the root of a
// packages folder.
inline constexpr const char* kPackageManifestName = "package.ini";
inline constexpr const char* kGroupTreeName = "groups.ini";

// Readers of the hand-written manifests. Each appends one message per problem
// ("path:line: what is wrong") to `errors` and answers false when it found any;
// they check what one file can tell (keys, values, listed files). Whether a
// named group exists is the builder's business.

// Reads the group tree: one section per group, in file order.
bool ReadGroupTree(const std::string& path, std::vector<CatalogueGroup>& groups,
                   std::vector<std::string>& errors);

// Reads "package.ini" in a package folder and measures and checksums every
// file it lists.
bool ReadPackageManifest(const std::string& folder, CataloguePackage& package,
                         std::vector<std::string>& errors);

// Names of packages, versions and groups: letters, digits, '.', '_' and '-',
// not "." or "..". They end up in addresses and folder names.
bool IsValidName(const std::string& name);

} // namespace quendelserver
