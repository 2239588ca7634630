/*
 * Makes a QTreeWidget behave as a flat two-column report list. Only one row can be selected at a
 * time, and rows are addressed by their top-level index. The header cannot be clicked or moved.
 * ListClicked is emitted after every mouse release, so pages can read the selection again.
 */
#include "tools/quendel_wizard/ui/ReportList.h"

#include <QHeaderView>
#include <QMouseEvent>

namespace wizard {

ReportList::ReportList(QWidget* parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSortingEnabled(false);
    setAllColumnsShowFocus(true);
    header()->setSectionsClickable(false);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
}

void ReportList::SetColumns(const QString& first, int firstWidth, const QString& second, int secondWidth)
{
    setColumnCount(2);
    setHeaderLabels({first, second});
    setColumnWidth(0, firstWidth);
    setColumnWidth(1, secondWidth);
}

int ReportList::SelectionMark() const
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    // -1 means no row is selected; otherwise this is the top-level index of the first selected
    // row.
    return selected.isEmpty() ? -1 : indexOfTopLevelItem(selected.front());
}

void ReportList::RemoveRow(int row)
{
    // takeTopLevelItem returns null for an out-of-range row, and deleting null does nothing.
    delete takeTopLevelItem(row);
    clearSelection();
    // The current item is cleared as well, so no row stays marked and SelectionMark returns -1
    // until the next click.
    setCurrentItem(nullptr);
}

void ReportList::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeWidget::mouseReleaseEvent(event);
    // A release over empty space drops the selection, so ListClicked handlers see no row selected.
    if (!itemAt(event->position().toPoint()))
        clearSelection();
    Q_EMIT ListClicked();
}

} // namespace wizard
