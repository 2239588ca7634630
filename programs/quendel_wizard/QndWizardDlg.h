#pragma once

#include "quendel_wizard/TemplateDialog.h"

#include <QByteArray>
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
// uninstall mode and show the favourites and tracks pages (each button can
// be hidden in the settings, section "Wizard", "ShowFavourites" and
// "ShowTracks"). It keeps its size and place when it is hidden during an
// install and remembers them in the settings ("Wizard", "MainWindowGeometry")
// for the next start. The size is the user's: nothing the pages show (a
// list that arrives, long names) widens it. It is the context's main window
// while it lives. User-interface thread only.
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

    // Hides every page and shows page `index`; the button of that page shows
    // pressed, for the install page the Install or Uninstall button after
    // its mode.
    void ShowPage(int index);

    PageHost* Pages() const { return m_pages; }
    // Null until the initialisation has created the pages.
    TabInstall* InstallPage() const { return m_tabInstall; }
    const std::vector<std::u16string>& Arguments() const { return m_arguments; }

    // The settings of the main window.
    static constexpr const char* kSettingsSection = "Wizard";
    static constexpr const char* kShowFavouritesKey = "ShowFavourites";
    static constexpr const char* kShowTracksKey = "ShowTracks";
    static constexpr const char* kGeometryKey = "MainWindowGeometry";

    // Takes the kept size and place when it shows again, and keeps them
    // when it hides.
    void setVisible(bool visible) override;

protected:
    void OnInitDialog() override;
    // Asks whether to quit the installation (also on Escape); Yes ends with Cancel.
    void OnClose() override;

private:
    StateButton* Button(int id) const;
    void OnModeButton(bool uninstall);
    void _CreatePages();
    void _CheckInstallation();
    // Hides the buttons the settings turn off.
    void _ApplyButtonSettings();
    // Takes the size and place remembered in the settings; false without.
    bool _RestoreGeometry();
    // Remembers the size and place, for a later show and the next start.
    void _KeepGeometry();

    PageHost* m_pages;
    std::vector<std::u16string> m_arguments;
    TabInstall* m_tabInstall = nullptr;
    TabUpdate* m_tabUpdate = nullptr;
    TabFav* m_tabFav = nullptr;
    TabTracks* m_tabTracks = nullptr;
    QByteArray m_geometry; // kept while hidden
};

} // namespace wizard
