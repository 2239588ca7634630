#pragma once

#include <QString>
#include <initializer_list>

class QBoxLayout;
class QDialog;
class QFrame;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace wizard {

class HeaderBand;

// The common frame of the installer's dialogs: the header band on top, a
// body with the dialog's controls, and a row of buttons under a rule (none
// for a dialog without buttons to show).
struct DialogFrame
{
    HeaderBand* header;
    QVBoxLayout* body;
    QHBoxLayout* buttons; // null without the row
};
DialogFrame MakeDialogFrame(QDialog& dialog, bool buttonRow = true);

// Adds `buttons` to the right end of a button row.
void AddButtons(QHBoxLayout* row, std::initializer_list<QWidget*> buttons);

// A label for running text: wraps, and reads as plain text.
QLabel* MakeTextLabel(const QString& text, QWidget* parent);

// The space between a radio button's indicator and its text, so that text
// placed beside or under a radio button lines up with the button's own text.
int RadioTextIndent(const QWidget* widget);

} // namespace wizard
