#include "quendel_wizard/Mnemonics.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSet>
#include <QVariant>
#include <QWidget>
#include <map>
#include <vector>

namespace wizard {
namespace {

bool IsScope(const QWidget* widget)
{
    return widget->property(kMnemonicScopeProperty).toBool();
}

// The controls that take a mnemonic: buttons with a text, and labels that
// stand for a buddy.
bool TakesMnemonic(const QWidget* widget)
{
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return !WithoutMnemonic(button->text()).trimmed().isEmpty();
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->buddy() && !WithoutMnemonic(label->text()).trimmed().isEmpty();
    return false;
}

QString TextOf(const QWidget* widget)
{
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    return static_cast<const QLabel*>(widget)->text();
}

void SetTextOf(QWidget* widget, const QString& text)
{
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        if (button->text() != text)
            button->setText(text);
    } else if (auto* label = static_cast<QLabel*>(widget); label->text() != text) {
        label->setText(text);
    }
}

// The innermost scope below `window` that holds `widget`; the window itself
// when there is none.
QWidget* ScopeOf(QWidget* widget, QWidget* window)
{
    for (QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget())
        if (IsScope(up))
            return up;
    return window;
}

// The position in `text` (free of marks) of the letter to mark, or -1: the
// first unused Latin letter or digit that begins a word, then any unused
// Latin letter or digit, then any unused letter.
qsizetype ChooseLetter(const QString& text, const QSet<QChar>& used)
{
    const auto free = [&](qsizetype i) { return !used.contains(text[i].toLower()); };
    const auto latin = [&](qsizetype i) {
        const QChar c = text[i];
        return c.unicode() < 128 && c.isLetterOrNumber();
    };
    const auto wordStart = [&](qsizetype i) { return i == 0 || !text[i - 1].isLetterOrNumber(); };
    for (qsizetype i = 0; i < text.size(); ++i)
        if (latin(i) && wordStart(i) && free(i))
            return i;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (latin(i) && free(i))
            return i;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i].isLetter() && free(i))
            return i;
    return -1;
}

QString WithMark(const QString& plain, qsizetype position)
{
    QString marked;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        if (i == position)
            marked += '&';
        marked += plain[i];
        if (plain[i] == '&')
            marked += '&';
    }
    return marked;
}

void AssignIn(const std::vector<QWidget*>& controls, QSet<QChar>& used)
{
    for (QWidget* control : controls) {
        const QString plain = WithoutMnemonic(TextOf(control));
        const qsizetype position = ChooseLetter(plain, used);
        if (position >= 0)
            used.insert(plain[position].toLower());
        SetTextOf(control, WithMark(plain, position));
    }
}

} // namespace

QString WithoutMnemonic(const QString& text)
{
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        plain += text[i];
    }
    return plain;
}

void AssignMnemonics(QWidget* window)
{
    if (!window)
        return;
    // In the order the controls were made, which is their order on screen.
    std::vector<QWidget*> outer;
    std::map<QWidget*, std::vector<QWidget*>> scoped;
    std::vector<QWidget*> scopes;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!TakesMnemonic(widget))
            continue;
        QWidget* scope = ScopeOf(widget, window);
        if (scope == window) {
            outer.push_back(widget);
            continue;
        }
        if (!scoped.count(scope))
            scopes.push_back(scope);
        scoped[scope].push_back(widget);
    }
    QSet<QChar> used;
    AssignIn(outer, used);
    for (QWidget* scope : scopes) {
        QSet<QChar> inScope = used;
        AssignIn(scoped[scope], inScope);
    }
}

} // namespace wizard
