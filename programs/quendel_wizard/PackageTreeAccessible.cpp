/*
 * Gives an InstallGrid an accessible tree whose children are made on demand: the header's cells
 * first, then each shown row's cells, all addressed by one flat index. Rows() walks the view's
 * shown rows once and caches them, with a map from each row's internal id to its place. child()
 * builds a HeaderCell or RowCell for an index and registers it with Qt's cache, keeping only its
 * id. Expanding, collapsing, a reset, a layout change, or rows inserted or removed drop both
 * caches through _Forget, since every index after the change may name another cell.
 */
#include "quendel_wizard/PackageTreeAccessible.h"

#include "quendel_wizard/InstallGrid.h"

#include <QHeaderView>
#include <QWindow>

namespace wizard {
namespace {

// What every cell answers alike: no children, no object of its own.
class CellBase : public QAccessibleInterface
{
public:
    explicit CellBase(InstallGrid* grid) : m_grid(grid) {}

    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        // No window when the grid is gone or its top-level window has no native window yet.
        return m_grid && m_grid->window() ? m_grid->window()->windowHandle() : nullptr;
    }
    // The grid's own interface, so every cell reports the tree as its parent.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_grid); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

protected:
    // Guarded pointer: once the grid is deleted it reads null, and every cell turns invalid
    // instead of touching freed memory.
    QPointer<InstallGrid> m_grid;
};

// A column's heading.
class HeaderCell : public CellBase
{
public:
    HeaderCell(InstallGrid* grid, int column) : CellBase(grid), m_column(column) {}

    bool isValid() const override { return m_grid && m_grid->model(); }
    QString text(QAccessible::Text type) const override
    {
        if (!isValid() || type != QAccessible::Name)
            return {};
        return m_grid->model()->headerData(m_column, Qt::Horizontal).toString();
    }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QHeaderView* header = m_grid->header();
        // The section's place within the header's viewport is shifted by the header's global
        // origin, so a scrolled header moves the cell with it; the height is the whole header's.
        const QPoint origin = header->mapToGlobal(QPoint(0, 0));
        return {origin.x() + header->sectionViewportPosition(m_column), origin.y(),
                header->sectionSize(m_column), header->height()};
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        // A hidden header makes its cells invisible, while they still count as children.
        state.invisible = !isValid() || m_grid->header()->isHidden();
        return state;
    }

private:
    int m_column;
};

// A cell of a row: the first a check box with the row's name and state,
// the second the size.
class RowCell : public CellBase, public QAccessibleActionInterface
{
public:
    RowCell(InstallGrid* grid, const QModelIndex& index) : CellBase(grid), m_index(index) {}

