/*
 * Widens push buttons beyond what the proxied style computes, and installs that style for the
 * whole application.
 */
#include "quendel_wizard/WizardStyle.h"

#include <QApplication>
#include <QStyleOptionButton>
#include <algorithm>

namespace wizard {

QSize WizardStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                                    const QWidget* widget) const
{
    QSize size = QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (type != CT_PushButton || !button)
        return size;
    // Example: text 80 px wide needs 104 px, and a 16 px icon adds 20 more, for 124 px.
    int needed = button->fontMetrics.size(Qt::TextShowMnemonic, button->text).width() + 2 * kTextClearance;
    if (!button->icon.isNull())
        needed += button->iconSize.width() + 4;
    // Only widens: a larger base size is kept.
    size.setWidth(std::max(size.width(), needed));
    return size;
}

void ApplyWizardStyle()
{
    // The check keeps repeated calls from creating another style object.
    if (!qobject_cast<WizardStyle*>(QApplication::style()))
        QApplication::setStyle(new WizardStyle);
}

} // namespace wizard
