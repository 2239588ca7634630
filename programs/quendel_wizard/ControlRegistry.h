#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>
#include <string_view>

namespace wizard {

// The controls of a window built from a dialog template, by their template
// ids, so that code and tests reach a control as `control(1047)`. The
// controls are the window's children; the registry only finds them.
// User-interface thread only.
class ControlRegistry
{
public:
    virtual ~ControlRegistry() = default;

    // Null for an id the template does not have (or of another type).
    QWidget* control(int id) const;
    template <class T> T* control(int id) const { return qobject_cast<T*>(control(id)); }

    // The text a label, button, group box or edit shows; a button's or a
    // buddy label's without its mnemonic mark, which is chosen for it.
    void SetControlText(int id, const QString& text);
    QString ControlText(int id) const;
    // The text of `key` in the selected language.
    void SetLocalText(int id, std::string_view key);

protected:
    template <class T> T* Register(int id, T* widget)
    {
        m_controls[id] = widget;
        return widget;
    }

private:
    std::map<int, QPointer<QWidget>> m_controls;
};

// The text shown by a label, button, group box or edit, without a button's
// or buddy label's mnemonic mark; other widgets show none.
void SetWidgetText(QWidget* widget, const QString& text);
QString WidgetText(const QWidget* widget);

} // namespace wizard
