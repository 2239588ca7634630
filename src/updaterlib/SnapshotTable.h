#pragma once

#include "melcoralib/graphic/AbstractDataAdapter.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace data::sqlite {
class Command;
}

namespace updaterlib {

// A table filled once from a query and read through AbstractDataAdapter:
// the base of the package and group models. Each column takes its value
// from the result column its table names; NULL reads as 0 or empty text.
//
// Threads: filled by its constructor's thread; read-only afterwards.
class SnapshotTable : public melcoralib::graphic::AbstractDataAdapter
{
public:
    enum class Kind
    {
        Int,  // signed 32-bit
        Flag, // read as 1 when non-zero, else 0
        Text,
    };
    struct Column
    {
        const char* name;   // the adapter's column name
        const char* source; // the query's result column
        Kind kind;
    };

    int GetRowCount() const override { return static_cast<int>(m_rows.size()); }
    int GetColumnCount() const override { return static_cast<int>(m_columns.size()); }
    const char* GetTextValue(int row, int column) const override;
    int32_t GetIntValue(int row, int column) const override;
    int GetColumnType(int column) const override;
    const char* GetColumnName(int column) const override;

protected:
    explicit SnapshotTable(std::span<const Column> columns) : m_columns(columns) {}
    // Steps a prepared and bound statement to its end, one row per result
    // row. A step that fails ends the reading; the rows read so far stay.
    void _ReadRows(data::sqlite::Command& command);

private:
    struct Cell
    {
        int32_t number = 0;
        std::string text;
    };

    const Column* _Column(int column) const;
    const Cell* _Cell(int row, int column, Kind wanted) const;

    std::span<const Column> m_columns;
    std::vector<std::vector<Cell>> m_rows;
};

} // namespace updaterlib
