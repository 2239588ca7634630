#pragma once

#include "quendel_wizard/TemplateDialog.h"

namespace wizard {

// A step of the install wizard. Closing its window ends the wizard with
// Cancel: at once while the main window shows (the user can go on there),
// otherwise only when the user confirms quitting the installation.
class WizardStepDialog : public TemplateDialog
{
    Q_OBJECT

public:
    using TemplateDialog::TemplateDialog;

protected:
    void OnClose() override;
};

} // namespace wizard
