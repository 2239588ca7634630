#pragma once

#include "tools/quendel_wizard/ui/TemplatePage.h"

namespace wizard {

class QndWizardDlg;
class TabInstall;

// The update page, page 1 of the main window, which no button selects. It
// hands over to the install page, so it knows the main window and that page.
// Its controls join in a later step.
class TabUpdate : public TemplatePage
{
    Q_OBJECT

public:
    static constexpr int kTemplate = 138;

    TabUpdate(AppContext& context, QndWizardDlg* mainDialog, TabInstall* installPage,
              QWidget* parent = nullptr);

private:
    QndWizardDlg* m_mainDialog;
    TabInstall* m_installPage;
};

} // namespace wizard
