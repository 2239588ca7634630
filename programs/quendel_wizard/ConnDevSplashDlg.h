#pragma once

#include "quendel_wizard/TemplateDialog.h"

namespace wizard {

// Shown, without a modal run, while the wizard connects to the device and
// asks it for its storages.
class ConnDevSplashDlg : public TemplateDialog
{
    Q_OBJECT

public:
    static constexpr int kTemplate = 144;
    static constexpr int kIdText = 1106;
    static constexpr int kIdCancel = 1052; // hidden: connecting cannot be cancelled

    explicit ConnDevSplashDlg(AppContext& context, QWidget* parent = nullptr);

    // Initialises the texts, shows the splash in the middle of the desktop
    // above the other windows and paints it at once, since the work that
    // follows keeps the event loop from running.
    void ShowModeless();

protected:
    void OnInitDialog() override;
};

} // namespace wizard
