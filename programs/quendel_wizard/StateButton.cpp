#include "quendel_wizard/StateButton.h"

#include "quendel_wizard/LocalText.h"

#include <QStyle>

namespace wizard {

StateButton::StateButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    // Enter presses it when it has the focus, as Space does.
    setAutoDefault(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The pressed look is the current page or mode, so it has to stand out
    // more than a style's own pressed button does.
    setStyleSheet(
        "QPushButton { text-align: left; padding: 10px 14px; border: 1px solid #b4c2d3;"
        " border-radius: 4px; background: #f8fafc; color: #1c2733; }"
        "QPushButton:hover { background: #e6eef7; }"
        "QPushButton[current=\"true\"] { background: #2f74b5; border-color: #123a6b; color: white; }"
        "QPushButton:disabled { background: #eef0f2; border-color: #d0d5db; color: #98a2ad; }");
}

void StateButton::SetPressed(bool pressed)
{
    if (pressed == m_pressed)
        return;
    m_pressed = pressed;
    setProperty("current", pressed);
    setAccessibleDescription(pressed ? LocalText("DLG_QND_CURRENT") : QString());
    // A style sheet reads a property only when it polishes the widget.
    style()->unpolish(this);
    style()->polish(this);
    update();
}

} // namespace wizard
