#pragma once

#include "quendel_server/CatalogueModel.h"
#include "quendel_server/Languages.h"

#include <string>
#include <vector>

namespace quendelserver {

// The address of a package's folder below the catalogue's base address
// ("files/<name>/<version>/"), and of one of its files, with every byte that
// is not unreserved in an address percent-encoded.
std::string PackageFolderAddress(const CataloguePackage& package);
std::string PackageFileAddress(const CataloguePackage& package, const CatalogueFile& file);

// Where the builder lays a package file out below its output folder.
std::string PackageFileLayoutPath(const CataloguePackage& package, const CatalogueFile& file);

// The catalogue document in one language: display names and descriptions in
// that language where the manifests give them, else in English. `baseUrl`
// ends with '/'. Text elements carry their text without surrounding white
// space, because the installer takes element texts as they are.
std::string WriteCatalogueXml(const std::vector<CatalogueGroup>& groups,
                              const std::vector<CataloguePackage>& packages, const Language& language,
                              const std::string& baseUrl);

} // namespace quendelserver
