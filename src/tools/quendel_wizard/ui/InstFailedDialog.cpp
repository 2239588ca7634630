/*
 * Builds the failure page from the shared result dialog, with its own template, text keys and
 * critical icon, and a Czech fallback message shown until the localized text replaces it.
 */
#include "tools/quendel_wizard/ui/InstFailedDialog.h"

namespace wizard {

InstFailedDialog::InstFailedDialog(AppContext& context, bool uninstall, QWidget* parent)
    : InstResultDialog(
        context, kTemplate, uninstall, "DLG_IFAIL_1", "DLG_UIFAIL_1",
        QString::fromUtf8("Instalace nebyla dokončena. Zkontrolujte připojení k internetu a k "
                          "paměťové kartě nebo navigaci, ověřte, že je k dispozici dost volného "
                          "místa, a zkuste to znovu."),
        QStyle::SP_MessageBoxCritical, parent)
{}

} // namespace wizard
