/*
 * Compares what an application folder's package database records with the files actually present.
 * CardDisagreements first walks the folder for leftover temporary names, then reads every file
 * record joined to its package, treating status 4 as installed. Installed files must exist with
 * their recorded MD5, and other packages' files must be absent unless an installed package records
 * the same path. InstalledOnCard lists the status-4 packages alone.
 */
#include "support/engine/CardAgreement.h"

#include "libs/checksum/Md5.h"
#include "support/TempDir.h"
#include "support/engine/UpdaterTestSupport.h"
#include "updaterlib/Package.h"
#include "updaterlib/PackageParser.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace updatertest {

namespace {

namespace fs = std::filesystem;

std::string Md5Of(const std::string& path)
{
    const std::string bytes = testsupport::ReadFile(path);
    melcoralib::core::Md5 md5;
    melcoralib::core::Md5::Digest digest{};
    // Any failing MD5 step yields an empty text in place of a digest.
    if (!md5.Reset() || !md5.Update(bytes.data(), bytes.size()) || !md5.Final(digest))
        return {};
    return updaterlib::Md5ToText(std::vector<uint8_t>(digest.begin(), digest.end()));
}

std::string Relative(const std::string& targetDir, const std::string& path)
{
    // An empty target folder means the application folder itself: ("maps", "cz.map") gives
    // "maps/cz.map" and ("", "cz.map") gives "cz.map".
    return targetDir.empty() ? path : targetDir + "/" + path;
}

bool IsLeftover(const std::string& name)
{
    const auto endsWith = [&name](const std::string& tail) {
        return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    // Suffixes match at any depth, while the two database names must match whole.
    return endsWith(".qnd-new") || endsWith(".qnd-old") || name == "packages.new"
           || name == "packages.journal";
}

} // namespace

std::vector<std::string> CardDisagreements(const std::string& installFolder)
{
    std::vector<std::string> found;
    std::error_code error;
    // A walk error ends the scan quietly, so a missing folder reports no leftovers.
    for (auto it = fs::recursive_directory_iterator(installFolder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (IsLeftover(it->path().filename().string()))
            found.push_back("leftover " + fs::relative(it->path(), installFolder).string());
    }
    const std::string database = installFolder + "/packages";
    // Without a database, only leftovers count.
    if (!fs::exists(database))
        return found;
    const Rows files = Query(database, "SELECT p.name, p.version, p.status, f.target_dir, f.file_path, f.md5 "
                                       "FROM qnd_package_files f JOIN qnd_packages p ON p.id = f.pkgid");
    // The first pass collects installed packages' paths, so that when an installed and a
    // not-installed package both record maps/cz.map, the file is not reported.
    std::set<std::string> installedPaths;
    for (const auto& row : files)
        if (row.size() == 6 && row[2] == "4")
            installedPaths.insert(Relative(row[3], row[4]));
    for (const auto& row : files) {
        if (row.size() != 6)
            continue;
        // A record whose path leaves the application folder names no file of the card.
        updaterlib::PackageFile record;
        record.targetDir = row[3];
        record.path = row[4];
        if (!updaterlib::PackageParser::IsSafeFileRecord(record))
            continue;
        const std::string relative = Relative(row[3], row[4]);
        const std::string path = installFolder + "/" + relative;
        const std::string package = row[0] + " " + row[1];
        if (row[2] == "4") {
            if (!fs::is_regular_file(path))
                found.push_back(package + " is recorded as installed, but " + relative + " is missing");
            else if (Md5Of(path) != row[5])
                found.push_back(package + " is recorded as installed, but " + relative
                                + " holds other bytes");
        } else if (!installedPaths.count(relative) && fs::exists(path)) {
            found.push_back(package + " is recorded as not installed, but " + relative + " is there");
        }
    }
    return found;
}

std::vector<std::string> InstalledOnCard(const std::string& installFolder)
{
    std::vector<std::string> names;
    const std::string database = installFolder + "/packages";
    if (!fs::exists(database))
        return names;
    for (const auto& row : Query(database, "SELECT name, version FROM qnd_packages WHERE status = 4"))
        if (row.size() == 2)
            names.push_back(row[0] + " " + row[1]);
    // The list is sorted so that tests compare it without depending on database order.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace updatertest
