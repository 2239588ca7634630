/*
 * Sets up a QTreeWidget as a flat report list with one selected row at a time and a fixed,
 * unclickable header, and reads or removes rows by their top-level index. A private delegate
 * raises every row's size hint to a minimum height. Mouse releases clear the selection on empty
 * space and then emit ListClicked.
 */
#include "quendel_wizard/ReportList.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>

namespace wizard {
namespace {

// Keeps the style's height when it is larger; since the list uses uniform row heights, every row
// shares the resulting height.
class MinimumHeightDelegate : public QStyledItemDelegate
{
public:
    MinimumHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), m_height(height) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), m_height));
        return size;
    }

private:
    int m_height;
};

} // namespace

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
    // Room for a vertical scroll bar too, so that a long list scrolls one way only.
    setMinimumWidth(firstWidth + secondWidth + 2 * frameWidth()
                    + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
}

void ReportList::SetMinimumRowHeight(int height)
{
    // The delegate is parented to the list, so it is destroyed with it.
    setItemDelegate(new MinimumHeightDelegate(height, this));
}

int ReportList::SelectionMark() const
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    // All items are top-level, so the index of the first selected item is its row.
    return selected.isEmpty() ? -1 : indexOfTopLevelItem(selected.front());
}

void ReportList::RemoveRow(int row)
{
    // An out-of-range row gives a null item, and deleting null does nothing.
    delete takeTopLevelItem(row);
    clearSelection();
    setCurrentItem(nullptr);
}

void ReportList::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class runs first, so the selection already follows the click when the signal goes
    // out.
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // A release over no item clears whatever the press selected or left selected.
    if (!itemAt(event->position().toPoint()))
        clearSelection();
    Q_EMIT ListClicked();
}

} // namespace wizard
