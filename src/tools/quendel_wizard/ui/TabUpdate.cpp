/*
 * Builds the update page on its template and stores both pointers as given, unchecked.
 */
#include "tools/quendel_wizard/ui/TabUpdate.h"

namespace wizard {

TabUpdate::TabUpdate(AppContext& context, QndWizardDlg* mainDialog, TabInstall* installPage, QWidget* parent)
    : TemplatePage(context, kTemplate, parent), m_mainDialog(mainDialog), m_installPage(installPage)
{}

} // namespace wizard
