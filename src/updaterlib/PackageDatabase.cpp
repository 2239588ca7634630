/*
 * Keeps the updater's package catalogue in an SQLite file. Init opens or creates the file, climbs
 * its schema through the upgrade table to kCurrentVersion, replaces any trigger and view with the
 * two known views, and adds lookup indexes. Public calls other than the constructor and the error
 * hook take m_lock and answer NotOpen when no file is open; they then read or change packages,
 * their files, their group links and the single app_info row through Command statements. Reads go
 * through _ReadPackages, which fills each package with its files and group names. Changes that
 * touch several rows run in one transaction and roll back on any failed step, and the catalogue
 * merge is handed to CatalogueMerge.
 */
#include "updaterlib/PackageDatabase.h"

#include "libs/common/debug/Log.h"
#include "libs/common/file/Path.h"
#include "libs/common/setting/ISetting.h"
#include "libs/data/sqlite/Command.h"
#include "updaterlib/CatalogueMerge.h"
#include "updaterlib/LocalizationConfig.h"

#include <cstring>
#include <set>
#include <sqlite3.h>

// Channel for every message this file logs.
QND_DEFINE_LOG_CHANNEL(PackageDb)

namespace updaterlib {

using common::debug::LogError;
using common::debug::LogWarning;
using data::sqlite::Command;

namespace {

// Init appends this name to the chosen folder with a '/'.
constexpr const char* kFileName = "packages";

// The installer's language names and the ICU locales whose collation they mean.
struct LanguageLocale
{
    const char* language;
    const char* icuLocale;
};
// Matched by exact, case-sensitive name, so "German" finds no entry.
constexpr LanguageLocale kLanguageLocales[] = {
    {"russian", "ru"}, {"czech", "cs"},     {"german", "de"},    {"english", "en"}, {"spanish", "es"},
    {"french", "fr"},  {"hungarian", "hu"}, {"italian", "it"},   {"dutch", "nl"},   {"polish", "pl"},
    {"slovak", "sk"},  {"turkish", "tr"},   {"portugese", "pt"},
};

// "german" gives "de"; a null or unknown name gives an empty string, which Init passes to the
// collation as it is.
std::string IcuLocaleForLanguage(const char* language)
{
    for (const LanguageLocale& entry : kLanguageLocales) {
        if (language && std::strcmp(language, entry.language) == 0)
            return entry.icuLocale;
    }
    return std::string();
}

// The tables of a new file, created at version 1.
constexpr const char* kCreateTables[] = {
    "CREATE TABLE qnd_packages (\n"
    "id INTEGER PRIMARY KEY,\n"
    "name TEXT,\n"
    "mandatory INTEGER DEFAULT 0,\n"
    "translation TEXT COLLATE WCSCOLL,\n"
    "description TEXT,\n"
    "version TEXT,\n"
    "type INTEGER,\n"
    "status INTEGER DEFAULT 0,\n"
    "operation INTEGER,\n"
    "size INTEGER,\n"
    "skin_width INTEGER,\n"
    "skin_height INTEGER,\n"
    "skin_density INTEGER,\n"
    "voice_speaker TEXT,\n"
    "voice_lang TEXT,\n"
    "outdated INTEGER DEFAULT 0,\n"
    "CONSTRAINT package_unique UNIQUE (name, version, type)\n"
    ")",
    "CREATE TABLE qnd_package_files (\n"
    "id INTEGER PRIMARY KEY,\n"
    "pkgid INTEGER,\n"
    "file_path TEXT,\n"
    "md5 TEXT,\n"
    "target_dir TEXT,\n"
    "source_path TEXT,\n"
    "mode INTEGER,\n"
    "FOREIGN KEY (pkgid) REFERENCES qnd_packages(id)\n"
    ")",
    "CREATE TABLE qnd_grouped_packages (\n"
    "pkgid INTEGER,\n"
    "gid INTEGER,\n"
    "FOREIGN KEY (pkgid) REFERENCES qnd_packages (id),\n"
    "FOREIGN KEY (gid) REFERENCES qnd_groups (id),\n"
    "PRIMARY KEY (gid, pkgid)\n"
    ")",
    "CREATE TABLE qnd_groups (\n"
    "id INTEGER PRIMARY KEY,\n"
    "parent INTEGER,\n"
    "name TEXT UNIQUE,\n"
    "translation TEXT,\n"
    "type INTEGER,\n"
    "description TEXT,\n"
    "FOREIGN KEY (parent) REFERENCES qnd_groups(id)\n"
    ")",
    "CREATE TABLE app_info (\n"
    "db_version INTEGER NOT NULL,\n"
    "updater_state INTEGER NOT NULL,\n"
    "version TEXT,\n"
    "platform TEXT,\n"
    "brand TEXT\n"
    ")",
};

// _CreateDb runs these before kCreateTables, so tables of the same names left in a file without
// app_info are replaced instead of making CREATE TABLE fail.
constexpr const char* kDropTables[] = {
    "DROP TABLE IF EXISTS qnd_packages",
    "DROP TABLE IF EXISTS qnd_package_files",
    "DROP TABLE IF EXISTS qnd_grouped_packages",
    "DROP TABLE IF EXISTS qnd_groups",
    "DROP TABLE IF EXISTS app_info",
};

// The views the models' queries use, made by the upgrade to version 3 and
// made anew at every opening from this text (see _RenewViews).
struct View
{
    const char* name;
    const char* sql;
};
// _HasOnlyOurViews compares these texts as strings with the sql column of sqlite_master, so any
// change to a text here makes every file's views count as foreign and be rebuilt once.
constexpr View kViews[] = {
    {"qnd_group_contain_package_to_uninstall",
     "CREATE VIEW qnd_group_contain_package_to_uninstall AS\nSELECT\n    g.id id\nFROM qnd_groups g\n"
     "WHERE EXISTS (\n    SELECT 1\n    FROM qnd_recursive_groups subgroup\n"
     "    INNER JOIN qnd_grouped_packages grouped_package ON grouped_package.gid = subgroup.contains\n"
     "    INNER JOIN qnd_packages package ON package.id = grouped_package.pkgid\n"
     "    WHERE package.status >= 3 AND subgroup.gid = g.id\n)"},
    {"qnd_group_contain_package_to_install",
     "CREATE VIEW qnd_group_contain_package_to_install AS\nSELECT\n    g.id id\nFROM qnd_groups g\n"
     "WHERE EXISTS (\n    SELECT 1\n    FROM qnd_recursive_groups subgroup\n"
     "    INNER JOIN qnd_grouped_packages grouped_package ON grouped_package.gid = subgroup.contains\n"
     "    INNER JOIN qnd_packages package ON package.id = grouped_package.pkgid\n"
     "    WHERE package.status < 3 AND subgroup.gid = g.id\n)"},
};

struct UpgradeEntry
{
    int version; // -1 ends the table
    // Run in order inside the caller's transaction; the first failing statement stops the climb.
    std::vector<const char*> statements;
};

// Each entry takes a file from version-1 to its version. Entries must stay in ascending,
// consecutive order, because _UpgradeWalk passes over the table only once. Version 3 reuses the
// kViews texts, so the views an upgrade creates are the ones _HasOnlyOurViews expects.
const std::vector<UpgradeEntry>& UpgradeTable()
{
    static const std::vector<UpgradeEntry> table = {
        {2,
         {"CREATE TABLE qnd_recursive_groups (\ngid INTEGER,\ncontains INTEGER,\nPRIMARY KEY "
          "(gid,contains),\n"
          "FOREIGN KEY (gid) REFERENCES qnd_groups,\nFOREIGN KEY (contains) REFERENCES qnd_groups \n)"}},
        {3, {kViews[0].sql, kViews[1].sql}},
        {4,
         {"ALTER TABLE qnd_packages ADD country_code TEXT",
          "ALTER TABLE qnd_packages ADD map_format INTEGER DEFAULT 0",
          "ALTER TABLE qnd_packages ADD recommended INTEGER DEFAULT 0",
          "ALTER TABLE qnd_groups ADD required INTEGER DEFAULT 0"}},
        {5,
         {"ALTER TABLE qnd_packages ADD trial TEXT DEFAULT NULL",
          "ALTER TABLE qnd_packages ADD map_provider INTEGER DEFAULT NULL",
          "ALTER TABLE qnd_packages ADD map_release INTEGER DEFAULT NULL"}},
        {6, {"ALTER TABLE qnd_package_files ADD size INTEGER DEFAULT 0"}},
        {-1, {}},
    };
    return table;
}

// The lookups the engine, the models and the merge make once per package,
// file or group: without these each one reads its whole table, and a
// catalogue of thousands of packages takes minutes. They are no part of the
// versioned schema: every opening adds those a file lacks, so files of
// earlier releases gain them, and readers that do not know them read the
// file as before. Package names are found through the unique constraint's
// own index (name, version, type).
constexpr const char* kLastingIndexes[] = {
    "CREATE INDEX IF NOT EXISTS qnd_package_files_by_package ON qnd_package_files (pkgid)",
    "CREATE INDEX IF NOT EXISTS qnd_package_files_by_path ON qnd_package_files (file_path COLLATE NOCASE)",
    "CREATE INDEX IF NOT EXISTS qnd_grouped_packages_by_package ON qnd_grouped_packages (pkgid)",
    "CREATE INDEX IF NOT EXISTS qnd_groups_by_parent ON qnd_groups (parent)",
    "CREATE INDEX IF NOT EXISTS qnd_recursive_groups_by_contained ON qnd_recursive_groups (contains)",
};

// Ends with a space so that _ReadPackages can append a WHERE clause directly; an empty condition
// reads every package.
constexpr const char* kPackageQuery = "SELECT id, name, mandatory, translation, description, version, type, "
                                      "status, operation, size, skin_width, "
                                      "skin_height, skin_density, voice_speaker, voice_lang, outdated, "
                                      "country_code, map_format, recommended, trial, "
                                      "map_provider, map_release FROM qnd_packages ";
// The :status, :order and :id names must match the BindInt calls of every method that uses these
// two statements.
constexpr const char* kSetStatus = "UPDATE qnd_packages SET status= :status WHERE id= :id";
constexpr const char* kSetOperation = "UPDATE qnd_packages SET operation= :order WHERE id= :id";

// Fills a printf-like format with boost::format, so ("status=%i", 2) gives "status=2"; any
// exception thrown while formatting yields an empty string.
template <class... Args> std::string Condition(const char* format, const Args&... args)
{
    try {
        // The fold expression feeds the arguments to the format in order, left to right.
        boost::format f(format);
        (f % ... % args);
        return f.str();
    } catch (const std::exception&) {
        return std::string();
    }
}

} // namespace

PackageDatabase::PackageDatabase(common::setting::ISetting* settings) : m_settings(settings) {}

// Takes the lock, so the close waits for any call that is already running on another thread.
PackageDatabase::~PackageDatabase()
{
    std::lock_guard lock(m_lock);
    Close();
}

// Logs only while error logging is on, except for SQLITE_MISUSE, which is logged in every case;
// both paths answer false.
bool PackageDatabase::OnError(int code, sqlite3*, const char* message, const char* sql)
{
    if (!LogErrors() && code != SQLITE_MISUSE)
        return false;
    QND_LOG(PackageDb, LogError, "Sqlite error: %s on query %s", message ? message : "(null)",
            sql ? sql : "(null)");
    return false;
}

// Init uses this on each failure after the file has opened: an open transaction is undone before
// the connection closes.
void PackageDatabase::_CloseAfterFailure()
{
    Rollback();
    Close();
}

DbResult PackageDatabase::Init(const LocalizationConfig* config, const std::string& directory)
{
    std::lock_guard lock(m_lock);
    // A second Init drops the earlier connection first, so the object can be pointed at another
    // folder.
    if (IsOpen())
        Close();

    std::string folder = directory;
    if (folder.empty() && m_settings)
        folder = common::file::ComposePath(m_settings->Directory2(), "updates", "");
    // Folder "/data/updates" gives "/data/updates/packages"; with null settings and an empty
    // directory the path is "/packages".
    m_path = folder + "/" + kFileName;

    // The file is a copy of a target's, which a card prepared elsewhere may
    // have filled with triggers and views of its own.
    if (!Open(m_path, true, Trust::Untrusted)) {
        QND_LOG(PackageDb, LogError, "Failed to open package database '%s'.", m_path);
        return DbResult::CannotOpen;
    }
    if (!CreateCollation()) {
        Close();
        return DbResult::Inconsistent;
    }
    // Without a config no locale is set; an unmatched language name passes an empty one.
    if (config)
        Collation().SetLocale(IcuLocaleForLanguage(config->GetLanguageName()));
    SetExtendedResultCodes(true);

    // TableExists answers false both when the table is missing and when the check fails. The last
    // error code tells the two apart: SQLITE_OK or SQLITE_DONE means the table is simply missing.
    if (!TableExists("main", "app_info")) {
        const int code = LastError().first;
        if (code != SQLITE_OK && code != SQLITE_DONE) {
            QND_LOG(PackageDb, LogError, "Failed to check sqlite_master.");
            _CloseAfterFailure();
            return DbResult::StatementFailed;
        }
        // A file without app_info counts as new: _CreateDb drops any of the five tables it may
        // hold, builds version 1 and climbs it to kCurrentVersion.
        const DbResult created = _CreateDb();
        if (created != DbResult::Ok) {
            _CloseAfterFailure();
            return created;
        }
        if (!_RenewViews()) {
            _CloseAfterFailure();
            return DbResult::StatementFailed;
        }
        // A failure to add the indexes only logs a warning, so a new file is still answered Ok.
        _AddLastingIndexes();
        return DbResult::Ok;
    }

    int version = 0;
    bool rowFound = false;
    bool severalRows = false;
    {
        Command cmd(*this);
        // At most two rows are stepped: the second GetRow only tells whether another row follows.
        if (cmd.Create("SELECT db_version FROM app_info") && cmd.GetRow()) {
            rowFound = true;
            version = cmd.GetInt(0);
            severalRows = cmd.GetRow();
        }
    }
    // No row with a clean code means app_info is empty; an error code means the query itself
    // failed.
    if (!rowFound) {
        const int code = LastError().first;
        if (code != SQLITE_OK && code != SQLITE_DONE) {
            QND_LOG(PackageDb, LogError, "Failed to check package database version.");
            _CloseAfterFailure();
            return DbResult::StatementFailed;
        }
    }
    // The table holds exactly one row; with none or several the file is not ours to trust.
    if (!rowFound || severalRows) {
        QND_LOG(PackageDb, LogError, "Wrong number of records in app_info table.");
        _CloseAfterFailure();
        return DbResult::Inconsistent;
    }
    // A file already at kCurrentVersion skips the upgrade. A newer version, or 0, fails inside
    // _UpgradeDb because no entry climbs from it.
    if (version != kCurrentVersion && !_UpgradeDb(version)) {
        _CloseAfterFailure();
        return DbResult::UpgradeFailed;
    }
    // Views are renewed at every opening, not only after an upgrade, so foreign triggers and views
    // of a copied file do not outlast a successful Init.
    if (!_RenewViews()) {
        _CloseAfterFailure();
        return DbResult::StatementFailed;
    }
    _AddLastingIndexes();
    return DbResult::Ok;
}

// True only when the schema holds no trigger and exactly the views of kViews, with the same names
// and texts. A failed listing or any trigger answers false, which makes _RenewViews rebuild. Our
// two views plus one extra view give three pairs against two, so the answer is false.
bool PackageDatabase::_HasOnlyOurViews()
{
    std::set<std::pair<std::string, std::string>> carried;
    Command list(*this);
    if (!list.Create("SELECT type, name, sql FROM sqlite_master WHERE type IN ('trigger', 'view')"))
        return false;
    while (list.GetRow()) {
        if (list.GetString(0) != "view")
            return false;
        carried.emplace(list.GetString(1), list.GetString(2));
    }
    std::set<std::pair<std::string, std::string>> ours;
    for (const View& view : kViews)
        ours.emplace(view.name, view.sql);
    // Set comparison, so the order in which sqlite_master lists the views does not matter.
    return carried == ours;
}

bool PackageDatabase::_RenewViews()
{
    // A file that holds just our views keeps them: opening it writes nothing.
    if (_HasOnlyOurViews())
        return AllowViews();
    // Drop, create and check all run in one transaction, so on any failure the file keeps its
    // former schema.
    bool ok = BeginTransaction(true) && DropSchemaObjects("trigger") && DropSchemaObjects("view");
    for (const View& view : kViews)
        ok = ok && ExecuteNonQuery(view.sql);
    // A damaged schema can name a trigger otherwise than its statement does;
    // dropping it then leaves its record, and the file is not ours to keep.
    ok = ok && _HasOnlyOurViews();
    ok = ok && Commit();
    if (!ok) {
        QND_LOG(PackageDb, LogError, "Failed to replace the views of '%s'.", m_path);
        // The rollback brings back the triggers and views the file had; Init then closes it.
        Rollback();
        return false;
    }
    // Reached only once the schema is known to hold just the kViews views.
    return AllowViews();
}

void PackageDatabase::_AddLastingIndexes()
{
    // Without them the file is only slower to use (a card opened read-only,
    // a full disk): a warning, not a failure.
    SetLogErrors(false);
    // Error logging is turned off just above, so an expected failure such as a read-only file logs
    // only the single warning below; it is turned back on before either outcome returns. IF NOT
    // EXISTS makes each statement do nothing on a file that already has the index, so every
    // opening can run them.
    bool ok = BeginTransaction(true);
    for (const char* sql : kLastingIndexes)
        ok = ok && ExecuteNonQuery(sql);
    ok = ok && Commit();
    if (!ok)
        Rollback();
    SetLogErrors(true);
    if (ok)
        return;
    QND_LOG(PackageDb, LogWarning, "Failed to add the lookup indexes to '%s'; reading it will be slow.",
            m_path);
}

// Builds a new schema in two transactions. The first drops leftover tables, creates version 1 and
// its single app_info row with updater_state -1; the second climbs to kCurrentVersion. The first
// commit stays if the second fails, so the file can be left at version 1, and a later Init then
// finds version 1 and upgrades it.
DbResult PackageDatabase::_CreateDb()
{
    if (!BeginTransaction(true))
        return DbResult::StatementFailed;
    for (const char* sql : kDropTables) {
        if (!ExecuteNonQuery(sql)) {
            Rollback();
            return DbResult::StatementFailed;
        }
    }
    for (const char* sql : kCreateTables) {
        if (!ExecuteNonQuery(sql)) {
            Rollback();
            return DbResult::StatementFailed;
        }
    }
    {
        // Version 1 is stored, not kCurrentVersion, because _UpgradeWalk records each version it
        // applies.
        Command insert(*this);
        if (!insert.Create("INSERT INTO app_info (db_version, updater_state) VALUES (:version, :state)")
            || !insert.BindInt(":version", 1) || !insert.BindInt(":state", -1) || !insert.Execute()) {
            insert.Finalize();
            Rollback();
            return DbResult::StatementFailed;
        }
    }
    if (!Commit()) {
        Rollback();
        return DbResult::StatementFailed;
    }

    if (!BeginTransaction(true))
        return DbResult::StatementFailed;
    int reached = 1;
    // From 1 the walk applies entries 2, 3, 4, 5 and 6 in turn; reached must then equal
    // kCurrentVersion, or the climb is refused.
    if (!_UpgradeWalk(1, reached)) {
        Rollback();
        return DbResult::StatementFailed;
    }
    if (reached != kCurrentVersion) {
        QND_LOG(PackageDb, LogError, "Incompatible database version %d.", reached);
        Rollback();
        return DbResult::UpgradeFailed;
    }
    if (!Commit()) {
        QND_LOG(PackageDb, LogError, "Database upgrade failed.");
        Rollback();
        return DbResult::StatementFailed;
    }
    return DbResult::Ok;
}

// Climbs an existing file from its stored version in one transaction, so a failure leaves it at
// that version with no partial ALTER TABLE. From version 4 it runs the entries for 5 and 6.
bool PackageDatabase::_UpgradeDb(int from)
{
    if (!BeginTransaction(true))
        return false;
    int reached = from;
    if (!_UpgradeWalk(from, reached)) {
        Rollback();
        return false;
    }
    if (reached != kCurrentVersion) {
        QND_LOG(PackageDb, LogError, "Incompatible database version %d.", reached);
        Rollback();
        return false;
    }
    if (!Commit()) {
        QND_LOG(PackageDb, LogError, "Database upgrade failed.");
        Rollback();
        return false;
    }
    return true;
}

// One pass over the table. An entry runs only when its version is reached+1, so a gap stops the
// climb and skips every later entry. After each entry, db_version in app_info is set to that
// entry's version. From 3, entries 2 and 3 are skipped, 4 runs and reached becomes 4, then 5 and 6
// follow.
bool PackageDatabase::_UpgradeWalk(int from, int& reached)
{
    reached = from;
    // Entries are visited once, in order: a file climbs one consecutive version after another.
    for (const UpgradeEntry& entry : UpgradeTable()) {
        if (entry.version == -1 || entry.version != reached + 1)
            continue;
        if (!_UpgradeDbToCommands(entry.version, entry.statements))
            return false;
        Command update(*this);
        if (!update.Create("UPDATE app_info SET db_version=:NEW_VERSION")
            || !update.BindInt(":NEW_VERSION", entry.version) || !update.Execute())
            return false;
        // Set only once the statements and the version update have both succeeded, so reached
        // names the last version fully applied.
        reached = entry.version;
    }
    return true;
}

// The log names the failing statement and the version it belonged to.
bool PackageDatabase::_UpgradeDbToCommands(int version, const std::vector<const char*>& statements)
{
    for (const char* sql : statements) {
        if (!ExecuteNonQuery(sql)) {
            QND_LOG(PackageDb, LogError, "Failed to upgrade package database to version %d on query %s",
                    version, sql);
            return false;
        }
    }
    return true;
}

// Groups and packages are taken by value and moved into the merge. The merge works on this
// connection while m_lock is held, and stopRequested is passed on to it unchanged.
DbResult PackageDatabase::UpdateDatabase(std::vector<PackageGroup> groups, std::vector<Package> packages,
                                         const std::function<bool()>& stopRequested)
{
    std::lock_guard lock(m_lock);
    if (!IsOpen())
        return DbResult::NotOpen;
    CatalogueMerge merge(*this);
    return merge.Run(std::move(groups), std::move(packages), stopRequested);
}

// Sets each request's operation, then reads the touched packages back inside the same transaction,
// so the caller gets the rows as stored. The first failing request stops the loop and rolls all of
// them back. An empty request list leaves touched empty, which GetPackagesByIds answers with
// EmptyIds, so the call returns StatementFailed.
DbResult PackageDatabase::SetPackageOperations(const std::vector<PackageRequest>& requests,
                                               std::vector<Package>& packages)
{
    std::lock_guard lock(m_lock);
    if (!IsOpen())
        return DbResult::NotOpen;
    if (!BeginTransaction(false))
        return DbResult::StatementFailed;
    std::vector<int> touched;
    bool ok = true;
    {
        Command setOrder(*this);
        ok = setOrder.Create(kSetOperation);
        for (auto it = requests.begin(); ok && it != requests.end(); ++it) {
            // Each request unpacks as (id, order).
            const auto [id, order] = *it;
            touched.push_back(id);
            ok = setOrder.BindInt(":order", order) && setOrder.BindInt(":id", id) && setOrder.Execute();
        }
    }
    if (ok)
        ok = GetPackagesByIds(touched, packages) == DbResult::Ok;
    if (!ok || !Commit()) {
        Rollback();
        return DbResult::StatementFailed;
    }
    return DbResult::Ok;
}

// Builds an IN list from the ids: {3, 7} gives "WHERE id IN (3, 7)". A duplicate id still yields
// its package once, and with no ORDER BY the order of ids is not kept.
DbResult PackageDatabase::GetPackagesByIds(const std::vector<int>& ids, std::vector<Package>& packages)
{
    std::lock_guard lock(m_lock);
    // Checked before IsOpen, so an empty list answers EmptyIds even when no file is open.
    if (ids.empty())
        return DbResult::EmptyIds;
    if (!IsOpen())
        return DbResult::NotOpen;
    std::string condition = "WHERE id IN (";
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i)
            condition += ", ";
        condition += std::to_string(ids[i]);
    }
    condition += ")";
    return _ReadPackages(condition, packages);
}

