#pragma once

#include <QTreeWidget>

namespace wizard {

// A list view in report form, as the favourites and tracks pages use it: a
// flat list of rows with columns, one row selected at a time, the whole row
// highlighted. A click on the empty part of the list clears the selection.
// Header clicks do nothing. User-interface thread only.
class ReportList : public QTreeWidget
{
    Q_OBJECT

public:
    explicit ReportList(QWidget* parent = nullptr);

    // Sets the header texts and the widths of the two columns; the list is
    // never narrower than its columns.
    void SetColumns(const QString& first, int firstWidth, const QString& second, int secondWidth);
    // Rows at least this high, as rows that leave room for an icon.
    void SetMinimumRowHeight(int height);

    // The row of the selected item, -1 without one.
    int SelectionMark() const;
    bool HasSelectedItem() const { return SelectionMark() >= 0; }
    // Deletes a row; no row is selected afterwards, as in a list view, where
    // the selection does not pass to a neighbour.
    void RemoveRow(int row);

Q_SIGNALS:
    // A left click into the list, after the selection has followed it.
    void ListClicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace wizard
