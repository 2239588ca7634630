/*
 * Close handling for wizard steps, using the shared Context for the main window and the message
 * service.
 */
#include "quendel_wizard/WizardStepDialog.h"

#include "quendel_wizard/LocalText.h"

namespace wizard {

void WizardStepDialog::OnClose()
{
    if (QWidget* main = Context().mainWindow; main && main->isVisible()) {
        EndDialog(kResultCancel);
        return;
    }
    const MessageRequest question =
        LocalMessage("MB_CAP_QND", "MB_TEXT_Q_INSTEND", MessageIcon::Question, MessageButtons::YesNo);
    // Any answer but Yes keeps the step open.
    if (Context().ui.ShowMessage(question) == kResultYes)
        EndDialog(kResultCancel);
}

} // namespace wizard