DbResult PackageDatabase::GetAllPackages(std::vector<Package>& packages)
{
    std::lock_guard lock(m_lock);
    if (!IsOpen())
        return DbResult::NotOpen;
    return _ReadPackages(std::string(), packages);
}

// names is cleared first, so a caller gets an empty map on NotOpen. A NULL name is stored as an
// empty string, and each id appears once because it is the key.
DbResult PackageDatabase::GetPackageNames(std::map<int, std::string>& names)
{
    std::lock_guard lock(m_lock);
    names.clear();
    if (!IsOpen())
        return DbResult::NotOpen;
    Command select(*this);
    if (!select.Create("SELECT id, name FROM qnd_packages"))
        return DbResult::StatementFailed;
    while (select.GetRow()) {
        const char* name = select.GetText(1);
        names.emplace(select.GetInt(0), name ? name : "");
    }
    // The loop ends both after the last row and on a failed step; the last error code tells the
    // two apart.
    const int code = LastError().first;
    return code == SQLITE_OK || code == SQLITE_DONE ? DbResult::Ok : DbResult::StatementFailed;
}

// Condition writes the enum values into the WHERE clause as numbers.
DbResult PackageDatabase::GetPreparedInstalls(std::vector<Package>& packages)
{
    std::lock_guard lock(m_lock);
    if (!IsOpen())
        return DbResult::NotOpen;
    return _ReadPackages(
        Condition("WHERE operation=%i AND status=%i", PackageOrder::Install, PackageStatus::Prepared),
        packages);
}

