#pragma once

#include "quendel_wizard/TemplatePage.h"

class QLabel;

namespace wizard {

class InstallGrid;
class QndWizardDlg;
class TabInstall;

// The update page, page 1 of the main window, which no button selects. Its
// look-up lists nothing: it empties the grid and shows a status text. Its
// update button checks the space the (empty) selection needs, looks up
// again and hands over to the install page in install mode.
// User-interface thread only.
class TabUpdate : public TemplatePage
{
    Q_OBJECT

public:
    static constexpr int kTemplate = 138;
    static constexpr int kIdGridFrame = 1045;
    static constexpr int kIdGrid = 4098;
    static constexpr int kIdLookUp = 1070;
    static constexpr int kIdUpdate = 1071;
    static constexpr int kIdSize = 1136;

    TabUpdate(AppContext& context, QndWizardDlg* mainDialog, TabInstall* installPage,
              QWidget* parent = nullptr);

    InstallGrid* Grid() const { return m_grid; }
    // The unnumbered status line at the bottom.
    QLabel* StatusLabel() const { return m_status; }

    void OnLookUp();
    void OnUpdate();

private:
    QndWizardDlg* m_mainDialog;
    TabInstall* m_installPage;
    InstallGrid* m_grid;
    QLabel* m_status;
};

} // namespace wizard
