#include "updaterlib/GroupModel.h"

#include "libs/data/sqlite/Command.h"
#include "updaterlib/PackageDatabase.h"

#include <string>

namespace updaterlib {

namespace {

using Kind = SnapshotTable::Kind;

constexpr SnapshotTable::Column kColumns[] = {
    {"group_id", "id", Kind::Int},       {"group_name", "name", Kind::Text},
    {"group_type", "type", Kind::Int},   {"children_count", "children_count", Kind::Int},
    {"required", "required", Kind::Int}, {"description", "description", Kind::Text},
};

// The same statement for both variants; `packages` says which packages make
// a group shown. The stored views of the schema split the packages at
// "prepared", which would list what a failed run prepared among the installed
// ones: the conditions live here instead, and the views stay for older readers.
std::string GroupQuery(const std::string& packages)
{
    const std::string contains = std::string("EXISTS (\n"
                                             "    SELECT 1\n"
                                             "    FROM qnd_recursive_groups subgroup\n"
                                             "    INNER JOIN qnd_grouped_packages grouped_package ON "
                                             "grouped_package.gid = subgroup.contains\n"
                                             "    INNER JOIN qnd_packages package ON package.id = "
                                             "grouped_package.pkgid\n"
                                             "    WHERE ")
                                 + packages + " AND subgroup.gid = %1%.id\n)";
    const auto shown = [&](const char* group) {
        std::string text = contains;
        text.replace(text.find("%1%"), 3, group);
        return text;
    };
    return "SELECT\n"
           "    g.id id,\n"
           "    COALESCE(g.translation, g.name) name,\n"
           "    g.type type,\n"
           "    (\n"
           "        SELECT COUNT(*)\n"
           "        FROM qnd_groups child\n"
           "        WHERE child.parent = g.id AND "
           + shown("child")
           + "\n"
             "    ) children_count,\n"
             "    g.description description,\n"
             "    g.required required\n"
             "FROM qnd_groups AS g\n"
             // A top-level group's parent is NULL or -1; said without
             // COALESCE, so that the index on the parent finds the children.
             "WHERE (g.parent = :PARENT_ID OR (:PARENT_ID = -1 AND g.parent IS NULL)) AND "
           + shown("g") + "\n";
}

} // namespace

GroupModel::GroupModel(PackageDatabase* database, int parentId, int variant)
    : SnapshotTable(kColumns), m_parentId(parentId)
{
    if (!database || (variant != 0 && variant != 1))
        return;
    const auto lock = database->Lock();
    if (!database->IsOpen())
        return;
    data::sqlite::Command command(*database);
    const std::string installed = std::to_string(ValueOf(PackageStatus::Installed));
    const std::string sql =
        GroupQuery(variant == 0 ? "package.status < " + installed : "package.status = " + installed);
    if (!command.Create(sql) || !command.BindInt(":PARENT_ID", parentId))
        return;
    _ReadRows(command);
}

} // namespace updaterlib