// status>=Preparing takes in every status numbered at or above Preparing, so this depends on the
// numeric order of PackageStatus.
DbResult PackageDatabase::GetPendingDeletes(std::vector<Package>& packages)
{
    std::lock_guard lock(m_lock);
    if (!IsOpen())
        return DbResult::NotOpen;
    return _ReadPackages(
        Condition("WHERE operation=%i AND status>=%i", PackageOrder::Delete, PackageStatus::Preparing),
        packages);
}

DbResult PackageDatabase::GetPackagesInWork(std::vector<Package>& packages)
{
    std::lock_guard lock(m_lock);
    if (!IsOpen())
        return DbResult::NotOpen;
    return _ReadPackages(Condition("WHERE status=%i", PackageStatus::Preparing), packages);
}

// Finds Installed packages that share a name with any row in installIds but are not themselves in
// the list. For ids {12}, with row 12 named "maps", every other Installed row named "maps" is
// returned. The same id text fills both %s.
DbResult PackageDatabase::GetReplacedPackages(const std::vector<int>& installIds,
                                              std::vector<Package>& packages)
{
    std::lock_guard lock(m_lock);
    packages.clear();
    // An empty list answers Ok with no packages before the open check, unlike GetPackagesByIds,
    // which answers EmptyIds.
    if (installIds.empty())
        return DbResult::Ok;
    if (!IsOpen())
        return DbResult::NotOpen;
    std::string ids;
    for (const int id : installIds)
        ids += (ids.empty() ? "" : ", ") + std::to_string(id);
    return _ReadPackages(
        Condition("WHERE status=%i AND name IN (SELECT name FROM qnd_packages WHERE id IN (%s)) "
                  "AND id NOT IN (%s)",
                  PackageStatus::Installed, ids, ids),
        packages);
}

