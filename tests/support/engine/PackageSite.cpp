/*
 * Serves package files and their catalogue from a local HTTP server for tests. Publish writes each
 * package's files into a temporary folder that the server maps at "/files/", takes their MD5
 * digests, and serves catalogue XML with the file URLs. FileRequests filters the server's request
 * log down to those files.
 */
#include "support/engine/PackageSite.h"

#include "libs/checksum/AsyncMd5.h"

namespace updatertest {

// AsyncMd5 reads a file, so the text is written to a temporary one first and stepped until Step
// answers false.
std::string Md5Text(const std::string& content)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "content", content);
    melcoralib::core::AsyncMd5 md5(dir / "content", nullptr);
    while (md5.Step()) {
    }
    return md5.DigestText();
}

PackageSite::PackageSite()
{
    server.AddFolder("/files/", m_folder.Path());
}

std::string PackageSite::FilePath(const Package& package, const std::string& file) const
{
    return "/files/" + package.name + "-" + package.version + "/" + file;
}

void PackageSite::Publish(const std::vector<Package>& packages,
                          const std::vector<std::pair<std::string, std::string>>& groups)
{
    std::vector<CataloguePackageText> texts;
    for (const Package& package : packages) {
        uint64_t total = 0;
        CataloguePackageText text =
            CataloguePackage(package.name, package.version, package.type, package.groups, 0);
        for (const auto& [path, content] : package.files) {
            // substr(6) drops "/files", as the folder is served at "/files/": package "a" version
            // "1" with file "x.bin" gives "/files/a-1/x.bin", written at the folder path plus
            // "/a-1/x.bin".
            testsupport::WriteFile(m_folder.Path() + FilePath(package, path).substr(6), content);
            text.files.push_back(
                {path, Md5Text(content), server.Url(FilePath(package, path)), package.targetDir});
            total += content.size();
        }
        // A size given in the package wins; otherwise the sum of the content lengths.
        text.size = package.size ? package.size : total;
        texts.push_back(std::move(text));
    }
    server.AddFixed("/", 200, CatalogueXml(texts, groups), "text/xml");
}

std::vector<std::string> PackageSite::FileRequests() const
{
    std::vector<std::string> paths;
    for (const auto& request : server.Requests()) {
        // rfind from position 0 is a prefix test.
        if (request.path.rfind("/files/", 0) == 0)
            paths.push_back(request.path);
    }
    return paths;
}

} // namespace updatertest
