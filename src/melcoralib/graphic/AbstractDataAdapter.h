#pragma once

#include <cstdint>

namespace melcoralib::graphic {

// A read-only table that a view reads cell by cell.
//
// Threads: whoever owns the adapter; adapters here are snapshots, so any
// thread may read them once they are made.
class AbstractDataAdapter
{
public:
    enum ColumnType : int
    {
        kNoColumn = -1,
        kTextColumn = 1,
        kIntColumn = 2,
    };

    virtual ~AbstractDataAdapter() = default;

    virtual int GetRowCount() const = 0;
    virtual int GetColumnCount() const = 0;
    // Null when the row is out of range or the column holds no text. The text
    // lives as long as the adapter.
    virtual const char* GetTextValue(int row, int column) const = 0;
    // -1 when the row is out of range or the column holds no integer.
    virtual int32_t GetIntValue(int row, int column) const = 0;
    virtual int GetColumnType(int column) const = 0;
    // Null for a column that does not exist.
    virtual const char* GetColumnName(int column) const = 0;
};

} // namespace melcoralib::graphic
