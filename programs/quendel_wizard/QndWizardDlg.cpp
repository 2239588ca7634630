/*
 * Builds and drives the installer's main window. The constructor lays out a header band, a left
 * column of four page buttons (disabled at first) with a version label, and the page host on the
 * right. OnInitDialog reads the start arguments, picks the run mode and language, enables buttons
 * to match, and runs the install wizard; only when that completes are the pages created, labelled
 * and shown. ShowPage keeps the pressed state of the buttons in line with the visible page, and
 * setVisible saves the window geometry to the settings and restores it.
 */
#include "quendel_wizard/QndWizardDlg.h"

#include "installer/app/ProcessSetup.h"
#include "installer/app/StartArguments.h"
#include "installer/app/StartupValues.h"
#include "installer/app/UserLanguage.h"
#include "installer/localization/LocaleManager.h"
#include "installer/targets/InstallationCheck.h"
#include "quendel_wizard/HeaderBand.h"
#include "quendel_wizard/LocalText.h"
#include "quendel_wizard/ModalLoop.h"
#include "quendel_wizard/PageHost.h"
#include "quendel_wizard/RunInstallWizard.h"
#include "quendel_wizard/StateButton.h"
#include "quendel_wizard/TabFav.h"
#include "quendel_wizard/TabInstall.h"
#include "quendel_wizard/TabTracks.h"
#include "quendel_wizard/TabUpdate.h"
#include "quendel_wizard/UiLanguage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace wizard {
namespace {

// The quit that follows refused arguments leaves the exit code at 0.
constexpr int kInvalidArgumentsExitCode = 0;

} // namespace

QndWizardDlg::QndWizardDlg(AppContext& context, QWidget* parent)
    : TemplateDialog(context, kTemplate, parent), m_pages(new PageHost(this))
{
    // The dialog registers itself as the main window; the destructor clears this only if it is
    // still the one registered.
    context.mainWindow = this;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new HeaderBand(this));

    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(12, 12, 12, 12);
    columns->setSpacing(12);
    outer->addLayout(columns, 1);

    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    columns->addLayout(left);
    // These fallback labels are replaced by SetLocalText once the install wizard has completed.
    const std::pair<int, const char*> buttons[] = {
        {kIdInstall, "Instalace"},
        {kIdUninstall, "Odinstalovani"},
        {kIdFavourites, "Oblíbené body"},
        {kIdTracks, "Trasy"},
    };
    for (const auto& [id, text] : buttons) {
        auto* button = Register(id, new StateButton(QString::fromUtf8(text), this));
        button->setMinimumWidth(160);
        // OnInitDialog enables the buttons according to the run mode.
        button->setEnabled(false);
        left->addWidget(button);
    }
    left->addStretch(1);
    auto* version = Register(kIdVersion, new QLabel(this));
    version->setForegroundRole(QPalette::PlaceholderText);
    left->addWidget(version);

    Register(kIdPageArea, m_pages);
    m_pages->setMinimumSize(560, 380);
    columns->addWidget(m_pages, 1);

    // Both mode buttons go through OnModeButton, which sets the install page's mode before showing
    // it.
    connect(Button(kIdInstall), &QPushButton::clicked, this, [this] { OnModeButton(false); });
    connect(Button(kIdUninstall), &QPushButton::clicked, this, [this] { OnModeButton(true); });
    connect(Button(kIdFavourites), &QPushButton::clicked, this, [this] { ShowPage(kPageFavourites); });
    connect(Button(kIdTracks), &QPushButton::clicked, this, [this] { ShowPage(kPageTracks); });
}

QndWizardDlg::~QndWizardDlg()
{
    if (Context().mainWindow == this)
        Context().mainWindow = nullptr;
}

StateButton* QndWizardDlg::Button(int id) const
{
    return control<StateButton>(id);
}

void QndWizardDlg::OnInitDialog()
{
    ProcessSetup& setup = Context().setup;
    LocaleManager* locale = LocaleManager::Instance();

    m_arguments = setup.Arguments();
    SetControlText(kIdVersion, QString::fromStdString(ProductVersion()));
    // Uses the stored language, or else the user's default. The branches below may replace it.
    setup.languageCode = StoredLanguage().value_or(UserDefaultLcid());
    setWindowTitle(kWizardCaption);

    const StartArguments start = ReadStartArguments(m_arguments);
    // On refused arguments the user gets an error, a quit is posted with code 0, all buttons stay
    // disabled, and execution continues below.
    if (!start.valid) {
        Context().ui.ShowMessage(LocalMessage("MB_CAP_ERROR", "MB_TEXT_INVPARAMCOUNT", MessageIcon::Error));
        ModalLoop::PostQuit(kInvalidArgumentsExitCode);
    } else if (start.runMode == ProcessSetup::kRunModeFull) {
        setWindowTitle(kWizardCaption);
        setup.runMode = ProcessSetup::kRunModeFull;
        for (const int id : {kIdInstall, kIdUninstall, kIdFavourites, kIdTracks})
            control(id)->setEnabled(true);
        if (locale)
            setup.languageCode = locale->SelectLanguage(setup.languageCode);
        ApplyUiLanguage(setup.languageCode);
    } else {
        setup.runMode = ProcessSetup::kRunModeOnlyInstall;
        setup.languageCode = *start.languageCode;
        if (locale)
            ApplyUiLanguage(locale->SelectLanguage(setup.languageCode));
        control(kIdInstall)->setEnabled(true);
    }
    // Shows or hides the favourites and tracks buttons according to the settings.
    _ApplyButtonSettings();

    // If the wizard does not complete, the window is minimised and no pages are created; the mode
    // buttons then do nothing, and the other buttons show no page.
    if (RunInstallWizard(Context(), true, 0) != kWizardCompleted) {
        setWindowState(windowState() | Qt::WindowMinimized);
        return;
    }

    // Pages must exist before ShowPage, because ShowPage looks them up by index in the page host.
    _CreatePages();
    SetLocalText(kIdInstall, "DLG_QND_INSTALL");
    SetLocalText(kIdUninstall, "DLG_QND_UNINSTALL");
    SetLocalText(kIdFavourites, "DLG_QND_FAV");
    SetLocalText(kIdTracks, "DLG_QND_TRACKS");
    ShowPage(kPageInstall);
    // Runs after ShowPage so that, if no installation is found, the install page is switched to
    // install mode and shown again with the matching button pressed.
    _CheckInstallation();
    // Geometry is restored last, after the window's contents are complete.
    _RestoreGeometry();
}

