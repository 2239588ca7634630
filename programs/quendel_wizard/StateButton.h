#pragma once

#include <QPushButton>

namespace wizard {

// A push button of the main window's left column that can be drawn pressed
// to show which page or mode is current. Clicking it does not change that
// look; the window sets it. It stays a plain push button to screen readers
// (a checkable button would be announced as a check box); the current one
// says so in its accessible description. User-interface thread only.
class StateButton : public QPushButton
{
    Q_OBJECT

public:
    explicit StateButton(const QString& text, QWidget* parent = nullptr);

    void SetPressed(bool pressed);
    bool Pressed() const { return m_pressed; }

private:
    bool m_pressed = false;
};

} // namespace wizard
