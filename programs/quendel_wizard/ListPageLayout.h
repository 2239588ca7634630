#pragma once

#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace wizard {

class ElidedLabel;
class ReportList;

// The layout of the favourites and tracks pages: the list on the left, a
// column of buttons on its right, and under them a status line with an item
// counter and a progress bar, which show only while the page copies.
// User-interface thread only.
struct ListPageFrame
{
    ReportList* list;
    QVBoxLayout* buttons;
    ElidedLabel* status;
    QLabel* counter;
    QProgressBar* progress;

    // Adds a button under those already in the column.
    QPushButton* AddButton(const QString& text) const;
    void ShowStatus(bool shown) const;
};
ListPageFrame MakeListPageFrame(QWidget& page);

} // namespace wizard
