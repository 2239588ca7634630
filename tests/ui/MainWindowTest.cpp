// The main window: the start from the command line, the wizard at start-up,
// the pages, the mode buttons and how the window ends.

#include "UiTestSupport.h"
#include "installer/app/StartupValues.h"
#include "installer/support/CategoryFiles.h"
#include "installer/targets/CurrentTarget.h"
#include "melcoralib/tracks/TrackFiles.h"
#include "melcoralib/tracks/TrackTestSupport.h"
#include "platform/UserConfig.h"
#include "quendel_wizard/DlgInstStep1.h"
#include "quendel_wizard/DlgInstStep2.h"
#include "quendel_wizard/InstFailedDialog.h"
#include "quendel_wizard/InstallGrid.h"
#include "quendel_wizard/ModalLoop.h"
#include "quendel_wizard/PageHost.h"
#include "quendel_wizard/QndWizardApp.h"
#include "quendel_wizard/QndWizardDlg.h"
#include "quendel_wizard/ReportList.h"
#include "quendel_wizard/StateButton.h"
#include "quendel_wizard/TabFav.h"
#include "quendel_wizard/TabInstall.h"
#include "quendel_wizard/TabTracks.h"
#include "quendel_wizard/TabUpdate.h"

#include <QComboBox>
#include <QRect>
#include <QTest>
#include <filesystem>

