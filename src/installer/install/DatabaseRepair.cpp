#include "installer/install/DatabaseRepair.h"

#include "installer/app/WizardLog.h"
#include "libs/checksum/AsyncMd5.h"
#include "libs/common/file/FileSystem.h"
#include "libs/data/sqlite/Command.h"
#include "libs/data/sqlite/Connection.h"
#include "updaterlib/Package.h"
#include "updaterlib/PackageDatabase.h"

#include <algorithm>
#include <vector>

namespace wizard {

using common::debug::LogError;
using common::debug::LogInfo;

namespace {

bool OnCardWithChecksum(const std::string& installPath, const updaterlib::PackageFile& file)
{
    std::string path = installPath;
    if (!path.empty() && !path.ends_with('/'))
        path += '/';
    path += updaterlib::TargetRelativePath(file);
    if (!common::file::FileExists(path))
        return false;
    melcoralib::core::AsyncMd5 md5(path, nullptr);
    while (md5.Step()) {
    }
    if (md5.Error() != 0)
        return false;
    // A catalogue without a checksum accepts any file, as the download check does.
    return file.md5.empty()
           || std::equal(file.md5.begin(), file.md5.end(), md5.Digest(), md5.Digest() + md5.kDigestSize);
}

} // namespace

DatabaseHealth CheckDatabaseFile(const std::string& path)
{
    if (!common::file::FileExists(path))
        return DatabaseHealth::Absent;
    data::sqlite::Connection connection;
    // What is wrong is told by the answer; the log gets one line below.
    connection.SetLogErrors(false);
    // The file is the target's own, from wherever the card was prepared.
    bool sound = connection.Open(path, false, data::sqlite::Connection::Trust::Untrusted);
    if (sound) {
        data::sqlite::Command check(connection);
        sound = check.Create("PRAGMA quick_check") && check.GetRow() && std::string(check.GetText(0)) == "ok";
    }
    // An empty file (what a card pulled during a FAT write often leaves) and
    // an SQLite file without the package tables are whole files but no
    // package database: taken as empty, they would forget what is installed.
    for (const char* table : {"app_info", "qnd_packages", "qnd_package_files"})
        sound = sound && connection.TableExists("main", table);
    connection.Close();
    if (!sound)
        QND_LOG(MelcoraWizard, LogError, "The package database '%s' is damaged.", path);
    return sound ? DatabaseHealth::Sound : DatabaseHealth::Damaged;
}

std::string DamagedDatabaseName(const std::string& databaseName, std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return databaseName + ".damaged-" + stamp;
}

int RecordInstalledFromCard(updaterlib::PackageDatabase& database, const std::string& installPath)
{
    std::vector<updaterlib::Package> packages;
    if (database.GetAllPackages(packages) != updaterlib::DbResult::Ok)
        return -1;
    int recorded = 0;
    for (const updaterlib::Package& package : packages) {
        if (package.files.empty())
            continue;
        const bool whole = std::all_of(package.files.begin(), package.files.end(), [&](const auto& file) {
            return OnCardWithChecksum(installPath, file);
        });
        if (!whole)
            continue;
        for (const updaterlib::PackageFile& file : package.files)
            if (database.SetFileMode(file.id, updaterlib::FileMode::Installed) != updaterlib::DbResult::Ok)
                return -1;
        if (database.SetPackageStatus(package.id, updaterlib::PackageStatus::Installed)
            != updaterlib::DbResult::Ok)
            return -1;
        QND_LOG(MelcoraWizard, LogInfo, "Found %s %s whole on the card.", package.name, package.version);
        ++recorded;
    }
    return recorded;
}

} // namespace wizard