// Reads the packages that match condition, then runs the file and group queries for each one,
// bound to its id. packages is cleared first. On a failure it keeps the packages read so far, and
// the result is StatementFailed.
DbResult PackageDatabase::_ReadPackages(const std::string& condition, std::vector<Package>& packages)
{
    packages.clear();
    Command query(*this);
    Command files(*this);
    Command groups(*this);
    if (!query.Create(std::string(kPackageQuery) + condition)
        || !files.Create(
            "SELECT id, pkgid, file_path, md5, target_dir, source_path, mode, size FROM qnd_package_files "
            "WHERE pkgid = :package_id")
        || !groups.Create("SELECT name FROM qnd_grouped_packages AS gp JOIN qnd_groups AS g ON (gp.gid=g.id) "
                          "WHERE pkgid = :package_id"))
        return DbResult::StatementFailed;

    // A GetRow loop stops both at the end of the rows and on an error. This reads the last error
    // code to tell which: SQLITE_OK or SQLITE_DONE means the rows simply ran out.
    auto stepFailed = [this] {
        const int code = LastError().first;
        return code != SQLITE_OK && code != SQLITE_DONE;
    };
    while (query.GetRow()) {
        Package package;
        package.id = query.GetInt("id");
        package.name = query.GetText("name");
        package.mandatory = query.GetInt64("mandatory") != 0;
        package.translation = query.GetText("translation");
        package.description = query.GetText("description");
        package.version = query.GetText("version");
        package.type = query.GetInt("type");
        package.status = query.GetEnum<PackageStatus>("status");
        package.operation = query.GetEnum<PackageOrder>("operation");
        package.size = static_cast<uint32_t>(query.GetInt64("size"));
        package.skinWidth = static_cast<int16_t>(query.GetInt64("skin_width"));
        package.skinHeight = static_cast<int16_t>(query.GetInt64("skin_height"));
        package.skinDensity = static_cast<int16_t>(query.GetInt64("skin_density"));
        package.voiceSpeaker = query.GetText("voice_speaker");
        package.voiceLang = query.GetText("voice_lang");
        package.outdated = query.GetInt64("outdated") != 0;
        package.countryCode = query.GetText("country_code");
        package.mapFormat = static_cast<uint32_t>(query.GetInt64("map_format"));
        package.recommended = query.GetInt64("recommended") != 0;
        package.trial = query.GetText("trial");
        package.mapProvider = query.GetInt("map_provider");
        package.mapRelease = static_cast<uint32_t>(query.GetInt64("map_release"));

        // The file and group statements are prepared once, before the loop, and only bound again
        // here for each package.
        if (!files.BindInt(":package_id", package.id))
            return DbResult::StatementFailed;
        while (files.GetRow()) {
            PackageFile file;
            file.id = files.GetInt("id");
            file.packageId = files.GetInt("pkgid");
            file.path = files.GetText("file_path");
            // The digest is stored as hexadecimal text; an empty text gives an empty digest.
            file.md5 = Md5FromText(files.GetText("md5"));
            file.targetDir = files.GetText("target_dir");
            file.url = files.GetText("source_path");
            file.mode = files.GetEnum<FileMode>("mode");
            // Rows that existed before version 6 read 0 here, the default the upgrade gave the new
            // column.
            file.size = static_cast<uint64_t>(files.GetInt64("size"));
            package.files.push_back(std::move(file));
        }
        // Checked after each inner loop, so that a failed step on a package's files is not taken
        // for the end of its rows.
        if (stepFailed())
            return DbResult::StatementFailed;

        if (!groups.BindInt(":package_id", package.id))
            return DbResult::StatementFailed;
        while (groups.GetRow())
            package.groups.emplace_back(groups.GetText("name"));
        if (stepFailed())
            return DbResult::StatementFailed;

        packages.push_back(std::move(package));
    }
    return stepFailed() ? DbResult::StatementFailed : DbResult::Ok;
}

