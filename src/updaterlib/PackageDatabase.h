#pragma once

#include "libs/data/sqlite/Connection.h"
#include "updaterlib/Package.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace common::setting {
class ISetting;
}

namespace updaterlib {

class LocalizationConfig;

// The updater engine's memory: the SQLite file "packages" in the data root,
// with every package the server offers, its files, the group tree, what the
// user asked for and how far each package has got. The installer copies the
// file to the target, so its schema is an external format.
//
// Threads: the updater service's thread and the user-interface thread (the
// models) both call it; every public operation holds the object's recursive
// lock for its whole run, and the models hold it through Lock() while they query.
class PackageDatabase : public data::sqlite::Connection
{
public:
    static constexpr int kCurrentVersion = 6;

    // `settings` supplies the data directory when Init is given none; may be null.
    explicit PackageDatabase(common::setting::ISetting* settings);
    ~PackageDatabase() override;

    bool OnError(int errorCode, sqlite3* db, const char* message, const char* sql) override;

    // Opens or creates the file and brings it to the current version.
    DbResult Init(const LocalizationConfig* config, const std::string& directory);
    // Merges one parsed catalogue in one immediate transaction. The merge
    // works on the lists it is given: callers that keep theirs pass copies.
    // A stop (asked between groups and packages) rolls it back (4).
    DbResult UpdateDatabase(std::vector<PackageGroup> groups, std::vector<Package> packages,
                            const std::function<bool()>& stopRequested = {});

    // Records (package id, PackageOrder) requests and answers the packages
    // touched. The installed version that an install replaces keeps its order:
    // it goes only once its successor is on the target (GetReplacedPackages).
    DbResult SetPackageOperations(const std::vector<PackageRequest>& requests,
                                  std::vector<Package>& packages);
    // Every package's own name by id, without its files and groups.
    DbResult GetPackageNames(std::map<int, std::string>& names);
    DbResult GetPackagesByIds(const std::vector<int>& ids, std::vector<Package>& packages);
    // Every package with its files, as the catalogue gave them.
    DbResult GetAllPackages(std::vector<Package>& packages);
    DbResult GetPreparedInstalls(std::vector<Package>& packages);
    DbResult GetPendingDeletes(std::vector<Package>& packages);
    DbResult GetPackagesInWork(std::vector<Package>& packages);
    // The installed packages that installing the given packages replaces:
    // another version of the same name.
    DbResult GetReplacedPackages(const std::vector<int>& installIds, std::vector<Package>& packages);

    // The files recorded as on the target (FileMode::Installed), each as its target folder
    // joined with its path by "/", and whether any package is recorded as installed.
    DbResult GetInstalledFiles(std::vector<std::string>& files, bool& packagesInstalled);

    // Whether another package records a file at the same place (folder and
    // path, letter case ignored as on a card) as installed.
    DbResult IsFileInstalledByAnother(int fileId, bool& installed);

    DbResult SetPackageStatus(int id, PackageStatus status);
    DbResult SetPackageOperation(int id, PackageOrder order);
    DbResult SetFileMode(int fileId, FileMode mode);
    // An outdated package goes entirely; any other becomes available with no order.
    DbResult FinishUninstall(const Package& package);
    // What a target's change log says of a change an abrupt stop left
    // behind, made true of the record: the package of that name, version and
    // type (added from `package`, with its files, when the record lacks it)
    // is installed with every file in place and no order, or is not
    // installed, with none of its files in place (an outdated one goes, as
    // FinishUninstall does it).
    // `id`, when given, receives the package's row id (-1 when it has none).
    DbResult RecordRecoveredChange(const Package& package, bool installed, int* id = nullptr);
    // Whether a package other than `package` (by name, version and type)
    // has the file `targetDir`/`path` in place.
    DbResult IsPathInstalledByOther(const Package& package, const std::string& targetDir,
                                    const std::string& path, bool& installed);

    DbResult GetPlatform(std::string& platform);
    DbResult GetBrand(std::string& brand);
    DbResult SetVersion(const std::string& version);
    DbResult SetPlatform(const std::string& platform);
    DbResult SetBrand(const std::string& brand);
    // Takes the version of the current application package into app_info.
    DbResult SetApplicationFromInstalled();
    DbResult SetUpdaterState(UpdaterState state);

    // For queries run outside this class (the models).
    std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(m_lock); }
    const std::string& FilePath() const { return m_path; }

private:
    DbResult _CreateDb();
    bool _UpgradeDb(int from);
    // Drops every trigger and view the file carries and makes the views the
    // models use from our own text; then lets views run.
    bool _RenewViews();
    bool _HasOnlyOurViews();
    // Adds the lookup indexes the file lacks; a file without them still works.
    void _AddLastingIndexes();
    // Climbs from `from` as far as the upgrade table leads; false when a statement failed.
    bool _UpgradeWalk(int from, int& reached);
    bool _UpgradeDbToCommands(int version, const std::vector<const char*>& statements);
    DbResult _ReadPackages(const std::string& condition, std::vector<Package>& packages);
    DbResult _ReadAppInfoText(const char* sql, std::string& value);
    bool _RecordRecoveredChange(const Package& package, bool installed, int& id);
    DbResult _SetAppInfoText(const char* check, const char* update, const char* parameter,
                             const std::string& value);
    void _CloseAfterFailure();

    std::recursive_mutex m_lock;
    common::setting::ISetting* m_settings;
    std::string m_path;
};

} // namespace updaterlib