namespace {

using namespace wizard;
using uitest::Click;
using uitest::DialogScript;
using uitest::Text;

// Adds two helpers to the shared fixture: one walks the start-up wizard, the other looks up the
// main window's buttons.
class MainWindowTest : public uitest::UiTest
{
protected:
    // The wizard at start-up, onto the test's card.
    void ThroughTheWizard(DialogScript& script)
    {
        // The handlers run for the dialogs in the order they appear. The first step is passed with
        // Next, and the second picks the test's card.
        script.Then<DlgInstStep1>([](DlgInstStep1& shown) { Click(shown.control(DlgInstStep1::kIdNext)); })
            .Then<DlgInstStep2>([this](DlgInstStep2& shown) {
                auto* list = shown.control<QComboBox>(DlgInstStep2::kIdList);
                // Picks the first entry that begins with the card's prefix. If none matches,
                // findText gives -1 and no entry is chosen.
                list->setCurrentIndex(list->findText(CardEntryPrefix(), Qt::MatchStartsWith));
                Click(shown.control(DlgInstStep2::kIdNext));
            });
    }
    static StateButton* Button(QndWizardDlg& window, int id) { return window.control<StateButton>(id); }
};

TEST_F(MainWindowTest, CommandLineDecidesModeAndLanguage)
{
    // Each case holds the start arguments, the stored language (null writes an empty config), the
    // LANG value, and what the main window must then show.
    struct Case
    {
        std::vector<std::string> arguments;
        const char* storedLanguage; // the per-user "Language" value
        const char* userLocale;
        int runMode;
        int language;
        bool uninstallEnabled;
        const char* installText;
    };
    // Three arguments starting with only_install give only-install mode and take their language,
    // 1031, over the stored 1029. Two arguments keep full mode and end in 1033, despite the 1031
    // among them. Without arguments, a stored 1029 wins over a German locale. With nothing stored,
    // de_AT gives 1031. A stored 1045 ends in 1033 rather than the locale's German.
    const Case cases[] = {
        {{"only_install", "x", "1031"},
         "1029",
         "en_US.UTF-8",
         ProcessSetup::kRunModeOnlyInstall,
         1031,
         false,
         "Installation"},
        {{"only_install", "1031"}, nullptr, "en_US.UTF-8", ProcessSetup::kRunModeFull, 1033, true, "Install"},
        {{}, "1029", "de_DE.UTF-8", ProcessSetup::kRunModeFull, 1029, true, "Instalace"},
        {{}, nullptr, "de_AT.UTF-8", ProcessSetup::kRunModeFull, 1031, true, "Installation"},
        {{}, "1045", "de_DE.UTF-8", ProcessSetup::kRunModeFull, 1033, true, "Install"},
    };
    for (const Case& c : cases) {
        // Labels each failure, e.g. "only_install 3 en_US.UTF-8" or "- 0 de_AT.UTF-8".
        const std::string what = (c.arguments.empty() ? std::string("-") : c.arguments[0]) + " "
                                 + std::to_string(c.arguments.size()) + " " + c.userLocale;
        // Rewrites the config each time, so no case's stored language carries into the next.
        testsupport::WriteFile(platform::UserConfigPath(),
                               c.storedLanguage ? std::string("Language=") + c.storedLanguage + "\n" : "");
        testsupport::ScopedEnv userLocale("LANG", c.userLocale);
        // Clears the asked messages after the start, so the check at the end covers only this
        // window's run.
        StartWith(c.arguments);
        ui.asked.clear();

        QndWizardDlg window(Context());
        DialogScript script;
        QString wizardNext;
        // Records the Next text of the wizard's first step. After the window ends, it shows that
        // the wizard already spoke the chosen language.
        script.Then<DlgInstStep1>(
            [&](DlgInstStep1& shown) { wizardNext = shown.ControlText(DlgInstStep1::kIdNext); });
        ThroughTheWizard(script);
        script.Then<QndWizardDlg>([&](QndWizardDlg& shown) {
            EXPECT_EQ(Process().runMode, c.runMode) << what;
            EXPECT_EQ(Process().languageCode, c.language) << what;
            EXPECT_EQ(locale.CurrentLanguage(), c.language) << what;
            EXPECT_EQ(shown.ControlText(QndWizardDlg::kIdInstall), c.installText) << what;
            // The uninstall text is the chosen language's string, while the install text is fixed
            // per case.
            EXPECT_EQ(shown.ControlText(QndWizardDlg::kIdUninstall), Text("DLG_QND_UNINSTALL")) << what;
            EXPECT_TRUE(Button(shown, QndWizardDlg::kIdInstall)->isEnabled()) << what;
            EXPECT_EQ(Button(shown, QndWizardDlg::kIdUninstall)->isEnabled(), c.uninstallEnabled) << what;
            // Every page is reachable where the mode offers it.
            for (const int id : {QndWizardDlg::kIdFavourites, QndWizardDlg::kIdTracks}) {
                EXPECT_TRUE(Button(shown, id)->isVisible()) << what;
                // Favourites and tracks show in every case, but they are enabled only where
                // uninstall is. In only-install mode they stay visible and off.
                EXPECT_EQ(Button(shown, id)->isEnabled(), c.uninstallEnabled) << what;
            }
            EXPECT_EQ(shown.ControlText(QndWizardDlg::kIdFavourites), Text("DLG_QND_FAV")) << what;
            EXPECT_EQ(shown.ControlText(QndWizardDlg::kIdVersion), QString::fromStdString(ProductVersion()));
            // The title is the same in every language.
            EXPECT_EQ(shown.windowTitle(), "Trevandor Car Wizard");
            shown.EndDialog(TemplateDialog::kResultCancel);
        });
        EXPECT_EQ(window.DoModal(), TemplateDialog::kResultCancel) << what;
        EXPECT_EQ(wizardNext, Text("BTN_NEXT")) << "the wizard speaks the chosen language: " << what;
        // No case, not even the unknown stored language, may raise a message box.
        EXPECT_TRUE(ui.asked.empty()) << what;
    }
}

TEST_F(MainWindowTest, PagesAndModeButtons)
{
    // Before DoModal the template's Czech texts show, whatever language the test runs in.
    QndWizardDlg window(Context());
    // Until the initialisation the template's own texts show.
    EXPECT_EQ(window.ControlText(QndWizardDlg::kIdInstall), "Instalace");
    EXPECT_EQ(window.ControlText(QndWizardDlg::kIdUninstall), "Odinstalovani");
    EXPECT_EQ(window.ControlText(QndWizardDlg::kIdFavourites), QString::fromUtf8("Oblíbené body"));
    EXPECT_EQ(window.ControlText(QndWizardDlg::kIdTracks), "Trasy");
    DialogScript script;
    ThroughTheWizard(script);
    script.Then<QndWizardDlg>([&](QndWizardDlg& shown) {
        PageHost* pages = shown.Pages();
        // PageOfTemplate finds each page by its template id, and each must be of its own page
        // class.
        ASSERT_EQ(pages->Count(), 4);
        EXPECT_NE(qobject_cast<TabInstall*>(pages->PageOfTemplate(137)), nullptr);
        EXPECT_NE(qobject_cast<TabUpdate*>(pages->PageOfTemplate(138)), nullptr);
        EXPECT_NE(qobject_cast<TabFav*>(pages->PageOfTemplate(157)), nullptr);
        EXPECT_NE(qobject_cast<TabTracks*>(pages->PageOfTemplate(161)), nullptr);
        // The install page is both the first page and the one shown at start.
        EXPECT_EQ(pages->Page(QndWizardDlg::kPageInstall), shown.InstallPage());
        EXPECT_EQ(pages->Current(), QndWizardDlg::kPageInstall);
        EXPECT_EQ(pages->Shown(), shown.InstallPage());

        struct Step
        {
            int button;
            bool uninstall;
        };
        // Install while already in install mode changes nothing. Uninstall pressed twice stays in
        // uninstall mode, so a pressed mode button does not toggle.
        const Step steps[] = {{QndWizardDlg::kIdInstall, false},
                              {QndWizardDlg::kIdUninstall, true},
                              {QndWizardDlg::kIdUninstall, true},
                              {QndWizardDlg::kIdInstall, false}};
        // Install mode is pressed before any click.
        EXPECT_TRUE(Button(shown, QndWizardDlg::kIdInstall)->Pressed());
        EXPECT_FALSE(Button(shown, QndWizardDlg::kIdUninstall)->Pressed());
        for (const Step& step : steps) {
            Click(Button(shown, step.button));
            EXPECT_EQ(shown.InstallPage()->UninstallMode(), step.uninstall) << step.button;
            EXPECT_EQ(Button(shown, QndWizardDlg::kIdInstall)->Pressed(), !step.uninstall) << step.button;
            EXPECT_EQ(Button(shown, QndWizardDlg::kIdUninstall)->Pressed(), step.uninstall) << step.button;
            // Switching mode never leaves the install page.
            EXPECT_EQ(pages->Shown(), shown.InstallPage());
        }
        // Enter presses the focused button of the column, as Space does.
        for (const bool uninstall : {true, false}) {
            StateButton* button =
                Button(shown, uninstall ? QndWizardDlg::kIdUninstall : QndWizardDlg::kIdInstall);
            button->setFocus();
            QTest::keyClick(button, Qt::Key_Return);
            EXPECT_EQ(shown.InstallPage()->UninstallMode(), uninstall);
        }

        // The column shows which page is up: the favourites' and tracks'
        // own buttons, none for the page without a button.
        const struct
        {
            int page;
            int pressed; // 0: none
        } shownPages[] = {{QndWizardDlg::kPageFavourites, QndWizardDlg::kIdFavourites},
                          {QndWizardDlg::kPageUpdate, 0},
                          {QndWizardDlg::kPageTracks, QndWizardDlg::kIdTracks}};
        for (const auto& c : shownPages) {
            shown.ShowPage(c.page);
            EXPECT_EQ(pages->Current(), c.page);
            EXPECT_EQ(pages->Shown(), pages->Page(c.page));
            for (const int id : {QndWizardDlg::kIdInstall, QndWizardDlg::kIdUninstall,
                                 QndWizardDlg::kIdFavourites, QndWizardDlg::kIdTracks}) {
                // Only the pressed button carries an accessible description, so the page that is
                // up can be read without seeing the buttons.
                EXPECT_EQ(Button(shown, id)->Pressed(), id == c.pressed) << c.page << " " << id;
                EXPECT_EQ(Button(shown, id)->accessibleDescription().isEmpty(), id != c.pressed);
            }
        }
        // Index 7 is past the four pages, so the tracks page, the last valid one, stays current.
        shown.ShowPage(7);
        EXPECT_EQ(pages->Current(), QndWizardDlg::kPageTracks) << "an invalid index is not remembered";
        shown.EndDialog(kResultOk);
    });
    EXPECT_EQ(window.DoModal(), kResultOk);
}

// Uninstall, another page, then Install: the install page comes back with
// the buttons of install mode, however it was left.
TEST_F(MainWindowTest, ThePageButtonsFollowTheModeAfterAnotherPage)
{
    QndWizardDlg window(Context());
    DialogScript script;
    ThroughTheWizard(script);
    script.Then<QndWizardDlg>([&](QndWizardDlg& shown) {
        TabInstall& page = *shown.InstallPage();
        // For each other page and each mode, the opposite mode is pressed first, so returning
        // really switches. Then the other page is shown, and the wanted mode's button brings the
        // install page back.
        for (const int other : {QndWizardDlg::kIdFavourites, QndWizardDlg::kIdTracks}) {
            for (const bool uninstall : {true, false}) {
                // E.g. uninstall true presses Install, then the other page, then Uninstall.
                Click(Button(shown, uninstall ? QndWizardDlg::kIdInstall : QndWizardDlg::kIdUninstall));
                Click(Button(shown, other));
                ASSERT_FALSE(page.isVisible());
                Click(Button(shown, uninstall ? QndWizardDlg::kIdUninstall : QndWizardDlg::kIdInstall));
                ASSERT_TRUE(page.isVisible());
                EXPECT_EQ(page.UninstallMode(), uninstall);
                // The page's main button text, the visibility of get-available and the grid's mode
                // must all follow the mode chosen on return.
                EXPECT_EQ(page.ControlText(TabInstall::kIdInstall),
                          Text(uninstall ? "DLG_TI_BTN_UNINSTALL" : "DLG_TI_BTN_INSTALL"))
                    << other << " " << uninstall;
                EXPECT_EQ(page.control(TabInstall::kIdGetAvailable)->isVisible(), !uninstall)
                    << other << " " << uninstall;
                EXPECT_EQ(page.Grid()->UninstallMode(), uninstall);
            }
        }
        shown.EndDialog(kResultOk);
    });
    EXPECT_EQ(window.DoModal(), kResultOk);
}

// The favourites and tracks pages read the target when they are first
// shown, and again once another target was chosen; their load buttons say
// where they load from.
TEST_F(MainWindowTest, FavouritesAndTracksLoadWhenShown)
{
    // The folder on the test card where both pages look.
    const std::string folder = card.Path() + "/Trevandor Car Navigation/";
    ASSERT_TRUE(wizardtest::MakeCategoryFile(folder + "favorites/Food", 3));
    std::filesystem::create_directories(folder + "traces");
    melcoralib::tracks::Track track{"Morning", {melcoralib::tracks::TrackSegment{}}};
    // One track with a single segment holding one point, written as a qtk file into traces.
    track.segments[0].points.push_back(tracktest::Point(49000000, 16000000, 2500, 1714550400000));
    ASSERT_TRUE(melcoralib::tracks::WriteTrackFile(folder + "traces/morning.qtk", track,
                                                   melcoralib::tracks::TrackFormat::Qtk));
    // Collects the first column of each top-level row, in list order.
    const auto rows = [](const ReportList* list) {
        QStringList names;
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            names << list->topLevelItem(row)->text(0);
        return names;
    };

    QndWizardDlg window(Context());
    DialogScript script;
    ThroughTheWizard(script);
    script.Then<QndWizardDlg>([&](QndWizardDlg& shown) {
        auto* favourites = qobject_cast<TabFav*>(shown.Pages()->Page(QndWizardDlg::kPageFavourites));
        auto* tracks = qobject_cast<TabTracks*>(shown.Pages()->Page(QndWizardDlg::kPageTracks));
        EXPECT_TRUE(rows(favourites->List()).isEmpty()) << "nothing read before the page shows";
        Click(Button(shown, QndWizardDlg::kIdFavourites));
        EXPECT_EQ(rows(favourites->List()), QStringList{"Food"});
        EXPECT_EQ(favourites->ControlText(TabFav::kIdRefresh), Text("DLG_LOAD_FROM_CARD"));
        Click(Button(shown, QndWizardDlg::kIdTracks));
        EXPECT_EQ(rows(tracks->List()), QStringList{"Morning"});
        EXPECT_EQ(tracks->ControlText(TabTracks::kIdRefresh), Text("DLG_LOAD_FROM_CARD"));

        // Shown again on the same target: the list stays as read (Load reads it again).
        ASSERT_TRUE(wizardtest::MakeCategoryFile(folder + "favorites/Parks", 1));
        Click(Button(shown, QndWizardDlg::kIdInstall));
        Click(Button(shown, QndWizardDlg::kIdFavourites));
        EXPECT_EQ(rows(favourites->List()), QStringList{"Food"});

        // Another target: read when the page shows next.
        testsupport::TempDir other;
        ASSERT_TRUE(
            wizardtest::MakeCategoryFile(other.Path() + "/Trevandor Car Navigation/favorites/Fuel", 2));
        CurrentTarget otherCard;
        // A second card, under the drive name "other", at the temporary folder. The trailing slash
        // matches the card path used above.
        otherCard.drive = LogicalDrive("other", other.Path() + "/");
        SetCurrentTarget(otherCard);
        // After the target changes, the next showing of favourites reads Fuel in place of Food.
        Click(Button(shown, QndWizardDlg::kIdInstall));
        Click(Button(shown, QndWizardDlg::kIdFavourites));
        EXPECT_EQ(rows(favourites->List()), QStringList{"Fuel"});
        Click(Button(shown, QndWizardDlg::kIdTracks));
        // The other card has no traces folder, so the tracks list is left empty.
        EXPECT_TRUE(rows(tracks->List()).isEmpty()) << "the other card has no tracks";

        // A navigator: the buttons say so (no device link here: the user gives up).
        CurrentTarget navigator;
        // A device target changes both load buttons to say they load from the device.
        navigator.device = true;
        navigator.mountPoint = MountPoint("\\Storage Card");
        SetCurrentTarget(navigator);
        Click(Button(shown, QndWizardDlg::kIdFavourites));
        EXPECT_EQ(favourites->ControlText(TabFav::kIdRefresh), Text("DLG_LOAD_FROM_DEVICE"));
        Click(Button(shown, QndWizardDlg::kIdTracks));
        EXPECT_EQ(tracks->ControlText(TabTracks::kIdRefresh), Text("DLG_LOAD_FROM_DEVICE"));
        shown.EndDialog(kResultOk);
    });
    EXPECT_EQ(window.DoModal(), kResultOk);
}

TEST_F(MainWindowTest, UninstallButtonIsOffInOnlyInstallMode)
{
    // Three arguments with only_install give only-install mode, here in English.
    StartWith({"only_install", "x", "1033"});
    QndWizardDlg window(Context());
    DialogScript script;
    ThroughTheWizard(script);
    script.Then<QndWizardDlg>([&](QndWizardDlg& shown) {
        // The uninstall button is off, so the click leaves install mode and its pressed button as
        // they were.
        Click(Button(shown, QndWizardDlg::kIdUninstall));
        EXPECT_FALSE(shown.InstallPage()->UninstallMode());
        EXPECT_TRUE(Button(shown, QndWizardDlg::kIdInstall)->Pressed());
        shown.EndDialog(kResultOk);
    });
    window.DoModal();
}

TEST_F(MainWindowTest, ClosingAsksAndYesEndsWithExitCodeOne)
{
    // The answers are used in order: No for the first question, Yes for the second.
    ui.Expect(kResultNo);
    ui.Expect(kResultYes);
    QndWizardDlg window(Context());
    DialogScript script;
    ThroughTheWizard(script);
    script.Then<QndWizardDlg>([&](QndWizardDlg& shown) {
        // The first close asks, and No leaves the window up and not ended.
        shown.close();
        ASSERT_EQ(ui.asked.size(), 1u);
        EXPECT_EQ(ui.asked[0].textKey, "MB_TEXT_Q_INSTEND");
        EXPECT_EQ(ui.asked[0].captionKey, "MB_CAP_QND");
        EXPECT_EQ(ui.asked[0].buttons, MessageButtons::YesNo);
        EXPECT_EQ(ui.asked[0].icon, MessageIcon::Question);
        EXPECT_TRUE(shown.isVisible()) << "No keeps the program running";
        EXPECT_FALSE(shown.Ended());
        // The second close is answered Yes and ends the window with Cancel.
        shown.close();
    });
    const int result = window.DoModal();
    EXPECT_EQ(result, TemplateDialog::kResultCancel);
    EXPECT_EQ(ui.asked.size(), 2u);
    // A Cancel result maps to exit code 1.
    EXPECT_EQ(QndWizardApp::ExitCodeFor(result), 1);
}

// Escape on the main window asks exactly as closing it does, so that a
// stray key never throws away the user's choices.
TEST_F(MainWindowTest, EscapeAsksAsClosingDoes)
{
    ui.Expect(kResultNo);
    ui.Expect(kResultYes);
    QndWizardDlg window(Context());
    DialogScript script;
    ThroughTheWizard(script);
    script.Then<QndWizardDlg>([&](QndWizardDlg& shown) {
        // Escape raises the same end question as closing, and the queued No keeps the window.
        QTest::keyClick(&shown, Qt::Key_Escape);
        ASSERT_EQ(ui.asked.size(), 1u);
        EXPECT_EQ(ui.asked[0].textKey, "MB_TEXT_Q_INSTEND");
        EXPECT_EQ(ui.asked[0].buttons, MessageButtons::YesNo);
        EXPECT_TRUE(shown.isVisible() && !shown.Ended()) << "No keeps the program running";
        QTest::keyClick(&shown, Qt::Key_Escape);
    });
    const int result = window.DoModal();
    EXPECT_EQ(result, TemplateDialog::kResultCancel);
    EXPECT_EQ(ui.asked.size(), 2u);
    EXPECT_EQ(QndWizardApp::ExitCodeFor(result), 1);
}

// The favourites and tracks buttons show unless the settings turn them off;
// each shows its page.
TEST_F(MainWindowTest, FavouritesAndTracksButtonsFollowTheSettings)
{
    // Runs the process so that its settings can be read and written below.
    Process().Run();
    struct Case
    {
        const char* favourites; // the settings' values; none when not given
        const char* tracks;
        bool favouritesShown;
        bool tracksShown;
    };
    // A null value is written as "1", so both buttons show. "0" hides favourites, and "no" hides
    // tracks, so both forms count as off.
    const Case cases[] = {
        {nullptr, nullptr, true, true}, {"0", nullptr, false, true}, {"1", "no", true, false}};
    for (const Case& c : cases) {
        common::setting::Settings& settings = Process().Settings();
        settings.SetString(QndWizardDlg::kSettingsSection, QndWizardDlg::kShowFavouritesKey,
                           c.favourites ? c.favourites : "1");
        settings.SetString(QndWizardDlg::kSettingsSection, QndWizardDlg::kShowTracksKey,
                           c.tracks ? c.tracks : "1");
        QndWizardDlg window(Context());
        DialogScript script;
        ThroughTheWizard(script);
        script.Then<QndWizardDlg>([&](QndWizardDlg& shown) {
            EXPECT_EQ(Button(shown, QndWizardDlg::kIdFavourites)->isVisible(), c.favouritesShown);
            EXPECT_EQ(Button(shown, QndWizardDlg::kIdTracks)->isVisible(), c.tracksShown);
            // A hidden button is not clicked. Each shown button must bring up its own page.
            if (c.favouritesShown) {
                Click(Button(shown, QndWizardDlg::kIdFavourites));
                EXPECT_EQ(shown.Pages()->Shown(), shown.Pages()->Page(QndWizardDlg::kPageFavourites));
            }
            if (c.tracksShown) {
                Click(Button(shown, QndWizardDlg::kIdTracks));
                EXPECT_EQ(shown.Pages()->Shown(), shown.Pages()->Page(QndWizardDlg::kPageTracks));
            }
            shown.EndDialog(kResultOk);
        });
        window.DoModal();
    }
}

// The window keeps its size and place when it hides for an install and
// shows again, and starts with them the next time.
TEST_F(MainWindowTest, SizeAndPlaceAreKeptAndRemembered)
{
    Process().Run();
    QRect placed;
    {
        QndWizardDlg window(Context());
        DialogScript script;
        ThroughTheWizard(script);
        script.Then<QndWizardDlg>([&](QndWizardDlg& shown) {
            // Moves the window to 37,41 and makes it 60 by 30 larger, so its geometry differs from
            // any default.
            shown.setGeometry(QRect(QPoint(37, 41), shown.size() + QSize(60, 30)));
            placed = shown.geometry();
            // Hides and shows the window as an install does; the place must survive.
            shown.hide();
            shown.show();
            EXPECT_EQ(shown.geometry(), placed) << "after hiding and showing again";
            shown.EndDialog(kResultOk);
        });
        window.DoModal();
    }
    // The window is destroyed by now, and the settings file must hold the geometry under a Wizard
    // section.
    const std::string saved = testsupport::ReadFile(Process().Settings().Path());
    EXPECT_NE(saved.find("[Wizard]"), std::string::npos) << saved;
    EXPECT_NE(saved.find("MainWindowGeometry"), std::string::npos) << saved;

    // The next start reads the file anew.
    StartWith({});
    // Restarts with no arguments and runs again, so the geometry can only come from the file.
    Process().Run();
    QndWizardDlg window(Context());
    DialogScript script;
    ThroughTheWizard(script);
    script.Then<QndWizardDlg>([&](QndWizardDlg& shown) {
        EXPECT_EQ(shown.geometry(), placed);
        shown.EndDialog(kResultOk);
    });
    window.DoModal();
}

TEST_F(MainWindowTest, InvalidArgumentsEndTheProgram)
{
    // Three arguments whose first is not only_install are an invalid count.
    StartWith({"a", "b", "c"});
    QndWizardDlg window(Context());
    DialogScript script;
    // Neither the wizard nor the main window may appear, and a forbidden dialog fails the test.
    script.Forbid<DlgInstStep1>().Forbid<QndWizardDlg>();
    const int result = window.DoModal();
    EXPECT_EQ(result, TemplateDialog::kResultQuit);
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0].textKey, "MB_TEXT_INVPARAMCOUNT");
    EXPECT_EQ(ui.asked[0].captionKey, "MB_CAP_ERROR");
    EXPECT_EQ(ui.asked[0].icon, MessageIcon::Error);
    EXPECT_EQ(QString::fromStdString(ui.asked[0].text), Text("MB_TEXT_INVPARAMCOUNT"));
    // No install page is built when the start fails.
    EXPECT_EQ(window.InstallPage(), nullptr);
    // Invalid arguments quit with exit code 0, unlike the 1 of a cancelled only-install start,
    // though both return Quit.
    EXPECT_EQ(QndWizardApp::ExitCodeFor(result), 0);
}

TEST_F(MainWindowTest, CancelledWizardInOnlyInstallModeShowsTheFailurePageAndQuitsWithOne)
{
    StartWith({"only_install", "x", "1031"});
    // Yes answers the end question that closing the first step raises.
    ui.Expect(kResultYes);
    QndWizardDlg window(Context());
    DialogScript script;
    script.Then<DlgInstStep1>([](DlgInstStep1& shown) { shown.close(); })
        .Then<InstFailedDialog>([](InstFailedDialog& shown) {
            EXPECT_EQ(shown.ControlText(InstFailedDialog::kIdText), Text("DLG_IFAIL_1"));
            // The failure page speaks German, as the 1031 argument asked.
            EXPECT_TRUE(Text("DLG_IFAIL_1").startsWith("Die Installation")) << "German, as asked";
            Click(shown.control(InstFailedDialog::kIdClose));
        })
        .Forbid<QndWizardDlg>();
    const int result = window.DoModal();
    EXPECT_EQ(result, TemplateDialog::kResultQuit);
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0].textKey, "MB_TEXT_Q_INSTEND");
    EXPECT_EQ(window.InstallPage(), nullptr);
    EXPECT_EQ(QndWizardApp::ExitCodeFor(result), 1);
}

} // namespace