// A single-row update with no transaction; an id that matches no row still answers Ok.
DbResult PackageDatabase::SetPackageStatus(int id, PackageStatus status)
{
    std::lock_guard lock(m_lock);
    if (!IsOpen())
        return DbResult::NotOpen;
    Command cmd(*this);
    if (!cmd.Create(kSetStatus) || !cmd.BindInt(":status", status) || !cmd.BindInt(":id", id)
        || !cmd.Execute())
        return DbResult::StatementFailed;
    return DbResult::Ok;
}

// Like SetPackageStatus: an unknown id changes nothing and answers Ok.
DbResult PackageDatabase::SetPackageOperation(int id, PackageOrder order)
{
    std::lock_guard lock(m_lock);
    if (!IsOpen())
        return DbResult::NotOpen;
    Command cmd(*this);
    if (!cmd.Create(kSetOperation) || !cmd.BindInt(":order", order) || !cmd.BindInt(":id", id)
        || !cmd.Execute())
        return DbResult::StatementFailed;
    return DbResult::Ok;
}

// An unknown fileId changes nothing and still answers Ok.
DbResult PackageDatabase::SetFileMode(int fileId, FileMode mode)
{
    std::lock_guard lock(m_lock);
    if (!IsOpen())
        return DbResult::NotOpen;
    Command cmd(*this);
    if (!cmd.Create("UPDATE qnd_package_files SET mode= :mode WHERE id= :id") || !cmd.BindInt(":mode", mode)
        || !cmd.BindInt(":id", fileId) || !cmd.Execute())
        return DbResult::StatementFailed;
    return DbResult::Ok;
}

