#pragma once

#include "support/TempDir.h"
#include "support/engine/ServiceTestSupport.h"
#include "support/http/LocalHttpServer.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace updatertest {

// An update server for tests: package files below "/files/" and the
// catalogue that lists them at "/". Publishing again replaces the catalogue.
//
// Threads: the test's thread; the server answers on its own threads.
class PackageSite
{
public:
    struct Package
    {
        std::string name;
        std::string version;
        std::string type = "map";
        std::vector<std::string> groups;
        std::map<std::string, std::string> files; // path -> content
        uint64_t size = 0;                        // the files' total when 0
        std::string targetDir;
    };

    PackageSite();

    // Writes the packages' files and serves a catalogue of them.
    void Publish(const std::vector<Package>& packages,
                 const std::vector<std::pair<std::string, std::string>>& groups);
    // The address of a file of a package, and its path on the server.
    std::string FilePath(const Package& package, const std::string& file) const;
    std::string Url() const { return server.Url("/"); }
    // Requests for package files, in arrival order.
    std::vector<std::string> FileRequests() const;

    testsupport::LocalHttpServer server;

private:
    testsupport::TempDir m_folder;
};

// The MD5 digest of a text as 32 lower-case hexadecimal digits.
std::string Md5Text(const std::string& content);

} // namespace updatertest
