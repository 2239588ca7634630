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

// The same statement for both variants, over the view of the variant.
std::string GroupQuery(const char* view)
{
    const std::string name(view);
    return "SELECT\n"
           "    g.id id,\n"
           "    COALESCE(g.translation, g.name) name,\n"
           "    g.type type,\n"
           "    (\n"
           "        SELECT COUNT(*)\n"
           "        FROM qnd_groups child\n"
           "        INNER JOIN "
           + name
           + " c ON c.id = child.id\n"
             "        WHERE child.parent = g.id\n"
             "    ) children_count,\n"
             "    g.description description,\n"
             "    g.required required\n"
             "FROM qnd_groups AS g\n"
             "INNER JOIN "
           + name
           + " c ON c.id = g.id\n"
             "WHERE COALESCE(g.parent, -1) = :PARENT_ID\n";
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
    const std::string sql = GroupQuery(variant == 0 ? "qnd_group_contain_package_to_install"
                                                    : "qnd_group_contain_package_to_uninstall");
    if (!command.Create(sql) || !command.BindInt(":PARENT_ID", parentId))
        return;
    _ReadRows(command);
}

} // namespace updaterlib