// An outdated package is removed: its group links and files first, then the package row they refer
// to. Any other package goes back to Available with no operation and keeps its rows. Both branches
// run in one transaction, so a failed step leaves all three tables as they were.
DbResult PackageDatabase::FinishUninstall(const Package& package)
{
    std::lock_guard lock(m_lock);
    if (!IsOpen())
        return DbResult::NotOpen;
    if (!BeginTransaction(false))
        return DbResult::StatementFailed;
    bool ok = true;
    {
        Command cmd(*this);
        if (package.outdated) {
            for (const char* sql : {"DELETE FROM qnd_grouped_packages WHERE pkgid= :id",
                                    "DELETE FROM qnd_package_files WHERE pkgid= :id",
                                    "DELETE FROM qnd_packages WHERE id= :id"}) {
                // The same Command is re-created for each statement; once ok is false,
                // short-circuiting skips the remaining statements.
                ok = ok && cmd.Create(sql) && cmd.BindInt(":id", package.id) && cmd.Execute();
            }
        } else {
            ok = cmd.Create(kSetStatus) && cmd.BindInt(":status", PackageStatus::Available)
                 && cmd.BindInt(":id", package.id) && cmd.Execute() && cmd.Create(kSetOperation)
                 && cmd.BindInt(":order", PackageOrder::None) && cmd.BindInt(":id", package.id)
                 && cmd.Execute();
        }
    }
    if (!ok || !Commit()) {
        Rollback();
        return DbResult::StatementFailed;
    }
    return DbResult::Ok;
}

// Wraps _RecordRecoveredChange in a transaction. id may be null; otherwise it gets the package's
// row id, or -1 when the step fails, the row was deleted or no row was needed.
DbResult PackageDatabase::RecordRecoveredChange(const Package& package, bool installed, int* id)
{
    std::lock_guard lock(m_lock);
    if (!IsOpen())
        return DbResult::NotOpen;
    if (!BeginTransaction(false))
        return DbResult::StatementFailed;
    int recorded = -1;
    const bool ok = _RecordRecoveredChange(package, installed, recorded);
    if (id)
        *id = ok ? recorded : -1;
    if (!ok || !Commit()) {
        Rollback();
        return DbResult::StatementFailed;
    }
    return DbResult::Ok;
}

