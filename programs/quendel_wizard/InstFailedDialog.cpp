/*
 * Builds the failure page's text from the run's outcome: cancelled or failed, install or
 * uninstall, the failure reason and the packages changed before the run stopped.
 */
#include "quendel_wizard/InstFailedDialog.h"

#include "quendel_wizard/LocalText.h"

namespace wizard {

InstFailedDialog::InstFailedDialog(AppContext& context, bool uninstall, QWidget* parent)
    : InstResultDialog(
        context, kTemplate, uninstall, "DLG_IFAIL_1", "DLG_UIFAIL_1",
        QString::fromUtf8("Instalace nebyla dokončena. Zkontrolujte připojení k internetu a k "
                          "paměťové kartě nebo navigaci, ověřte, že je k dispozici dost volného "
                          "místa, a zkuste to znovu."),
        QStyle::SP_MessageBoxCritical, parent)
{}

void InstFailedDialog::SetOutcome(bool cancelled, const std::optional<QStringList>& changed,
                                  const QString& reason)
{
    const bool uninstall = Uninstall();
    QString text = cancelled ? LocalText(uninstall ? "DLG_UICANCEL_1" : "DLG_ICANCEL_1")
                             : LocalText(uninstall ? "DLG_UIFAIL_1" : "DLG_IFAIL_1");
    // A reason is added only to failures; a cancelled run shows the cancellation text alone.
    if (!cancelled && !reason.isEmpty())
        text += "\n\n" + reason;
    // No list adds nothing, while an empty one says that nothing was installed or removed; e.g.
    // {"Maps", "Voices"} appends "Maps, Voices" after the label.
    if (changed) {
        text += "\n\n";
        if (changed->isEmpty())
            text += LocalText(uninstall ? "DLG_RUN_NONE_REMOVED" : "DLG_RUN_NONE_INSTALLED");
        else
            text +=
                LocalText(uninstall ? "DLG_RUN_REMOVED" : "DLG_RUN_INSTALLED") + " " + changed->join(", ");
    }
    // Cancelled runs get the information symbol rather than the critical one.
    SetText(text, cancelled ? QStyle::SP_MessageBoxInformation : QStyle::SP_MessageBoxCritical);
}

} // namespace wizard
