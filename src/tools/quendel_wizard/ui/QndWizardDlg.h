#pragma once

#include "tools/quendel_wizard/ui/TemplateDialog.h"

#include <string>
#include <vector>

namespace wizard {

class PageHost;
class StateButton;
class TabFav;
class TabInstall;
class TabTracks;
class TabUpdate;

// The main window. Its initialisation reads the command line (full or
// only-install mode, language), runs the install wizard and creates the four
// pages; the buttons on its left switch the install page between install and
// uninstall mode. It is the context's main window while it lives.
// User-interface thread only.
class QndWizardDlg : public TemplateDialog
{
    Q_OBJECT

public:
    static constexpr int kTemplate = 102;
    static constexpr int kIdInstall = 1000;
    static constexpr int kIdUninstall = 1123;
    static constexpr int kIdFavourites = 1124;
    static constexpr int kIdTracks = 1126;
    static constexpr int kIdPageArea = 1023;
    static constexpr int kIdVersion = 1135;

    // Page indices, in the order the pages are created.
    static constexpr int kPageInstall = 0;
    static constexpr int kPageUpdate = 1;
    static constexpr int kPageFavourites = 2;
    static constexpr int kPageTracks = 3;

    explicit QndWizardDlg(AppContext& context, QWidget* parent = nullptr);
    ~QndWizardDlg() override;

    // Hides every page and shows page `index`; for the install page the
    // Install or Uninstall button shows pressed after its mode.
    void ShowPage(int index);

    PageHost* Pages() const { return m_pages; }
    // Null until the initialisation has created the pages.
    TabInstall* InstallPage() const { return m_tabInstall; }
    const std::vector<std::u16string>& Arguments() const { return m_arguments; }

protected:
    void OnInitDialog() override;
    // Asks whether to quit the installation; Yes ends with Cancel.
    void OnClose() override;

private:
    StateButton* Button(int id) const;
    void OnModeButton(bool uninstall);
    void _CreatePages();
    void _CheckInstallation();

    PageHost* m_pages;
    std::vector<std::u16string> m_arguments;
    TabInstall* m_tabInstall = nullptr;
    TabUpdate* m_tabUpdate = nullptr;
    TabFav* m_tabFav = nullptr;
    TabTracks* m_tabTracks = nullptr;
};

} // namespace wizard
