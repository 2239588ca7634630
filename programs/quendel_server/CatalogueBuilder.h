#pragma once

#include "quendel_server/CatalogueModel.h"
#include "quendel_server/Languages.h"

#include <string>
#include <vector>

namespace quendelserver {

// Turns a packages folder (a group tree file and one folder per package, each
// with its manifest) into what an update server hands out: one catalogue per
// language and the package files laid out below "files/". Every problem is
// logged once on the CatalogueBuilder channel and kept in Errors().
// Used by one thread.
class CatalogueBuilder
{
public:
    // Reads and checks everything and checksums every file; writes nothing.
    bool Load(const std::string& packagesDir);

    // Writes into `outDir`, which must be missing, empty, or an earlier
    // output of the builder (whose catalogues and files are replaced).
    // `baseUrl` is the address at which `outDir` will be served. Load must
    // have succeeded.
    bool Write(const std::string& outDir, const std::string& baseUrl);

    const std::vector<CatalogueGroup>& Groups() const { return m_groups; }
    const std::vector<CataloguePackage>& Packages() const { return m_packages; }
    // English first, then every other language some text is given in.
    std::vector<Language> CatalogueLanguages() const;
    const std::vector<std::string>& Errors() const { return m_errors; }

private:
    void _CheckGroupTree(const std::string& groupTreePath);
    void _CheckPackages();
    bool _PrepareOutput(const std::string& outDir);
    bool _Fail(const std::string& message);

    std::string m_packagesDir;
    std::vector<CatalogueGroup> m_groups;
    std::vector<CataloguePackage> m_packages;
    std::vector<std::string> m_errors;
    bool m_loaded = false;
};

} // namespace quendelserver