// Records whether a package is installed, looking it up by name, version and type. An installed
// package missing from the table is inserted as Installed. An uninstalled outdated one is deleted.
// Any other row gets status Installed or Available with no operation. For an uninstalled package,
// every file row goes back to NothingLocal; for an installed one, each listed file is marked
// Installed, or inserted when no row matches it.
bool PackageDatabase::_RecordRecoveredChange(const Package& package, bool installed, int& id)
{
    Command find(*this);
    if (!find.Create("SELECT id, outdated FROM qnd_packages WHERE name = :name AND version = :version AND "
                     "type = :type")
        || !find.BindText(":name", package.name) || !find.BindText(":version", package.version)
        || !find.BindInt(":type", package.type))
        return false;
    id = -1;
    bool outdated = false;
    if (find.GetRow()) {
        id = find.GetInt(0);
        outdated = find.GetInt(1) != 0;
    } else if (LastError().first != SQLITE_OK && LastError().first != SQLITE_DONE) {
        return false;
    }
    find.Reset();
    Command cmd(*this);
    if (id < 0) {
        // A package that is neither in the table nor installed needs no change, and id stays -1.
        if (!installed)
            return true;
        if (!cmd.Create("INSERT INTO qnd_packages (name, version, type, status, operation, size) VALUES "
                        "(:name, :version, :type, :status, :order, :size)")
            || !cmd.BindText(":name", package.name) || !cmd.BindText(":version", package.version)
            || !cmd.BindInt(":type", package.type) || !cmd.BindInt(":status", PackageStatus::Installed)
            || !cmd.BindInt(":order", PackageOrder::None) || !cmd.BindInt64(":size", package.size)
            || !cmd.Execute())
            return false;
        // The new row's id, narrowed to the int in which ids are kept.
        id = static_cast<int>(LastInsertRowId());
    }
    // Only a row found with outdated set gets here with outdated true, because a newly inserted
    // row leaves it false.
    if (!installed && outdated) {
        for (const char* sql :
             {"DELETE FROM qnd_grouped_packages WHERE pkgid= :id",
              "DELETE FROM qnd_package_files WHERE pkgid= :id", "DELETE FROM qnd_packages WHERE id= :id"})
            if (!cmd.Create(sql) || !cmd.BindInt(":id", id) || !cmd.Execute())
                return false;
        id = -1;
        return true;
    }
    const PackageStatus status = installed ? PackageStatus::Installed : PackageStatus::Available;
    if (!cmd.Create(kSetStatus) || !cmd.BindInt(":status", status) || !cmd.BindInt(":id", id)
        || !cmd.Execute() || !cmd.Create(kSetOperation) || !cmd.BindInt(":order", PackageOrder::None)
        || !cmd.BindInt(":id", id) || !cmd.Execute())
        return false;
    if (!installed)
        return cmd.Create("UPDATE qnd_package_files SET mode = :mode WHERE pkgid = :id")
               && cmd.BindInt(":mode", FileMode::NothingLocal) && cmd.BindInt(":id", id) && cmd.Execute();
    for (const PackageFile& file : package.files) {
        if (!cmd.Create(
                "UPDATE qnd_package_files SET mode = :mode WHERE pkgid = :id AND file_path = :path AND "
                "target_dir = :dir")
            || !cmd.BindInt(":mode", FileMode::Installed) || !cmd.BindInt(":id", id)
            || !cmd.BindText(":path", file.path) || !cmd.BindText(":dir", file.targetDir) || !cmd.Execute())
            return false;
        // Changes() counts the rows the UPDATE just touched. Zero means this package has no row
        // for the file yet, so one is inserted with an empty source path. Paths compare
        // case-sensitively here, with the column's default collation, unlike
        // IsPathInstalledByOther.
        if (Changes() > 0)
            continue;
        if (!cmd.Create(
                "INSERT INTO qnd_package_files (pkgid, file_path, md5, target_dir, source_path, mode, size) "
                "VALUES (:id, :path, :md5, :dir, '', :mode, :size)")
            || !cmd.BindInt(":id", id) || !cmd.BindText(":path", file.path)
            || !cmd.BindText(":md5", Md5ToText(file.md5)) || !cmd.BindText(":dir", file.targetDir)
            || !cmd.BindInt(":mode", FileMode::Installed)
            || !cmd.BindInt64(":size", static_cast<int64_t>(file.size)) || !cmd.Execute())
            return false;
    }
    return true;
}

// True when a package other than this one has the path and folder marked Installed; a different
// version or type of the same name counts as other. NOCASE folds ASCII letters only, so
// "Maps/A.dat" matches "maps/a.dat". A failed step answers StatementFailed, with installed false.
DbResult PackageDatabase::IsPathInstalledByOther(const Package& package, const std::string& targetDir,
                                                 const std::string& path, bool& installed)
{
    std::lock_guard lock(m_lock);
    installed = false;
    if (!IsOpen())
        return DbResult::NotOpen;
    Command select(*this);
    if (!select.Create(
            "SELECT EXISTS (SELECT 1 FROM qnd_package_files f JOIN qnd_packages p ON p.id = f.pkgid "
            "WHERE f.mode = :mode AND f.file_path = :path COLLATE NOCASE AND f.target_dir = :dir "
            "COLLATE NOCASE AND NOT (p.name = :name AND p.version = :version AND p.type = :type))")
        || !select.BindInt(":mode", FileMode::Installed) || !select.BindText(":path", path)
        || !select.BindText(":dir", targetDir) || !select.BindText(":name", package.name)
        || !select.BindText(":version", package.version) || !select.BindInt(":type", package.type)
        || !select.GetRow())
        return DbResult::StatementFailed;
    installed = select.GetInt(0) != 0;
    select.Reset();
    return DbResult::Ok;
}

// Reads the first column of the first row. No row with a clean code answers NoValue, which the
// setters turn into Inconsistent.
DbResult PackageDatabase::_ReadAppInfoText(const char* sql, std::string& value)
{
    Command cmd(*this);
    if (!cmd.Create(sql))
        return DbResult::StatementFailed;
    if (cmd.GetRow()) {
        value = cmd.GetText(0);
        return DbResult::Ok;
    }
    const int code = LastError().first;
    return code != SQLITE_OK && code != SQLITE_DONE ? DbResult::StatementFailed : DbResult::NoValue;
}

DbResult PackageDatabase::GetPlatform(std::string& platform)
{
    std::lock_guard lock(m_lock);
    if (!IsOpen())
        return DbResult::NotOpen;
    return _ReadAppInfoText("SELECT platform FROM app_info", platform);
}

DbResult PackageDatabase::GetBrand(std::string& brand)
{
    std::lock_guard lock(m_lock);
    if (!IsOpen())
        return DbResult::NotOpen;
    return _ReadAppInfoText("SELECT brand FROM app_info", brand);
}

// Checks first that app_info has a row, because the UPDATE has no WHERE and would succeed without
// changing anything on an empty table; the value read is discarded. The update writes the column
// in every row, and Init keeps that to one row.
DbResult PackageDatabase::_SetAppInfoText(const char* check, const char* update, const char* parameter,
                                          const std::string& value)
{
    std::string current;
    const DbResult found = _ReadAppInfoText(check, current);
    if (found == DbResult::NoValue)
        return DbResult::Inconsistent;
    if (found != DbResult::Ok)
        return found;
    Command cmd(*this);
    if (!cmd.Create(update) || !cmd.BindText(parameter, value) || !cmd.Execute())
        return DbResult::StatementFailed;
    return DbResult::Ok;
}

