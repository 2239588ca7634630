/*
 * Builds the layout every installer dialog shares, plus small helpers for it. MakeDialogFrame puts
 * a zero-margin vertical layout on the dialog holding the header band, a padded body and, when
 * asked for, a rule and a button row. The dialog then fills body and buttons itself.
 */
#include "quendel_wizard/DialogLayout.h"

#include "quendel_wizard/HeaderBand.h"

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace wizard {

DialogFrame MakeDialogFrame(QDialog& dialog, bool buttonRow)
{
    auto* outer = new QVBoxLayout(&dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new HeaderBand(&dialog);
    outer->addWidget(header);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(20, 16, 20, 16);
    body->setSpacing(10);
    // Stretch 1 gives the body all the extra height, so the rule and buttons stay at the bottom.
    outer->addLayout(body, 1);
    if (!buttonRow)
        return {header, body, nullptr};

    auto* rule = new QFrame(&dialog);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    outer->addWidget(rule);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 10, 20, 12);
    // The stretch goes in first, so buttons added later by AddButtons sit at the right end.
    buttons->addStretch(1);
    outer->addLayout(buttons);
    return {header, body, buttons};
}

void AddButtons(QHBoxLayout* row, std::initializer_list<QWidget*> buttons)
{
    for (QWidget* button : buttons)
        row->addWidget(button);
}

QLabel* MakeTextLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Plain text, so a '<' in a text is never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

int RadioTextIndent(const QWidget* widget)
{
    const QStyle* style = widget->style();
    return style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, widget)
           + style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, widget);
}

} // namespace wizard
