#pragma once

#include <QAccessibleWidget>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPointer>
#include <map>
#include <unordered_map>
#include <vector>

namespace wizard {

class InstallGrid;

// The package tree as screen readers meet it (AT-SPI on Linux). Qt's own
// tree reports its rows as table cells, whose check boxes reach AT-SPI only
// when ticked: a row that is not ticked cannot be told from one without a
// box. Here every row's first cell is a check box (ticked, part-ticked for
// a group with some ticked below it, read-only for a locked package) named
// after the package or group, with what its image means (installed,
// downloaded, required, update) as its description and a toggle action;
// the second cell is the size. The children are laid out as Qt lays out a
// tree's (the header's cells, then each shown row's cells in the order the
// view shows them), so that the view's own focus events name the right
// child. Cells are made when asked for and kept until the rows change.
//
// Threads: the user-interface thread only.
class PackageTreeAccessible : public QAccessibleWidget
{
public:
    explicit PackageTreeAccessible(InstallGrid* grid);
    ~PackageTreeAccessible() override;

    // Makes the installer's package trees use this interface (once).
    static void Install();

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // The child index of a row's cell, -1 when the row is not shown.
    int ChildOf(const QModelIndex& index) const;

private:
    InstallGrid* Grid() const;
    int Columns() const;
    // The rows the view shows, in its order; made again after a change.
    const std::vector<QPersistentModelIndex>& Rows() const;
    void _Forget();
    void OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);

    mutable std::vector<QPersistentModelIndex> m_rows;
    mutable std::unordered_map<quintptr, size_t> m_rowOf; // a row's first cell → its place in m_rows
    mutable bool m_rowsKnown = false;
    // Cells by child index, registered with Qt's cache (which owns them).
    mutable std::map<int, QAccessible::Id> m_cells;
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace wizard