    // Valid while the grid lives and the persistent index still points at a row; a removed row
    // makes it invalid.
    bool isValid() const override { return m_grid && m_index.isValid(); }
    QString text(QAccessible::Text type) const override
    {
        if (!isValid())
            return {};
        if (type == QAccessible::Name)
            return m_index.data(Qt::DisplayRole).toString();
        if (type == QAccessible::Description && m_index.column() == 0)
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        // visualRect is in viewport coordinates, so it is moved by the viewport's global origin to
        // give screen coordinates.
        const QRect shown = m_grid->visualRect(m_index);
        return shown.translated(m_grid->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::Role role() const override
    {
        return m_index.column() == 0 ? QAccessible::CheckBox : QAccessible::Cell;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invisible = true;
            return state;
        }
        state.disabled = !m_grid->isEnabled();
        const QRect shown = m_grid->visualRect(m_index);
        // Offscreen when the view gives the cell no rectangle, or when the rectangle lies wholly
        // outside the visible viewport, as for a row scrolled away.
        state.offscreen = shown.isEmpty() || !m_grid->viewport()->rect().intersects(shown);
        const Qt::ItemFlags flags = m_index.flags();
        // Only selectable rows can take focus, so a group row, which the model does not make
        // selectable, takes neither.
        state.selectable = state.focusable = (flags & Qt::ItemIsSelectable) != 0;
        state.selected = m_grid->selectionModel()->isSelected(m_index);
        state.focused = m_grid->hasFocus() && m_grid->currentIndex() == m_index;
        // The size cell ends here; check, read-only and expand states belong to the first column
        // only.
        if (m_index.column() != 0)
            return state;
        // Packages give only Checked or Unchecked; groups can also give PartiallyChecked, which
        // becomes checkStateMixed.
        const auto check = static_cast<Qt::CheckState>(m_index.data(Qt::CheckStateRole).toInt());
        state.checkable = true;
        state.checked = check == Qt::Checked;
        state.checkStateMixed = check == Qt::PartiallyChecked;
        // A locked package keeps its tick.
        state.readOnly = !(flags & Qt::ItemIsUserCheckable);
        state.expandable = m_grid->model()->hasChildren(m_index);
        state.expanded = state.expandable && m_grid->isExpanded(m_index);
        // collapsed is set only for rows with children, so a package row reports neither expanded
        // nor collapsed.
        state.collapsed = state.expandable && !state.expanded;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Only the check-box cell offers actions; the size cell answers no interface of its own.
        return type == QAccessible::ActionInterface && m_index.column() == 0
                   ? static_cast<QAccessibleActionInterface*>(this)
                   : nullptr;
    }

    QStringList actionNames() const override
    {
        // The toggle is listed only for rows the user may tick, so a locked package or an invalid
        // cell offers no action.
        return isValid() && (m_index.flags() & Qt::ItemIsUserCheckable) ? QStringList{toggleAction()}
                                                                        : QStringList();
    }
    void doAction(const QString& name) override
    {
        // Checking the list as well as the name keeps doAction from acting on locked rows or
        // invalid cells.
        if (name != toggleAction() || !actionNames().contains(name))
            return;
        // As a click on the box does.
        const bool ticked = m_index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // A ticked box is asked to become Unchecked and anything else Checked, so a part-ticked
        // group asks for Checked; the model's setData then decides what that does to the packages
        // below.
        m_grid->model()->setData(m_index, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        return name == toggleAction() ? QStringList{QStringLiteral("Space")} : QStringList();
    }

private:
    QPersistentModelIndex m_index;
};

// Answers only for InstallGrid objects; nullptr leaves every other object to Qt's other factories.
QAccessibleInterface* Factory(const QString&, QObject* object)
{
    if (auto* grid = qobject_cast<InstallGrid*>(object))
        return new PackageTreeAccessible(grid);
    return nullptr;
}

} // namespace

PackageTreeAccessible::PackageTreeAccessible(InstallGrid* grid) : QAccessibleWidget(grid, QAccessible::Tree)
{
    // Any change of the rows shown moves the children's places.
    const auto forget = [this] { _Forget(); };
    // The connections are kept so the destructor can cut them. dataChanged does not forget the
    // cells, since changed data moves no rows; it only reports check-state changes.
    m_connections = {
        QObject::connect(grid, &QTreeView::expanded, forget),
        QObject::connect(grid, &QTreeView::collapsed, forget),
        QObject::connect(grid->model(), &QAbstractItemModel::modelReset, forget),
        QObject::connect(grid->model(), &QAbstractItemModel::layoutChanged, forget),
        QObject::connect(grid->model(), &QAbstractItemModel::rowsInserted, forget),
        QObject::connect(grid->model(), &QAbstractItemModel::rowsRemoved, forget),
        QObject::connect(grid->model(), &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                             OnDataChanged(topLeft, bottomRight);
                         }),
    };
}

PackageTreeAccessible::~PackageTreeAccessible()
{
    // Disconnecting first keeps the lambdas, which capture this, from running on a destroyed
    // object; _Forget then drops the cells from Qt's cache.
    for (const QMetaObject::Connection& connection : m_connections)
        QObject::disconnect(connection);
    _Forget();
}