void QndWizardDlg::_ApplyButtonSettings()
{
    common::setting::Settings* settings = Context().setup.SettingsIfRun();
    const auto shown = [settings](const char* key) {
        // When there are no settings, or the key is absent, the button is shown.
        return !settings || settings->GetBool(kSettingsSection, key, true);
    };
    control(kIdFavourites)->setVisible(shown(kShowFavouritesKey));
    control(kIdTracks)->setVisible(shown(kShowTracksKey));
}

bool QndWizardDlg::_RestoreGeometry()
{
    common::setting::Settings* settings = Context().setup.SettingsIfRun();
    if (!settings)
        return false;
    const std::string kept = settings->GetText(kSettingsSection, kGeometryKey, "");
    // An empty stored value means there is no geometry to restore.
    if (kept.empty())
        return false;
    // Qt moves a place that no screen shows any more back onto one.
    if (!restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(kept))))
        return false;
    // The restored geometry is cached so setVisible can put it back when the window is shown
    // again.
    m_geometry = saveGeometry();
    return true;
}

void QndWizardDlg::_KeepGeometry()
{
    // The geometry of a minimised window is not saved, so the stored value keeps the last normal
    // placement.
    if (windowState() & Qt::WindowMinimized)
        return;
    m_geometry = saveGeometry();
    if (common::setting::Settings* settings = Context().setup.SettingsIfRun())
        settings->Persist(kSettingsSection, kGeometryKey, m_geometry.toBase64().toStdString());
}

void QndWizardDlg::setVisible(bool visible)
{
    // Geometry is kept only after the pages exist, that is, after the install wizard completed.
    if (!visible && isVisible() && m_tabInstall)
        _KeepGeometry();
    // A dialog shown again is centred anew unless it has a place of its own.
    if (visible && !isVisible() && !m_geometry.isEmpty())
        restoreGeometry(m_geometry);
    TemplateDialog::setVisible(visible);
}

void QndWizardDlg::_CreatePages()
{
    // Guards against building and registering the pages twice.
    if (m_tabInstall)
        return;
    m_tabInstall = new TabInstall(Context());
    m_tabUpdate = new TabUpdate(Context(), this, m_tabInstall);
    m_tabFav = new TabFav(Context());
    m_tabTracks = new TabTracks(Context());
    m_pages->Register(m_tabInstall, TabInstall::kTemplate);
    m_pages->Register(m_tabUpdate, TabUpdate::kTemplate);
    m_pages->Register(m_tabFav, TabFav::kTemplate);
    m_pages->Register(m_tabTracks, TabTracks::kTemplate);
    // Of the four pages, only the install page is initialised here.
    m_tabInstall->Init();
}

void QndWizardDlg::_CheckInstallation()
{
    if (FindInstallation(Context().ui) == Installation::Missing) {
        m_tabInstall->SetMode(false);
        ShowPage(kPageInstall);
    }
}

void QndWizardDlg::ShowPage(int index)
{
    // For an invalid index, Page returns null: every page is hidden, no button is pressed, and
    // SetCurrent keeps the old index.
    TemplatePage* page = m_pages->Page(index);
    m_pages->Show(page);
    // The column shows which page is up: for the install page, its mode.
    const bool install = page && page == m_tabInstall;
    // The install and uninstall buttons share one page; its mode decides which of the two is
    // pressed.
    Button(kIdInstall)->SetPressed(install && !m_tabInstall->UninstallMode());
    Button(kIdUninstall)->SetPressed(install && m_tabInstall->UninstallMode());
    Button(kIdFavourites)->SetPressed(page && page == m_tabFav);
    Button(kIdTracks)->SetPressed(page && page == m_tabTracks);
    m_pages->SetCurrent(index);
    // The favourites and tracks are read from the target when they show.
    if (page && page == m_tabFav)
        m_tabFav->LoadForTarget();
    else if (page && page == m_tabTracks)
        m_tabTracks->LoadForTarget();
}

void QndWizardDlg::OnModeButton(bool uninstall)
{
    // Before the pages exist, for example when the install wizard did not complete, the mode
    // buttons do nothing.
    if (!m_tabInstall)
        return;
    m_tabInstall->SetMode(uninstall);
    ShowPage(kPageInstall);
}

void QndWizardDlg::OnClose()
{
    // Only a Yes answer ends the dialog, with kResultCancel, which InitInstance then stores for
    // the exit code.
    const MessageRequest question =
        LocalMessage("MB_CAP_QND", "MB_TEXT_Q_INSTEND", MessageIcon::Question, MessageButtons::YesNo);
    if (Context().ui.ShowMessage(question) == kResultYes)
        EndDialog(kResultCancel);
}

} // namespace wizard
