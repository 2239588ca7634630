#pragma once

// Small tables that stand in for the group and package models of the
// package grid, a catalogue of them by parent group, and the grid's rows as
// a view reads and sets them.

#include "melcoralib/graphic/AbstractDataAdapter.h"
#include "quendel_wizard/InstallGrid.h"
#include "updaterlib/GroupModel.h"
#include "updaterlib/PackageModel.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace uitest::tables {

using updaterlib::GroupModel;
using updaterlib::PackageModel;

constexpr uint64_t kMiB = 1024 * 1024;

// A table of integers and texts read through the models' interface.
class Table : public melcoralib::graphic::AbstractDataAdapter
{
public:
    using Cell = std::variant<int32_t, std::string>;
    using Row = std::map<int, Cell>;

    explicit Table(std::vector<Row> rows) : m_rows(std::move(rows)) {}
    int GetRowCount() const override { return static_cast<int>(m_rows.size()); }
    int GetColumnCount() const override { return 19; }
    const char* GetTextValue(int row, int column) const override
    {
        const Cell* cell = Find(row, column);
        const auto* text = cell ? std::get_if<std::string>(cell) : nullptr;
        return text ? text->c_str() : "";
    }
    int32_t GetIntValue(int row, int column) const override
    {
        const Cell* cell = Find(row, column);
        const auto* number = cell ? std::get_if<int32_t>(cell) : nullptr;
        return number ? *number : 0;
    }
    int GetColumnType(int) const override { return kIntColumn; }
    const char* GetColumnName(int) const override { return ""; }

private:
    const Cell* Find(int row, int column) const
    {
        if (row < 0 || row >= GetRowCount())
            return nullptr;
        const auto found = m_rows[row].find(column);
        return found == m_rows[row].end() ? nullptr : &found->second;
    }
    std::vector<Row> m_rows;
};

inline Table::Row Group(int id, std::string name, std::string description = {})
{
    return {
        {GroupModel::kGroupId, id}, {GroupModel::kGroupName, name}, {GroupModel::kDescription, description}};
}

inline Table::Row Package(int id, std::string name, uint64_t size, bool mandatory = false, int status = 1,
                          int type = 3, uint64_t oldSize = 0, std::string description = {})
{
    return {{PackageModel::kId, id},
            {PackageModel::kName, name},
            {PackageModel::kSize, static_cast<int32_t>(static_cast<uint32_t>(size))},
            {PackageModel::kMandatory, mandatory ? 1 : 0},
            {PackageModel::kStatus, status},
            {PackageModel::kType, type},
            {PackageModel::kOldSize, static_cast<int32_t>(static_cast<uint32_t>(oldSize))},
            {PackageModel::kDescription, description}};
}

// Groups by parent and packages by group.
struct Catalogue
{
    std::map<int, std::vector<Table::Row>> groups;
    std::map<int, std::vector<Table::Row>> packages;

    wizard::InstallGrid::Models Models() const
    {
        // Each group row counts its listed sub-groups, as the real group model does.
        return {[this](int parent) {
                    const auto found = groups.find(parent);
                    std::vector<Table::Row> rows =
                        found == groups.end() ? std::vector<Table::Row>{} : found->second;
                    for (Table::Row& row : rows) {
                        const auto children = groups.find(std::get<int32_t>(row[GroupModel::kGroupId]));
                        row[GroupModel::kChildrenCount] =
                            static_cast<int32_t>(children == groups.end() ? 0 : children->second.size());
                    }
                    return std::make_shared<Table>(std::move(rows));
                },
                [this](int group) {
                    const auto found = packages.find(group);
                    return std::make_shared<Table>(found == packages.end() ? std::vector<Table::Row>{}
                                                                           : found->second);
                }};
    }
};

// A row of the grid's model: the top-level row `row`, or `row` under `parent`.
inline QModelIndex RowAt(const wizard::InstallGrid& grid, int row, const QModelIndex& parent = {})
{
    return grid.model()->index(row, 0, parent);
}
inline QString TextOf(const QModelIndex& row, int column = 0)
{
    return row.sibling(row.row(), column).data().toString();
}
inline Qt::CheckState CheckOf(const QModelIndex& row)
{
    return static_cast<Qt::CheckState>(row.data(Qt::CheckStateRole).toInt());
}
// Every row below `parent`, depth first, in the order the view shows them.
inline std::vector<QModelIndex> AllRows(const QAbstractItemModel& model, const QModelIndex& parent = {})
{
    std::vector<QModelIndex> rows;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        rows.push_back(index);
        const std::vector<QModelIndex> below = AllRows(model, index);
        rows.insert(rows.end(), below.begin(), below.end());
    }
    return rows;
}
// Sets a row's box as a click on it would ask for.
inline void SetCheck(const QModelIndex& row, Qt::CheckState state)
{
    const_cast<QAbstractItemModel*>(row.model())->setData(row, state, Qt::CheckStateRole);
}

} // namespace uitest::tables
