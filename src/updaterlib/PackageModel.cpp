/*
 * Builds the two package-list queries for one group from shared SQL pieces and reads their rows
 * once into the snapshot table's columns. The constructor takes the database's lock, prepares the
 * query for the chosen variant, binds the installed status and the group, and hands the command to
 * _ReadRows. Any failure along the way leaves the table with its columns and no rows.
 */
#include "updaterlib/PackageModel.h"

#include "libs/data/sqlite/Command.h"
#include "updaterlib/PackageDatabase.h"

#include <string>

namespace updaterlib {

namespace {

using Kind = SnapshotTable::Kind;

// Each entry's position must match PackageModel's ColumnIndex value for that column, since Status
// and Order read rows by those indices.
constexpr SnapshotTable::Column kColumns[] = {
    {"id", "id", Kind::Int},
    {"name", "name", Kind::Text},
    {"size", "size", Kind::Int},
    {"mandatory", "mandatory", Kind::Flag},
    {"outdated", "outdated", Kind::Flag},
    {"description", "description", Kind::Text},
    {"version", "version", Kind::Text},
    {"status", "status", Kind::Int},
    {"operation", "operation", Kind::Int},
    {"type", "type", Kind::Int},
    {"old_id", "old_id", Kind::Int},
    {"old_version", "old_version", Kind::Text},
    {"old_size", "old_size", Kind::Int},
    {"country_code", "country_code", Kind::Text},
    {"map_format", "map_format", Kind::Int},
    {"map_provider", "map_provider", Kind::Int},
    {"map_release", "map_release", Kind::Int},
    {"recommended", "recommended", Kind::Flag},
    {"trial", "trial", Kind::Text},
};

// Both variants read the same columns in the same order; they differ in
// which packages they list and in whether an installed older version is joined.
constexpr const char* kSelect =
    "SELECT\n"
    "    package.id,\n"
    "    COALESCE(package.translation, package.name) name,\n"
    "    package.description,\n"
    "    package.version,\n"
    "    package.mandatory,\n"
    "    package.outdated,\n"
    "    package.type,\n"
    "    package.status,\n"
    "    package.operation,\n"
    "    package.size,\n"
    "    package.country_code country_code,\n"
    "    package.map_format map_format,\n"
    "    package.map_provider map_provider,\n"
    "    package.map_release map_release,\n"
    "    package.recommended recommended,\n"
    "    package.trial,\n"
    "    old_package.version old_version,\n"
    "    old_package.size old_size,\n"
    "    old_package.id old_id\n"
    "FROM qnd_packages package\n"
    "INNER JOIN qnd_grouped_packages ON qnd_grouped_packages.pkgid = package.id\n";

// Rows whose status is below the installed one are listed, and the installed row of the same name,
// if there is one, fills the old_ columns, which stay NULL otherwise. One BindInt fills both uses
// of :installedStatus, since SQLite binds a named parameter at every place it appears.
constexpr const char* kInstallRows = "LEFT JOIN qnd_packages old_package ON\n"
                                     "    old_package.name = package.name\n"
                                     "    AND old_package.status = :installedStatus\n"
                                     "WHERE\n"
                                     "    package.status < :installedStatus\n"
                                     "    AND qnd_grouped_packages.gid = :groupId\n"
                                     "    AND package.outdated = 0\n";

// Joining a one-row constant keeps kSelect's column list valid: every listed row gets a NULL old
// version and size and an old_id of -1.
constexpr const char* kUninstallRows = "JOIN (SELECT NULL version, NULL size, -1 id) old_package\n"
                                       "WHERE\n"
                                       "    status = :installedStatus\n"
                                       "    AND qnd_grouped_packages.gid = :groupId\n";

// A package without a translation has NULL here, which SQLite sorts before any text, so those rows
// come first, ordered by name.
constexpr const char* kOrder = "ORDER BY package.translation COLLATE WCSCOLL, package.name";

std::string PackageQuery(int variant)
{
    return std::string(kSelect) + (variant == 0 ? kInstallRows : kUninstallRows) + kOrder;
}

} // namespace

PackageModel::PackageModel(PackageDatabase* database, int groupId, int variant) : SnapshotTable(kColumns)
{
    if (!database || (variant != 0 && variant != 1))
        return;
    // The lock is held through _ReadRows, so the rows are read under the same lock as the prepare.
    const auto lock = database->Lock();
    if (!database->IsOpen())
        return;
    data::sqlite::Command command(*database);
    // A package is on the target only once installed: what a failed or
    // stopped run downloaded or prepared is still to install.
    if (!command.Create(PackageQuery(variant))
        || !command.BindInt(":installedStatus", PackageStatus::Installed)
        || !command.BindInt(":groupId", groupId))
        return;
    _ReadRows(command);
}

} // namespace updaterlib