void PackageTreeAccessible::Install()
{
    // The function-local static runs the factory installation once, however often Install is
    // called.
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

InstallGrid* PackageTreeAccessible::Grid() const
{
    return static_cast<InstallGrid*>(widget());
}

int PackageTreeAccessible::Columns() const
{
    return Grid()->model()->columnCount();
}

const std::vector<QPersistentModelIndex>& PackageTreeAccessible::Rows() const
{
    // Rebuilt only after _Forget. The walk starts at the first top-level row and follows
    // indexBelow, which visits shown rows depth-first, skips the children of collapsed rows and
    // gives an invalid index after the last. An empty model gives no rows.
    if (!m_rowsKnown) {
        m_rows.clear();
        m_rowOf.clear();
        for (QModelIndex row = Grid()->model()->index(0, 0); row.isValid(); row = Grid()->indexBelow(row)) {
            // Keyed by the first cell's internal id, so ChildOf finds a row without walking the
            // list.
            m_rowOf[row.internalId()] = m_rows.size();
            m_rows.emplace_back(row);
        }
        m_rowsKnown = true;
    }
    return m_rows;
}

void PackageTreeAccessible::_Forget()
{
    m_rowsKnown = false;
    m_rows.clear();
    m_rowOf.clear();
    // Each registered cell is deleted through Qt's cache, which owns it.
    for (const auto& [index, id] : m_cells)
        QAccessible::deleteAccessibleInterface(id);
    m_cells.clear();
}

int PackageTreeAccessible::childCount() const
{
    // One row of header cells plus one per shown row, each as wide as the column count: 3 shown
    // rows and 2 columns give 8 children, of which 0 and 1 are the headers.
    return static_cast<int>(Rows().size() + 1) * Columns();
}

QAccessibleInterface* PackageTreeAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    // A cell already made is handed out again from Qt's cache, so the same index gives the same
    // interface until the rows change.
    if (const auto kept = m_cells.find(index); kept != m_cells.end())
        return QAccessible::accessibleInterface(kept->second);
    const int columns = Columns();
    QAccessibleInterface* cell = nullptr;
    // Indices below the column count are header cells; the rest split into row and column. With 2
    // columns, index 5 is shown row 5 / 2 − 1 = 1 and column 5 % 2 = 1, its size cell.
    if (index < columns) {
        cell = new HeaderCell(Grid(), index);
    } else {
        const QModelIndex row = Rows()[static_cast<size_t>(index / columns - 1)];
        cell = new RowCell(Grid(), row.siblingAtColumn(index % columns));
    }
    // Registering gives Qt ownership of the cell; only its id is kept here.
    m_cells[index] = QAccessible::registerAccessibleInterface(cell);
    return cell;
}

int PackageTreeAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    // Only cells made by child() are found; any other interface gives -1.
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
    for (const auto& [index, kept] : m_cells)
        if (kept == id)
            return index;
    return -1;
}

int PackageTreeAccessible::ChildOf(const QModelIndex& index) const
{
    if (!index.isValid())
        return -1;
    // The package model names each row by its own internal id.
    Rows();
    // The row's first cell is looked up by internal id and then compared with the stored index, so
    // an id that does not name the very row shown there gives -1.
    const auto found = m_rowOf.find(index.siblingAtColumn(0).internalId());
    if (found == m_rowOf.end() || m_rows[found->second] != index.siblingAtColumn(0))
        return -1;
    // The inverse of child(): shown row 1, column 1, with 2 columns gives (1 + 1) × 2 + 1 = 5.
    return static_cast<int>(found->second + 1) * Columns() + index.column();
}

QAccessibleInterface* PackageTreeAccessible::childAt(int x, int y) const
{
    // Screen coordinates are mapped into the viewport because indexAt works there; a point on no
    // row gives an invalid index and so no child.
    const QPoint point = Grid()->viewport()->mapFromGlobal(QPoint(x, y));
    const int index = ChildOf(Grid()->indexAt(point));
    return index < 0 ? nullptr : child(index);
}

QAccessibleInterface* PackageTreeAccessible::focusChild() const
{
    if (!Grid()->hasFocus())
        return nullptr;
    // The current index's cell is made if no screen reader has asked for it yet.
    const int index = ChildOf(Grid()->currentIndex());
    return index < 0 ? nullptr : child(index);
}

void PackageTreeAccessible::OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    // Nothing is sent while no assistive tool listens, nor for an invalid change.
    if (!QAccessible::isActive() || !topLeft.isValid())
        return;
    // The boxes of the rows that changed tell screen readers so.
    QAccessible::State changed;
    // Both check flags are marked as changed, since one click can move a group among unticked,
    // part-ticked and ticked.
    changed.checked = true;
    changed.checkStateMixed = true;
    // The changed rows share topLeft's parent, so each is reached as a sibling of topLeft, through
    // its check-box cell only.
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const int index = ChildOf(topLeft.siblingAtRow(row).siblingAtColumn(0));
        // Only cells a screen reader has already asked for are told; no cell is made just for the
        // event.
        if (index < 0 || !m_cells.count(index))
            continue;
        QAccessibleStateChangeEvent event(child(index), changed);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace wizard
