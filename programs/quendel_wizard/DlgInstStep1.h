#pragma once

#include "quendel_wizard/WizardStepDialog.h"

#include <cstdint>

class QLabel;

namespace wizard {

// The wizard's first step: install onto a memory card or onto a connected
// device. Next runs the second step for the kind chosen; Back (shown only
// when the caller needs a size) ends with kResultBack.
class DlgInstStep1 : public WizardStepDialog
{
    Q_OBJECT

public:
    static constexpr int kTemplate = 9;
    static constexpr int kIdCard = 1049;           // radio
    static constexpr int kIdCardText = 1179;       // its text
    static constexpr int kIdDevice = 1048;         // radio
    static constexpr int kIdDeviceRequires = 1177; // why the device choice is off
    static constexpr int kIdHeading = 1153;
    static constexpr int kIdBack = 1057;
    static constexpr int kIdNext = 1005;

    // `requiredSize`: bytes the caller still needs on the target; 0 for none.
    DlgInstStep1(AppContext& context, uint64_t requiredSize, QWidget* parent = nullptr);

    // The template's unnumbered text over the choices.
    QLabel* ActionText() const { return m_actionText; }

protected:
    void OnInitDialog() override;
    void OnFirstShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnNext();

    uint64_t m_requiredSize;
    QLabel* m_actionText;
};

} // namespace wizard
