#pragma once

#include <QPushButton>

namespace wizard {

// A push button of the main window's left column that can be drawn pressed
// to show which mode is current. Clicking it does not change that look; the
// window sets it. User-interface thread only.
class StateButton : public QPushButton
{
    Q_OBJECT

public:
    explicit StateButton(const QString& text, QWidget* parent = nullptr);

    void SetPressed(bool pressed);
    bool Pressed() const { return isChecked(); }

protected:
    void nextCheckState() override {}
};

} // namespace wizard
