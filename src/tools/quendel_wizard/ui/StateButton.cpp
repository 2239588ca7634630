/*
 * A checkable push button whose pressed look is set from code. Focus never makes it the default
 * button.
 */
#include "tools/quendel_wizard/ui/StateButton.h"

namespace wizard {

StateButton::StateButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setCheckable(true);
    setAutoDefault(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StateButton::SetPressed(bool pressed)
{
    setChecked(pressed);
    update();
}

} // namespace wizard