DbResult PackageDatabase::SetVersion(const std::string& version)
{
    std::lock_guard lock(m_lock);
    if (!IsOpen())
        return DbResult::NotOpen;
    return _SetAppInfoText("SELECT version FROM app_info", "UPDATE app_info SET version= :version",
                           ":version", version);
}

DbResult PackageDatabase::SetPlatform(const std::string& platform)
{
    std::lock_guard lock(m_lock);
    if (!IsOpen())
        return DbResult::NotOpen;
    return _SetAppInfoText("SELECT platform FROM app_info", "UPDATE app_info SET platform= :platform",
                           ":platform", platform);
}

DbResult PackageDatabase::SetBrand(const std::string& brand)
{
    std::lock_guard lock(m_lock);
    if (!IsOpen())
        return DbResult::NotOpen;
    return _SetAppInfoText("SELECT brand FROM app_info", "UPDATE app_info SET brand= :brand", ":brand",
                           brand);
}

// Copies into app_info the version of an application package whose outdated is not 1. LIMIT 1 with
// no ORDER BY takes whichever qualifying row SQLite returns first, and a NULL outdated does not
// qualify. When no such package is found, a warning is logged and the result is NotOpen.
DbResult PackageDatabase::SetApplicationFromInstalled()
{
    std::lock_guard lock(m_lock);
    if (!IsOpen())
        return DbResult::NotOpen;
    std::string version;
    {
        Command select(*this);
        if (!select.Create("SELECT version FROM qnd_packages WHERE type=? AND NOT outdated=1 LIMIT 1")
            || !select.BindInt(1, PackageTypeApplication))
            return DbResult::StatementFailed;
        if (!select.GetRow()) {
            const int code = LastError().first;
            if (code != SQLITE_OK && code != SQLITE_DONE)
                return DbResult::StatementFailed;
            QND_LOG(PackageDb, LogWarning, "No current application version found.");
            return DbResult::NotOpen;
        }
        version = select.GetText(0);
    }
    Command update(*this);
    // WHERE 1 updates every row, and Init keeps app_info to one row.
    if (!update.Create("UPDATE app_info SET version=? WHERE 1") || !update.BindText(1, version)
        || !update.Execute())
        return DbResult::StatementFailed;
    return DbResult::Ok;
}

// packagesInstalled tells whether any package has status Installed. files lists every file row in
// mode Installed, whatever its package's status. Each entry is folder/path, or the path alone when
// the folder is empty or NULL, the shape TargetRelativePath gives. A path installed by two
// packages appears twice.
DbResult PackageDatabase::GetInstalledFiles(std::vector<std::string>& files, bool& packagesInstalled)
{
    std::lock_guard lock(m_lock);
    if (!IsOpen())
        return DbResult::NotOpen;
    files.clear();
    packagesInstalled = false;
    Command installed(*this);
    if (!installed.Create("SELECT EXISTS (SELECT 1 FROM qnd_packages WHERE status=?)")
        || !installed.BindInt(1, PackageStatus::Installed))
        return DbResult::StatementFailed;
    // The EXISTS query yields one row when it runs, so no row means the step failed.
    if (installed.GetRow()) {
        packagesInstalled = installed.GetInt(0) != 0;
        installed.Reset();
    } else {
        return DbResult::StatementFailed;
    }
    Command select(*this);
    if (!select.Create("SELECT target_dir, file_path FROM qnd_package_files WHERE mode=?")
        || !select.BindInt(1, FileMode::Installed))
        return DbResult::StatementFailed;
    while (select.GetRow()) {
        const char* folder = select.GetText(0);
        const char* path = select.GetText(1);
        std::string file = folder && *folder ? std::string(folder) + "/" : std::string();
        files.push_back(file + (path ? path : ""));
    }
    const int code = LastError().first;
    return code == SQLITE_OK || code == SQLITE_DONE ? DbResult::Ok : DbResult::StatementFailed;
}

// Looks for an Installed file row with the same folder and path, compared case-insensitively,
// whose package id differs; the given file's own mode plays no part. An unknown fileId gives
// false. Unlike IsPathInstalledByOther, another version of the same package counts here, since
// only pkgid is compared.
DbResult PackageDatabase::IsFileInstalledByAnother(int fileId, bool& installed)
{
    std::lock_guard lock(m_lock);
    installed = false;
    if (!IsOpen())
        return DbResult::NotOpen;
    Command select(*this);
    if (!select.Create(
            "SELECT EXISTS (SELECT 1 FROM qnd_package_files file JOIN qnd_package_files other ON "
            "other.file_path = file.file_path COLLATE NOCASE AND other.target_dir = file.target_dir "
            "COLLATE NOCASE AND other.pkgid != file.pkgid WHERE file.id = :id AND other.mode = :mode)")
        || !select.BindInt(":id", fileId) || !select.BindInt(":mode", FileMode::Installed))
        return DbResult::StatementFailed;
    if (!select.GetRow())
        return DbResult::StatementFailed;
    installed = select.GetInt(0) != 0;
    select.Reset();
    return DbResult::Ok;
}

// Makes the same row check as _SetAppInfoText, reading the INTEGER column as text only to confirm
// the row exists, then binds the state as an integer.
DbResult PackageDatabase::SetUpdaterState(UpdaterState state)
{
    std::lock_guard lock(m_lock);
    if (!IsOpen())
        return DbResult::NotOpen;
    std::string current;
    const DbResult found = _ReadAppInfoText("SELECT updater_state FROM app_info", current);
    if (found == DbResult::NoValue)
        return DbResult::Inconsistent;
    if (found != DbResult::Ok)
        return found;
    Command cmd(*this);
    if (!cmd.Create("UPDATE app_info SET updater_state= :state") || !cmd.BindInt(":state", state)
        || !cmd.Execute())
        return DbResult::StatementFailed;
    return DbResult::Ok;
}

} // namespace updaterlib
