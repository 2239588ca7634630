/*
 * Finds controls by template id and reads or writes their text according to the widget's type.
 * control goes through a QPointer, so a control its window has deleted reads as null.
 * SetControlText writes through SetWidgetText and then redoes the mnemonics of the whole window
 * when the control is a button or a buddy label. WidgetText strips the mark only from those same
 * two kinds.
 */
#include "quendel_wizard/ControlRegistry.h"

#include "quendel_wizard/LocalText.h"
#include "quendel_wizard/Mnemonics.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace wizard {

QWidget* ControlRegistry::control(int id) const
{
    const auto it = m_controls.find(id);
    // QPointer::data gives null once the widget is gone, just as an unregistered id does.
    return it == m_controls.end() ? nullptr : it->second.data();
}

void ControlRegistry::SetControlText(int id, const QString& text)
{
    QWidget* widget = control(id);
    // An unknown id gives null, so every qobject_cast fails: nothing is set and no mnemonics are
    // assigned.
    SetWidgetText(widget, text);
    // A new text may take the letter of another control, or want its own.
    if (qobject_cast<QAbstractButton*>(widget)
        || (qobject_cast<QLabel*>(widget) && static_cast<QLabel*>(widget)->buddy()))
        AssignMnemonics(widget->window());
}

QString ControlRegistry::ControlText(int id) const
{
    return WidgetText(control(id));
}

void ControlRegistry::SetLocalText(int id, std::string_view key)
{
    SetControlText(id, LocalText(key));
}

void SetWidgetText(QWidget* widget, const QString& text)
{
    if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
        group->setTitle(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->setText(text);
}

QString WidgetText(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->buddy() ? WithoutMnemonic(label->text()) : label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return WithoutMnemonic(button->text());
    if (const auto* group = qobject_cast<const QGroupBox*>(widget))
        return group->title();
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    // Any other widget type, or null, gives an empty string.
    return {};
}

} // namespace wizard
