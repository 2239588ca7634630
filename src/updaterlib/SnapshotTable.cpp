/*
 * Copies every result row of a stepped query into memory, then answers adapter reads from that
 * copy. Reads go through _Column and _Cell, which give null for a row or column out of range or a
 * kind mismatch; the readers turn that into null text, -1 or kNoColumn.
 */
#include "updaterlib/SnapshotTable.h"

#include "libs/data/sqlite/Command.h"

namespace updaterlib {

void SnapshotTable::_ReadRows(data::sqlite::Command& command)
{
    while (command.GetRow()) {
        // One cell per column, in column order, so row[i] belongs to m_columns[i].
        std::vector<Cell> row(m_columns.size());
        for (size_t i = 0; i < m_columns.size(); ++i) {
            const Column& column = m_columns[i];
            if (column.kind == Kind::Text) {
                row[i].text = command.GetText(column.source);
            } else {
                const int64_t value = command.GetInt64(column.source);
                // Flag folds any non-zero value, say 7, to 1; Int keeps only the low 32 bits.
                row[i].number =
                    column.kind == Kind::Flag ? (value != 0 ? 1 : 0) : static_cast<int32_t>(value);
            }
        }
        m_rows.push_back(std::move(row));
    }
}

const SnapshotTable::Column* SnapshotTable::_Column(int column) const
{
    if (column < 0 || static_cast<size_t>(column) >= m_columns.size())
        return nullptr;
    return &m_columns[static_cast<size_t>(column)];
}

const SnapshotTable::Cell* SnapshotTable::_Cell(int row, int column, Kind wanted) const
{
    const Column* found = _Column(column);
    if (!found || row < 0 || static_cast<size_t>(row) >= m_rows.size())
        return nullptr;
    // Flag counts as an integer here, so GetIntValue reads both Int and Flag columns.
    const bool text = found->kind == Kind::Text;
    if (text != (wanted == Kind::Text))
        return nullptr;
    return &m_rows[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

const char* SnapshotTable::GetTextValue(int row, int column) const
{
    const Cell* cell = _Cell(row, column, Kind::Text);
    return cell ? cell->text.c_str() : nullptr;
}

int32_t SnapshotTable::GetIntValue(int row, int column) const
{
    const Cell* cell = _Cell(row, column, Kind::Int);
    // -1 also comes from a text column or an out-of-range cell.
    return cell ? cell->number : -1;
}

int SnapshotTable::GetColumnType(int column) const
{
    const Column* found = _Column(column);
    if (!found)
        return kNoColumn;
    // Flag columns report as kIntColumn.
    return found->kind == Kind::Text ? kTextColumn : kIntColumn;
}

const char* SnapshotTable::GetColumnName(int column) const
{
    const Column* found = _Column(column);
    return found ? found->name : nullptr;
}

} // namespace updaterlib
