/*
 * Builds the list-page layout on the given page and returns pointers to its parts, which the page
 * owns as their Qt parent; the frame itself is a plain struct that is copied by value. Buttons
 * stack from the top of the right column, and the status row and the progress bar start hidden.
 */
#include "quendel_wizard/ListPageLayout.h"

#include "quendel_wizard/ElidedLabel.h"
#include "quendel_wizard/LocalText.h"
#include "quendel_wizard/ReportList.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace wizard {

ListPageFrame MakeListPageFrame(QWidget& page)
{
    auto* outer = new QVBoxLayout(&page);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    outer->addLayout(top, 1);
    auto* list = new ReportList(&page);
    top->addWidget(list, 1);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    buttons->addStretch(1);
    top->addLayout(buttons);

    auto* statusRow = new QHBoxLayout;
    // Empty until a copy shows them: no placeholder for screen readers to find.
    auto* status = new ElidedLabel(QString(), &page);
    statusRow->addWidget(status, 1);
    auto* counter = new QLabel(QString(), &page);
    counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusRow->addWidget(counter);
    outer->addLayout(statusRow);
    auto* progress = new QProgressBar(&page);
    // The range is 0 to 100, so callers pass percentages.
    progress->setRange(0, 100);
    progress->setTextVisible(false);
    progress->setAccessibleName(LocalText("DLG_PROGRESS_COPY"));
    outer->addWidget(progress);

    const ListPageFrame frame{list, buttons, status, counter, progress};
    frame.ShowStatus(false);
    return frame;
}

QPushButton* ListPageFrame::AddButton(const QString& text) const
{
    auto* button = new QPushButton(text, list->parentWidget());
    // Enter presses the focused button, as Space does.
    button->setAutoDefault(true);
    // count() - 1 is the trailing stretch's slot, so each new button goes after the earlier ones
    // and above the stretch.
    buttons->insertWidget(buttons->count() - 1, button);
    return button;
}

void ListPageFrame::ShowStatus(bool shown) const
{
    status->setVisible(shown);
    counter->setVisible(shown);
    progress->setVisible(shown);
}

} // namespace wizard
