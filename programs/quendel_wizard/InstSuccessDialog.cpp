/*
 * Shows the success page and, when SetCardTarget marked a run on a memory card, adds a note that
 * the card may be removed.
 */
#include "quendel_wizard/InstSuccessDialog.h"

#include "quendel_wizard/LocalText.h"

namespace wizard {

InstSuccessDialog::InstSuccessDialog(AppContext& context, bool uninstall, QWidget* parent)
    : InstResultDialog(
        context, kTemplate, uninstall, "TAB_ISUCC_1", "TAB_UISUCC_1",
        QString::fromUtf8("Instalace byla úspěšně dokončena. Nyní můžete program Trevandor Car "
                          "Wizard zavřít a spustit Trevandor Car Navigation v navigaci."),
        QStyle::SP_MessageBoxInformation, parent)
{}

void InstSuccessDialog::OnInitDialog()
{
    // The base call settles the text first, so the card note is appended after it.
    InstResultDialog::OnInitDialog();
    if (m_card)
        SetControlText(kIdText, ControlText(kIdText) + "\n\n" + LocalText("CARD_SAFE_TO_REMOVE"));
}

} // namespace wizard
