// The install page: its sizes and target line, the space check, the status
// text, the choice of storage, and the whole installer driven from the
// wizard to the success page against a local package site, for install and
// uninstall.

#include "GridTables.h"
#include "UiTestSupport.h"
#include "installer/install/InstallSession.h"
#include "installer/targets/CurrentTarget.h"
#include "platform/Paths.h"
#include "quendel_wizard/DlgCheckInstFiles.h"
#include "quendel_wizard/DlgDownload.h"
#include "quendel_wizard/DlgInstStep1.h"
#include "quendel_wizard/DlgInstStep2.h"
#include "quendel_wizard/DlgInstStep3.h"
#include "quendel_wizard/InstFailedDialog.h"
#include "quendel_wizard/InstSuccessDialog.h"
#include "quendel_wizard/InstallGrid.h"
#include "quendel_wizard/QndWizardDlg.h"
#include "quendel_wizard/RunInstallWizard.h"
#include "quendel_wizard/TabInstall.h"
#include "quendel_wizard/TabUpdate.h"
#include "quendel_wizard/UiLanguage.h"
#include "support/MountedCard.h"
#include "support/engine/PackageSite.h"
#include "support/http/LocalHttpServer.h"
#include "support/http/RawSocketServer.h"
#include "updaterlib/UpdaterEvents.h"
#include "updaterlib/UpdaterService.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <filesystem>
#include <httplib.h>

namespace {

using namespace wizard;
using namespace uitest::tables;
using uitest::Click;
using uitest::DialogScript;
using uitest::Text;

constexpr uint64_t kGiB = 1024 * kMiB;

bool WaitFor(const std::function<bool()>& condition, int patienceMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > patienceMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

class InstallPageTest : public uitest::UiTest
{
protected:
    InstallPageTest()
    {
        Process().Run();
        Process().Settings().SetString("Updater", "PackagesUrl", site.Url());
        site.Publish({navigator, prague}, {{"apps", ""}, {"maps", ""}});
    }

    // The card as the wizard sets it, with the sizes given; the card folder
    // unless `folder` is given.
    void ChooseCard(uint64_t freeBytes, uint64_t totalBytes, const std::string& folder = {})
    {
        LogicalDrive drive("card", (folder.empty() ? card.Path() : folder) + "/");
        drive.freeSize = freeBytes;
        drive.totalSize = totalBytes;
        SetCurrentTargetKind(false);
        SetCurrentDrive(drive);
    }

    // The wizard onto the card folder whose entry starts with `prefix`.
    static void ThroughTheWizard(DialogScript& script, const QString& prefix)
    {
        script.Then<DlgInstStep1>([](DlgInstStep1& shown) { Click(shown.control(DlgInstStep1::kIdNext)); })
            .Then<DlgInstStep2>([prefix](DlgInstStep2& shown) {
                auto* list = shown.control<QComboBox>(DlgInstStep2::kIdList);
                list->setCurrentIndex(list->findText(prefix, Qt::MatchStartsWith));
                Click(shown.control(DlgInstStep2::kIdNext));
            });
    }

    std::string OnCard(const std::string& relative) const
    {
        return card.Path() + "/Trevandor Car Navigation/" + relative;
    }
    std::string CardStatus(const std::string& name) const
    {
        const auto rows = updatertest::Query(OnCard("packages"),
                                             "SELECT status FROM qnd_packages WHERE name='" + name + "'");
        return rows.size() == 1 ? rows[0][0] : "gone";
    }
    // Ticks the rows of a package by its name.
    static bool Tick(InstallGrid& grid, const QString& name, bool ticked = true)
    {
        bool found = false;
        for (const QModelIndex& row : AllRows(*grid.model()))
            if (row.data(InstallGrid::kRoleKind).toInt() == InstallGrid::kRowPackage
                && TextOf(row).startsWith(name)) {
                SetCheck(row, ticked ? Qt::Checked : Qt::Unchecked);
                found = true;
            }
        return found;
    }
    // Installs a package from a freshly opened page, through to the success page.
    void InstallFromNewPage(const QString& name)
    {
        TabInstall page(Context());
        ASSERT_TRUE(page.Init());
        ASSERT_TRUE(WaitFor([&] { return page.Synchronized(); }));
        ASSERT_TRUE(Tick(*page.Grid(), name));
        DialogScript install;
        install.Then<InstSuccessDialog>(
            [](InstSuccessDialog& shown) { shown.EndDialog(TemplateDialog::kResultNext); });
        page.OnInstall();
    }

    // Installs `refused` from a new page on the current target: the message
    // and the failure page show `refusal`, nothing is downloaded and the
    // choice stays.
    void ExpectRefused(const updatertest::PackageSite::Package& refused, const QString& refusal)
    {
        site.Publish({navigator, prague, refused}, {{"apps", ""}, {"maps", ""}});
        TabInstall page(Context());
        ASSERT_TRUE(page.Init());
        ASSERT_TRUE(WaitFor([&] { return page.Synchronized(); }));
        ASSERT_TRUE(Tick(*page.Grid(), QString::fromStdString(refused.name)));
        const size_t requestsBefore = site.FileRequests().size();
        ui.asked.clear();

        DialogScript script;
        script.Forbid<DlgInstStep3>();
        script.Forbid<InstSuccessDialog>();
        script.Then<InstFailedDialog>([&](InstFailedDialog& shown) {
            // The message came first.
            ASSERT_EQ(ui.asked.size(), 1u);
            EXPECT_EQ(ui.asked[0].icon, MessageIcon::Error);
            EXPECT_EQ(QString::fromStdString(ui.asked[0].text), refusal);
            const QString text = shown.ControlText(InstResultDialog::kIdText);
            EXPECT_TRUE(text.startsWith(Text("DLG_IFAIL_1") + "\n\n" + refusal)) << text.toStdString();
            EXPECT_TRUE(text.endsWith("\n\n" + Text("DLG_RUN_NONE_INSTALLED"))) << text.toStdString();
            Click(shown.control(InstResultDialog::kIdClose));
        });
        page.OnInstall();
        EXPECT_TRUE(script.Finished()) << script.Waiting();
        EXPECT_EQ(site.FileRequests().size(), requestsBefore) << "nothing was downloaded";
        ASSERT_TRUE(WaitFor([&] { return page.Grid()->EnabledState(); }));
        EXPECT_EQ(page.Grid()->SelectedNames(), QStringList{QString::fromStdString(refused.name)});
    }

    const updatertest::PackageSite::Package navigator{
        "navigator", "7.1", "app", {"apps"}, {{"Quendel.bin", "the program"}}, 0, "bin"};
    const updatertest::PackageSite::Package prague{
        "prague", "1",   "map", {"maps"}, {{"prague.map", std::string(200000, 's')}, {"prague.poi", "pois"}},
        0,        "maps"};
    updatertest::PackageSite site;
};

TEST(InstallPageTargetLineTest, MegabytesUpTo1024ThenGigabytes)
{
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "Free space on /media/card/ (0.00 MB)"},
        {500 * kMiB, "Free space on /media/card/ (500.00 MB)"},
        {1500 * kMiB, "Free space on /media/card/ (1.46 GB)"},
        {4 * kGiB, "Free space on /media/card/ (4.00 GB)"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(TabInstall::TargetLine("Free space on", "/media/card/", bytes), text) << bytes;
}

TEST_F(InstallPageTest, ControlsAndSpaceCheck)
{
    ChooseCard(4 * kGiB, 8 * kGiB);
    TabInstall page(Context());
    EXPECT_EQ(
        page.ControlText(TabInstall::kIdTarget),
        TabInstall::TargetLine(Text("DLG_TI_TARGET"), QString::fromStdString(card.Path() + "/"), 4 * kGiB));
    EXPECT_FALSE(page.control(TabInstall::kIdInstall)->isEnabled()) << "nothing ticked yet";
    EXPECT_TRUE(page.control(TabInstall::kIdCheckFiles)->isHidden());
    EXPECT_EQ(page.ControlText(TabInstall::kIdChooseStorage), Text("DLG_TI_BTN_CHOOSESTORAGE"));

    // 5 GB selected does not fit on a card with 4 GB free.
    Catalogue catalogue;
    catalogue.groups[-1] = {Group(1, "Maps")};
    catalogue.packages[1] = {Package(1, "West", 2560 * kMiB), Package(2, "East", 2560 * kMiB)};
    page.Grid()->SetEnabledState(true);
    page.Grid()->Build(catalogue.Models());
    ASSERT_TRUE(Tick(*page.Grid(), "West") && Tick(*page.Grid(), "East"));
    EXPECT_EQ(page.ControlText(TabInstall::kIdSelectedSize), Text("DLG_TI_SIZE") + " 5.00 GB");
    EXPECT_EQ(page.ControlText(TabInstall::kIdSizeChange), Text("DLG_TI_DIFFSIZE") + " 5.00 GB");
    ASSERT_TRUE(page.control(TabInstall::kIdInstall)->isEnabled());
    DialogScript script;
    script.Forbid<DlgDownload>();
    page.OnInstall();
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0].textKey, "MB_TEXT_NOSPACE");
    EXPECT_EQ(ui.asked[0].captionKey, "MB_CAP_ERROR");
    EXPECT_EQ(ui.asked[0].icon, MessageIcon::Error);

    // The hidden check of the installed files.
    page.show();
    page.control(TabInstall::kIdCheckFiles)->show();
    Click(page.control(TabInstall::kIdCheckFiles));
    ASSERT_TRUE(WaitFor([&] { return ui.asked.size() == 2; }));
    EXPECT_EQ(ui.asked[1].textKey, "MB_TEXT_CHF_OK");
    EXPECT_EQ(ui.asked[1].captionKey, "MB_CAP_CHF_OK");
}

TEST_F(InstallPageTest, APageThatCannotBeBuiltSaysSo)
{
    ChooseCard(4 * kGiB, 8 * kGiB);
    // A folder where the card's package database belongs cannot be copied.
    std::filesystem::create_directories(OnCard("packages/x"));
    TabInstall page(Context());
    EXPECT_FALSE(page.Init());
    EXPECT_EQ(page.ControlText(TabInstall::kIdStatus), Text("DLG_TI_SYNCERR"));
    EXPECT_FALSE(page.control(TabInstall::kIdStatus)->isHidden());
    EXPECT_FALSE(page.Synchronize());
    EXPECT_EQ(page.ControlText(TabInstall::kIdStatus), Text("DLG_TI_SYNCERR"));
}

TEST_F(InstallPageTest, SameTargetAgainKeepsThePageAnotherRebuildsIt)
{
    testsupport::TempDir otherCard;
    testsupport::ScopedEnv cards{"QND_CARD_DIRS", card.Path() + ":" + otherCard.Path()};
    {
        DialogScript first;
        ThroughTheWizard(first, CardEntryPrefix());
        ASSERT_EQ(RunInstallWizard(Context(), false, 0), kWizardCompleted);
    }
    TabInstall page(Context());
    ASSERT_TRUE(page.Init());
    // The outcome comes as a queued call: until then the page says it is working.
    EXPECT_EQ(page.ControlText(TabInstall::kIdStatus), Text("DLG_TI_SYNCING"));
    EXPECT_FALSE(page.control(TabInstall::kIdStatus)->isHidden());
    ASSERT_TRUE(WaitFor([&] { return page.Synchronized(); }));
    EXPECT_TRUE(page.control(TabInstall::kIdStatus)->isHidden());
    ASSERT_TRUE(WaitFor([&] { return page.Grid()->EnabledState(); }));
    EXPECT_TRUE(page.control(TabInstall::kIdChooseStorage)->isEnabled());
    EXPECT_TRUE(page.control(TabInstall::kIdGetAvailable)->isEnabled());
    const auto service = page.Session()->Service();
    ASSERT_GT(page.Grid()->GroupCount(), 0);

    DialogScript same;
    ThroughTheWizard(same, CardEntryPrefix());
    page.OnChooseStorage();
    EXPECT_TRUE(same.Finished());
    EXPECT_EQ(page.Session()->Service(), service);
    EXPECT_TRUE(page.Synchronized());

    DialogScript other;
    ThroughTheWizard(other, QString::fromStdString(otherCard.Path() + "/ ("));
    page.OnChooseStorage();
    EXPECT_TRUE(other.Finished());
    EXPECT_NE(page.Session()->Service(), service);
    EXPECT_EQ(GetCurrentTarget().Root(), otherCard.Path() + "/");
    ASSERT_TRUE(WaitFor([&] { return page.Synchronized(); }));
}

TEST_F(InstallPageTest, InstallAndUninstallFromTheWizardToTheSuccessPage)
{
    QndWizardDlg window(Context());
    DialogScript script;
    ThroughTheWizard(script, CardEntryPrefix());
    script.Then<QndWizardDlg>([&](QndWizardDlg& shown) {
        TabInstall& page = *shown.InstallPage();
        ASSERT_TRUE(WaitFor([&] { return page.Synchronized(); }));
        ASSERT_TRUE(Tick(*page.Grid(), "navigator") && Tick(*page.Grid(), "prague"));
        Click(page.control(TabInstall::kIdInstall));
    });
    script.Then<InstSuccessDialog>([&](InstSuccessDialog& shown) {
        EXPECT_FALSE(shown.Uninstall());
        EXPECT_FALSE(window.isVisible()) << "the main window hides while the packages are processed";
        EXPECT_EQ(testsupport::ReadFile(OnCard("bin/Quendel.bin")), "the program");
        EXPECT_EQ(testsupport::ReadFile(OnCard("maps/prague.map")), std::string(200000, 's'));
        EXPECT_EQ(testsupport::ReadFile(OnCard("package.dat")),
                  testsupport::ReadFile(platform::ProgramFolder() + "package.dat"));
        EXPECT_EQ(CardStatus("navigator"), "4");
        EXPECT_EQ(CardStatus("prague"), "4");
        // The page ends by saying that the card may now come out.
        EXPECT_TRUE(
            shown.ControlText(InstResultDialog::kIdText).endsWith("\n\n" + Text("CARD_SAFE_TO_REMOVE")))
            << shown.ControlText(InstResultDialog::kIdText).toStdString();
        Click(shown.control(InstResultDialog::kIdClose));
    });
    script.Then<QndWizardDlg>([&](QndWizardDlg& shown) {
        Click(shown.control(QndWizardDlg::kIdUninstall));
        TabInstall& page = *shown.InstallPage();
        EXPECT_TRUE(page.UninstallMode());
        EXPECT_EQ(page.ControlText(TabInstall::kIdInstall), Text("DLG_TI_BTN_UNINSTALL"));
        EXPECT_TRUE(page.control(TabInstall::kIdGetAvailable)->isHidden());
        ASSERT_TRUE(WaitFor([&] { return page.Grid()->isEnabled(); }));
        EXPECT_FALSE(page.control(TabInstall::kIdInstall)->isEnabled())
            << "uninstall mode starts with nothing";
        ASSERT_TRUE(Tick(*page.Grid(), "prague"));
        // An uninstall asks first; the question names what goes.
        ui.Expect(kResultYes);
        Click(page.control(TabInstall::kIdInstall));
        ASSERT_EQ(ui.asked.size(), 1u);
        EXPECT_EQ(ui.asked[0].textKey, "MB_TEXT_Q_UNINSTALL");
        EXPECT_EQ(ui.asked[0].icon, MessageIcon::Question);
        EXPECT_EQ(ui.asked[0].buttons, MessageButtons::YesNo);
        EXPECT_EQ(QString::fromStdString(ui.asked[0].text), Text("MB_TEXT_Q_UNINSTALL") + "\n\nprague");
    });
    script.Then<InstSuccessDialog>([&](InstSuccessDialog& shown) {
        EXPECT_TRUE(shown.Uninstall());
        EXPECT_FALSE(std::filesystem::exists(OnCard("maps/prague.map")));
        EXPECT_EQ(testsupport::ReadFile(OnCard("bin/Quendel.bin")), "the program");
        EXPECT_EQ(CardStatus("prague"), "1");
        EXPECT_EQ(CardStatus("navigator"), "4");
        Click(shown.control(InstResultDialog::kIdClose));
    });
    script.Then<QndWizardDlg>([&](QndWizardDlg& shown) {
        ui.Expect(kResultYes);
        shown.close();
    });
    EXPECT_EQ(window.DoModal(), TemplateDialog::kResultCancel);
    EXPECT_TRUE(script.Finished()) << script.Waiting();
}

// The main window keeps the size it has, the user's, when the list arrives,
// even with a name longer than the list is wide: the list scrolls instead.
TEST_F(InstallPageTest, TheWindowKeepsItsSizeWhenTheListArrives)
{
    updatertest::PackageSite::Package longName = prague;
    longName.name =
        "prague-with-every-street-address-speed-limit-point-of-interest-and-house-number-of-the-city";
    site.Publish({navigator, longName}, {{"apps", ""}, {"maps", ""}});
    QndWizardDlg window(Context());
    DialogScript script;
    ThroughTheWizard(script, CardEntryPrefix());
    script.Then<QndWizardDlg>([&](QndWizardDlg& shown) {
        shown.resize(shown.minimumWidth() + 40, shown.height() + 30);
        QApplication::processEvents();
        const QSize before = shown.size();
        TabInstall& page = *shown.InstallPage();
        ASSERT_TRUE(WaitFor([&] { return page.Synchronized(); }));
        ASSERT_GT(page.Grid()->GroupCount(), 0);
        QTest::qWait(50);
        EXPECT_EQ(shown.size(), before);
        EXPECT_GT(page.Grid()->fontMetrics().horizontalAdvance(QString::fromStdString(longName.name)),
                  page.Grid()->columnWidth(0))
            << "the long name is wider than its column";
        shown.EndDialog(kResultOk);
    });
    window.DoModal();
}

// Enter presses the focused button, as Space does; anywhere else on the
// page (the list) it presses the action button, the page's default. The
// card is too small, so a press of Install only says so.
TEST_F(InstallPageTest, EnterPressesTheFocusedButtonElseTheActionButton)
{
    ChooseCard(100, 8 * kGiB);
    // The main window is a dialog, whose default button Enter presses.
    QDialog window;
    auto* page = new TabInstall(Context(), &window);
    (new QVBoxLayout(&window))->addWidget(page);
    window.show();
    ASSERT_TRUE(page->Init());
    ASSERT_TRUE(WaitFor([&] { return page->Synchronized(); }));
    ASSERT_TRUE(WaitFor([&] { return page->Grid()->EnabledState(); }));
    ASSERT_TRUE(Tick(*page->Grid(), "prague"));
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ui.asked.clear();
    QSignalSpy refreshed(page->control<QPushButton>(TabInstall::kIdRefresh), &QPushButton::clicked);

    const struct
    {
        QWidget* focus;
        size_t asked; // the space messages so far
    } steps[] = {
        {page->control(TabInstall::kIdInstall), 1},
        {page->Grid(), 2},
        // Refresh, and no install.
        {page->control(TabInstall::kIdRefresh), 2},
    };
    for (const auto& step : steps) {
        step.focus->setFocus();
        ASSERT_TRUE(step.focus->hasFocus());
        QTest::keyClick(step.focus, Qt::Key_Return);
        ASSERT_EQ(ui.asked.size(), step.asked) << step.focus->metaObject()->className();
        EXPECT_EQ(ui.asked.back().textKey, "MB_TEXT_NOSPACE");
    }
    EXPECT_EQ(refreshed.count(), 1);
}

TEST_F(InstallPageTest, ADatabaseThatCannotGoBackShowsTheFailurePage)
{
    ChooseCard(4 * kGiB, 8 * kGiB);
    TabInstall page(Context());
    ASSERT_TRUE(page.Init());
    ASSERT_TRUE(WaitFor([&] { return page.Synchronized(); }));
    ASSERT_TRUE(Tick(*page.Grid(), "navigator"));
    // The files can go onto the card, the database cannot: a folder is in
    // the way of its new copy.
    std::filesystem::create_directories(OnCard("packages.new/x"));
    DialogScript script;
    script.Forbid<InstSuccessDialog>();
    script.Then<InstFailedDialog>([&](InstFailedDialog& shown) {
        EXPECT_FALSE(shown.Uninstall());
        Click(shown.control(InstResultDialog::kIdClose));
    });
    page.OnInstall();
    EXPECT_TRUE(script.Finished()) << script.Waiting();
    EXPECT_EQ(testsupport::ReadFile(OnCard("bin/Quendel.bin")), "the program");
    EXPECT_FALSE(std::filesystem::exists(OnCard("packages")));
}

TEST_F(InstallPageTest, ACancelledRunWritesTheDatabaseBackAndShowsTheFailurePage)
{
    testsupport::LocalHttpServer::Body held;
    held.size = 200000;
    held.held = true;
    site.server.AddBody(site.FilePath(prague, "prague.map"), held);
    ChooseCard(4 * kGiB, 8 * kGiB);
    TabInstall page(Context());
    ASSERT_TRUE(page.Init());
    ASSERT_TRUE(WaitFor([&] { return page.Synchronized(); }));
    ASSERT_TRUE(Tick(*page.Grid(), "prague"));
    ASSERT_FALSE(std::filesystem::exists(OnCard("packages")));

    DialogScript script;
    script.Then<DlgDownload>([&](DlgDownload& shown) {
        ASSERT_TRUE(
            WaitFor([&] { return !site.server.RequestsFor(site.FilePath(prague, "prague.map")).empty(); }));
        ui.Expect(kResultYes);
        QTest::keyClick(&shown, Qt::Key_Escape);
        site.server.OpenGate();
    });
    script.Forbid<DlgInstStep3>();
    script.Then<InstFailedDialog>([&](InstFailedDialog& shown) {
        // The run has wound down and the card's record is back on the card.
        EXPECT_EQ(page.Session()->State(), updaterlib::UpdaterState::Idle);
        EXPECT_TRUE(std::filesystem::is_regular_file(OnCard("packages")));
        // Told as cancelled, with what it changed, not as a failure.
        EXPECT_EQ(shown.ControlText(InstResultDialog::kIdText),
                  Text("DLG_ICANCEL_1") + "\n\n" + Text("DLG_RUN_NONE_INSTALLED"));
        Click(shown.control(InstResultDialog::kIdClose));
    });
    page.OnInstall();
    EXPECT_TRUE(script.Finished()) << script.Waiting();
    EXPECT_NE(CardStatus("prague"), "4");
    // The choice is still there for another try.
    ASSERT_TRUE(WaitFor([&] { return page.Grid()->EnabledState(); }));
    EXPECT_EQ(page.Grid()->SelectedNames(), QStringList{"prague"});
    EXPECT_TRUE(page.control(TabInstall::kIdInstall)->isEnabled());
}

// A run that fails before it installs anything says so, and the ticks of
// what the list still shows stay for another try.
TEST_F(InstallPageTest, AFailedRunKeepsTheTicks)
{
    ChooseCard(4 * kGiB, 8 * kGiB);
    TabInstall page(Context());
    ASSERT_TRUE(page.Init());
    ASSERT_TRUE(WaitFor([&] { return page.Synchronized(); }));
    site.server.AddFixed(site.FilePath(prague, "prague.map"), 404, "not here");
    page.Session()->Service()->SetRetryBaseDelayMs(1);
    ASSERT_TRUE(Tick(*page.Grid(), "prague"));
    DialogScript script;
    script.Forbid<InstSuccessDialog>();
    script.Then<InstFailedDialog>([&](InstFailedDialog& shown) {
        // The general text, the reason with the package and file, and what was installed.
        const QString text = shown.ControlText(InstResultDialog::kIdText);
        EXPECT_TRUE(text.startsWith(Text("DLG_IFAIL_1") + "\n\n" + Text("DLG_RES_DOWNLOAD") + " ("))
            << text.toStdString();
        EXPECT_TRUE(text.contains("prague")) << text.toStdString();
        EXPECT_TRUE(text.contains("404")) << text.toStdString();
        EXPECT_TRUE(text.endsWith("\n\n" + Text("DLG_RUN_NONE_INSTALLED"))) << text.toStdString();
        Click(shown.control(InstResultDialog::kIdClose));
    });
    page.OnInstall();
    EXPECT_TRUE(script.Finished()) << script.Waiting();
    ASSERT_TRUE(WaitFor([&] { return page.Grid()->EnabledState(); }));
    EXPECT_EQ(page.Grid()->SelectedNames(), QStringList{"prague"});
    EXPECT_TRUE(page.control(TabInstall::kIdInstall)->isEnabled());
}

// A run that fails part of the way says what it installed before it failed.
TEST_F(InstallPageTest, AFailedRunSaysWhatItInstalled)
{
    ChooseCard(4 * kGiB, 8 * kGiB);
    TabInstall page(Context());
    ASSERT_TRUE(page.Init());
    ASSERT_TRUE(WaitFor([&] { return page.Synchronized(); }));
    ASSERT_TRUE(Tick(*page.Grid(), "navigator") && Tick(*page.Grid(), "prague"));
    // Both download; the program goes onto the card first, then the map
    // cannot: a file is where its folder belongs.
    testsupport::WriteFile(OnCard("maps"), "in the way");
    DialogScript script;
    script.Forbid<InstSuccessDialog>();
    script.Then<InstFailedDialog>([&](InstFailedDialog& shown) {
        const QString text = shown.ControlText(InstResultDialog::kIdText);
        EXPECT_TRUE(text.startsWith(Text("DLG_IFAIL_1") + "\n\n")) << text.toStdString();
        EXPECT_TRUE(text.contains("prague")) << "the reason names the package: " << text.toStdString();
        EXPECT_TRUE(text.endsWith("\n\n" + Text("DLG_RUN_INSTALLED") + " navigator")) << text.toStdString();
        Click(shown.control(InstResultDialog::kIdClose));
    });
    page.OnInstall();
    EXPECT_TRUE(script.Finished()) << script.Waiting();
    EXPECT_EQ(CardStatus("navigator"), "4");
    EXPECT_NE(CardStatus("prague"), "4");
}

// Removing the application asks with a warning; No changes nothing.
TEST_F(InstallPageTest, UninstallingTheApplicationWarnsAndNoKeepsEverything)
{
    ChooseCard(4 * kGiB, 8 * kGiB);
    TabInstall page(Context());
    ASSERT_TRUE(page.Init());
    ASSERT_TRUE(WaitFor([&] { return page.Synchronized(); }));
    ASSERT_TRUE(Tick(*page.Grid(), "navigator"));
    DialogScript install;
    install.Then<InstSuccessDialog>(
        [](InstSuccessDialog& shown) { shown.EndDialog(TemplateDialog::kResultNext); });
    page.OnInstall();
    ASSERT_EQ(CardStatus("navigator"), "4");

    page.SetMode(true);
    ASSERT_TRUE(WaitFor([&] { return page.Grid()->EnabledState(); }));
    ASSERT_TRUE(Tick(*page.Grid(), "navigator"));
    ui.asked.clear();
    ui.Expect(kResultNo);
    DialogScript script;
    script.Forbid<DlgDownload>();
    page.OnInstall();
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0].textKey, "MB_TEXT_Q_UNINSTALL_APP");
    EXPECT_EQ(ui.asked[0].icon, MessageIcon::Warning);
    EXPECT_EQ(ui.asked[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(ui.asked[0].defaultResult, kResultNo) << "Enter keeps the application";
    EXPECT_NE(ui.asked[0].text.find("navigator"), std::string::npos);
    EXPECT_EQ(CardStatus("navigator"), "4");
    EXPECT_EQ(page.Grid()->SelectedNames(), QStringList{"navigator"}) << "the choice stays";
}

TEST_F(InstallPageTest, ADamagedDatabaseAsksToRepairIt)
{
    ChooseCard(4 * kGiB, 8 * kGiB);
    ASSERT_NO_FATAL_FAILURE(InstallFromNewPage("navigator"));
    ASSERT_EQ(CardStatus("navigator"), "4");
    const std::string database = OnCard("packages");
    std::filesystem::resize_file(database, std::filesystem::file_size(database) / 2);
    const auto keptAside = [&] {
        size_t kept = 0;
        for (const auto& entry : std::filesystem::directory_iterator(OnCard("")))
            kept += entry.path().filename().string().starts_with("packages.damaged-") ? 1 : 0;
        return kept;
    };

    // No: the page says what is wrong, and the card stays as it is.
    ui.asked.clear();
    ui.Expect(kResultNo);
    {
        TabInstall page(Context());
        EXPECT_FALSE(page.Init());
        ASSERT_EQ(ui.asked.size(), 1u);
        EXPECT_EQ(ui.asked[0].textKey, "MB_TEXT_Q_REPAIR");
        EXPECT_EQ(ui.asked[0].buttons, MessageButtons::YesNo);
        EXPECT_NE(ui.asked[0].text.find(database), std::string::npos) << ui.asked[0].text;
        EXPECT_TRUE(page.ShowsFailure());
        EXPECT_TRUE(page.ControlText(TabInstall::kIdStatus).startsWith(Text("DLG_RES_DAMAGED")));
        EXPECT_EQ(keptAside(), 0u);
    }

    // Yes: the damaged file is kept aside and the new database knows what the card holds.
    ui.Expect(kResultYes);
    TabInstall page(Context());
    ASSERT_TRUE(page.Init());
    ASSERT_TRUE(WaitFor([&] { return page.Synchronized(); }));
    EXPECT_EQ(keptAside(), 1u);
    EXPECT_EQ(CardStatus("navigator"), "4");
    EXPECT_EQ(CardStatus("prague"), "1");
    EXPECT_EQ(testsupport::ReadFile(OnCard("bin/Quendel.bin")), "the program");
}

TEST_F(InstallPageTest, ASynchronisationThatFailsSaysWhy)
{
    testsupport::RawSocketServer silent(testsupport::RawSocketServer::Mode::Silent);
    ASSERT_NE(silent.Port(), 0);
    std::string closed;
    {
        testsupport::LocalHttpServer gone;
        closed = gone.Url("/");
    }
    struct Case
    {
        int status;
        std::string body;
        QStringList shown;  // in this order
        std::string server; // the site's when empty
    };
    const Case cases[] = {
        {200,
         updatertest::CatalogueXml({}, {},
                                   "<error code=\"3\" title=\"Closed\">Service is closed today</error>\n"),
         {"Service is closed today"},
         ""},
        {500, "oops", {Text("DLG_RES_SERVERSTATUS"), "500", Text("DLG_RES_SERVERSTATUS_DO")}, ""},
        {0,
         "",
         {Text("DLG_RES_NOSERVER"), QString::fromStdString(closed), Text("DLG_RES_NOSERVER_DO")},
         closed},
        {0, "", {Text("DLG_RES_STALLED"), Text("DLG_RES_STALLED_DO")}, silent.Url("/")},
        {200, std::string(300000, ' '), {Text("DLG_TI_SYNCERR_TOOLARGE")}, ""},
    };
    // A stall the test can wait for, and a size limit the last case passes.
    Process().Settings().SetString("Updater", "StallSeconds", "1");
    Process().Settings().SetString("Updater", "MaxCatalogueBytes", "200000");
    ChooseCard(4 * kGiB, 8 * kGiB);
    for (const Case& c : cases) {
        site.server.AddFixed("/", c.status, c.body, "text/xml");
        Process().Settings().SetString("Updater", "PackagesUrl", c.server.empty() ? site.Url() : c.server);
        TabInstall page(Context());
        ASSERT_TRUE(page.Init());
        ASSERT_TRUE(
            WaitFor([&] { return page.ControlText(TabInstall::kIdStatus) != Text("DLG_TI_SYNCING"); }));
        const QString shown = page.ControlText(TabInstall::kIdStatus);
        qsizetype at = 0;
        for (const QString& part : c.shown) {
            at = shown.indexOf(part, at);
            EXPECT_GE(at, 0) << part.toStdString() << " in " << shown.toStdString();
        }
        EXPECT_FALSE(page.control(TabInstall::kIdStatus)->isHidden());
        EXPECT_FALSE(page.Synchronized());
        EXPECT_EQ(page.Grid()->GroupCount(), 0);
        // The message takes the grid's place, with a way to try again.
        EXPECT_TRUE(page.ShowsFailure());
        EXPECT_TRUE(page.Grid()->isHidden());
        EXPECT_FALSE(page.control(TabInstall::kIdRetry)->isHidden());
    }
}

// Refresh waits while the package list loads: pressing it cannot cut into
// the load, and the ticks stay.
TEST_F(InstallPageTest, RefreshIsOffWhileThePackageListLoadsAndTheTicksStay)
{
    ChooseCard(4 * kGiB, 8 * kGiB);
    // The catalogue is held back until the test lets it go.
    httplib::Client client(site.Url().substr(0, site.Url().size() - 1));
    const httplib::Result catalogue = client.Get("/");
    ASSERT_TRUE(catalogue && catalogue->status == 200);
    testsupport::LocalHttpServer::Body held;
    held.content = catalogue->body;
    held.contentType = "text/xml";
    held.held = true;
    site.server.AddBody("/", held);

    TabInstall page(Context());
    page.show();
    ASSERT_TRUE(page.Init());
    ASSERT_TRUE(WaitFor([&] { return !page.control(TabInstall::kIdRefresh)->isEnabled(); }));
    Click(page.control(TabInstall::kIdRefresh));
    EXPECT_EQ(page.Session()->State(), updaterlib::UpdaterState::Synchronizing) << "the load goes on";
    EXPECT_EQ(page.ControlText(TabInstall::kIdStatus), Text("DLG_TI_SYNCING"));

    site.server.OpenGate();
    ASSERT_TRUE(WaitFor([&] { return page.Synchronized() && page.Grid()->EnabledState(); }));
    EXPECT_TRUE(page.control(TabInstall::kIdRefresh)->isEnabled());
    ASSERT_TRUE(Tick(*page.Grid(), "prague"));
    Click(page.control(TabInstall::kIdRefresh));
    EXPECT_EQ(page.Grid()->SelectedNames(), QStringList{"prague"});
}

// A refresh that fails after a good one leaves no stale list to click: the
// message stands in its place until a retry brings the list back.
TEST_F(InstallPageTest, AFailedRefreshReplacesTheListUntilARetrySucceeds)
{
    ChooseCard(4 * kGiB, 8 * kGiB);
    {
        // A page whose session never opened builds it on a retry.
        std::filesystem::create_directories(OnCard("packages/x"));
        TabInstall broken(Context());
        broken.show();
        EXPECT_FALSE(broken.Init());
        EXPECT_TRUE(broken.ShowsFailure());
        std::filesystem::remove_all(OnCard("packages"));
        Click(broken.control(TabInstall::kIdRetry));
        ASSERT_TRUE(WaitFor([&] { return broken.Synchronized(); }));
        EXPECT_FALSE(broken.ShowsFailure());
    }

    TabInstall page(Context());
    page.resize(700, 400);
    page.show();
    ASSERT_TRUE(page.Init());
    ASSERT_TRUE(WaitFor([&] { return page.Synchronized(); }));
    EXPECT_FALSE(page.Grid()->isHidden());
    EXPECT_FALSE(page.ShowsFailure());
    EXPECT_TRUE(page.control(TabInstall::kIdRetry)->isHidden());

    // The user's choice, which differs from what the page ticks at first.
    ASSERT_TRUE(Tick(*page.Grid(), "navigator") && Tick(*page.Grid(), "prague"));
    const QStringList chosen = page.Grid()->SelectedNames();
    ASSERT_EQ(chosen.size(), 2);

    site.server.AddFixed("/", 500, "oops", "text/plain");
    ASSERT_TRUE(WaitFor([&] { return page.control(TabInstall::kIdGetAvailable)->isEnabled(); }));
    Click(page.control(TabInstall::kIdGetAvailable));
    ASSERT_TRUE(WaitFor([&] { return page.ShowsFailure(); }));
    EXPECT_TRUE(page.ControlText(TabInstall::kIdStatus).startsWith(Text("DLG_RES_SERVERSTATUS")));
    EXPECT_FALSE(page.Grid()->isVisible());
    EXPECT_TRUE(page.control(TabInstall::kIdRetry)->isVisible());
    EXPECT_EQ(page.ControlText(TabInstall::kIdRetry), Text("DLG_TI_BTN_RETRY"));

    site.Publish({navigator, prague}, {{"apps", ""}, {"maps", ""}});
    ASSERT_TRUE(WaitFor([&] { return page.control(TabInstall::kIdRetry)->isEnabled(); }));
    Click(page.control(TabInstall::kIdRetry));
    ASSERT_TRUE(
        WaitFor([&] { return !page.ShowsFailure() && page.control(TabInstall::kIdStatus)->isHidden(); }));
    EXPECT_TRUE(page.Grid()->isVisible());
    EXPECT_GT(page.Grid()->GroupCount(), 0);
    EXPECT_EQ(page.Grid()->SelectedNames(), chosen) << "the ticks outlive the failure and the retry";

    // Alt and the retry's letter tries again as a click does, at once
    // after the failure shows.
    site.server.AddFixed("/", 500, "oops", "text/plain");
    Click(page.control(TabInstall::kIdGetAvailable));
    ASSERT_TRUE(WaitFor([&] { return page.ShowsFailure(); }));
    site.Publish({navigator, prague}, {{"apps", ""}, {"maps", ""}});
    const size_t asked = site.server.Requests().size();
    const QKeySequence retry =
        QKeySequence::mnemonic(page.control<QAbstractButton>(TabInstall::kIdRetry)->text());
    ASSERT_FALSE(retry.isEmpty());
    QApplication::setActiveWindow(&page);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    QTest::keyClick(&page, retry[0].key(), retry[0].keyboardModifiers());
    ASSERT_TRUE(
        WaitFor([&] { return !page.ShowsFailure() && page.control(TabInstall::kIdStatus)->isHidden(); }));
    EXPECT_GT(site.server.Requests().size(), asked);
    EXPECT_EQ(page.Grid()->SelectedNames(), chosen);
}

// A real card pulled out while the page shows it: without Refresh the
// target line says so and nothing is installed, the ticks staying; put back,
// the page reads the card again and installs, the ticks still there.
TEST_F(InstallPageTest, ThePageFollowsItsCardOutAndBackIn)
{
    testsupport::MountedCard real(testsupport::MountedCard::FileSystem::Exfat);
    if (!real.Ok())
        GTEST_SKIP() << real.SkipReason();
    testsupport::ScopedEnv cards{"QND_CARD_DIRS", real.Path()};
    const std::string root = real.Path() + "/";
    SetCurrentTargetKind(false);
    SetCurrentDrive(LogicalDrive("CARD", root));
    {
        TabInstall page(Context());
        page.show();
        ASSERT_TRUE(page.Init());
        ASSERT_TRUE(WaitFor([&] { return page.Synchronized(); }));
        EXPECT_FALSE(page.CardGone());
        ASSERT_TRUE(Tick(*page.Grid(), "prague"));
        ASSERT_TRUE(WaitFor([&] { return page.control(TabInstall::kIdInstall)->isEnabled(); }));
        const auto readBefore = page.Session()->Service();

        ASSERT_TRUE(real.Unmount());
        ASSERT_TRUE(WaitFor([&] { return page.CardGone(); }, 5000)) << "the page did not see the card go";
        // The target line has one line; the whole advice is on the page that begins without the card.
        EXPECT_EQ(page.ControlText(TabInstall::kIdTarget),
                  Text("DLG_TI_CARD_OUT").replace("{card}", QString::fromStdString(root)));
        EXPECT_FALSE(page.control(TabInstall::kIdInstall)->isEnabled());
        EXPECT_TRUE(page.control(TabInstall::kIdChooseStorage)->isEnabled()) << "the way to another storage";
        EXPECT_EQ(page.Grid()->SelectedNames(), QStringList{"prague"});
        {
            DialogScript script;
            script.Forbid<DlgDownload>();
            page.OnInstall();
        }
        EXPECT_TRUE(site.server.RequestsFor(site.FilePath(prague, "prague.map")).empty());
        const std::string map = real.Path() + "/Trevandor Car Navigation/maps/prague.map";
        EXPECT_FALSE(std::filesystem::exists(map));

        ASSERT_TRUE(real.Mount()) << real.SkipReason();
        ASSERT_TRUE(WaitFor([&] { return !page.CardGone() && page.Synchronized(); }, 5000))
            << "the page did not see the card come back";
        EXPECT_NE(page.Session()->Service(), readBefore) << "the card's database is read again";
        // Measured as it came back.
        EXPECT_TRUE(page.ControlText(TabInstall::kIdTarget)
                        .startsWith(Text("DLG_TI_TARGET") + " " + QString::fromStdString(root) + " ("))
            << page.ControlText(TabInstall::kIdTarget).toStdString();
        EXPECT_GT(GetCurrentTarget().drive.totalSize, 0u);
        EXPECT_EQ(page.Grid()->SelectedNames(), QStringList{"prague"});
        ASSERT_TRUE(WaitFor([&] { return page.control(TabInstall::kIdInstall)->isEnabled(); }));
        DialogScript install;
        install.Then<InstSuccessDialog>(
            [](InstSuccessDialog& shown) { Click(shown.control(InstResultDialog::kIdClose)); });
        page.OnInstall();
        EXPECT_TRUE(install.Finished()) << install.Waiting();
        EXPECT_EQ(testsupport::ReadFile(map), std::string(200000, 's'));
    }
    // A page that began while its card was out comes alive when it is put in
    // (the first page, closed, has left the card); the folder goes with the
    // mount, as an automounter does it.
    ASSERT_TRUE(real.Unmount());
    ASSERT_TRUE(std::filesystem::remove(real.Path()));
    TabInstall later(Context());
    EXPECT_FALSE(later.Init());
    EXPECT_TRUE(later.CardGone());
    EXPECT_TRUE(later.ShowsFailure());
    EXPECT_EQ(later.ControlText(TabInstall::kIdStatus),
              Text("DLG_TI_CARD_GONE").replace("{card}", QString::fromStdString(root)));
    EXPECT_FALSE(std::filesystem::exists(real.Path())) << "nothing is made where the card belongs";
    ASSERT_TRUE(real.Mount()) << real.SkipReason();
    ASSERT_TRUE(WaitFor([&] { return later.Synchronized() && !later.ShowsFailure(); }, 5000));
    EXPECT_FALSE(later.CardGone());
}

// A package that the card cannot hold is refused before anything is
// downloaded: the message and the failure page say, in the user's language,
// which file and which rule.
TEST_F(InstallPageTest, APackageTheCardRefusesIsToldAndNothingIsDownloaded)
{
    // Two files whose names differ only in letter case, on the card folder,
    // which keeps to the case rule of a real card; in Czech.
    locale.SelectLanguage(kLocaleCzech);
    ApplyUiLanguage(kLocaleCzech);
    // The windows of the tests after this one speak English, whatever fails here.
    const struct EnglishAfter
    {
        ~EnglishAfter() { ApplyUiLanguage(kLocaleEnglish); }
    } englishAfter;
    ChooseCard(4 * kGiB, 8 * kGiB);
    const QString caseRule =
        Text("CARD_RULE_CASE").replace("{file}", "maps/Prague.map").replace("{other}", "maps/PRAGUE.MAP");
    ASSERT_NE(caseRule, QString::fromUtf8("CARD_RULE_CASE")) << "the text is in the Czech file";
    ExpectRefused(
        {"twins", "1", "map", {"maps"}, {{"Prague.map", "upper"}, {"PRAGUE.MAP", "lower"}}, 0, "maps"},
        caseRule);
}

// A colon on a real FAT32 card.
TEST_F(InstallPageTest, APackageARealFat32CardRefusesIsToldAndNothingIsDownloaded)
{
    testsupport::MountedCard real(testsupport::MountedCard::FileSystem::Fat32);
    if (!real.Ok())
        GTEST_SKIP() << real.SkipReason();
    testsupport::ScopedEnv cards{"QND_CARD_DIRS", real.Path()};
    // fusefat reports no sizes: the wizard's are given.
    ChooseCard(4 * kGiB, 8 * kGiB, real.Path());
    ExpectRefused({"colon", "1", "map", {"maps"}, {{"cz:1.map", "map"}}, 0, "maps"},
                  Text("CARD_RULE_CHARACTER").replace("{file}", "maps/cz:1.map"));
    EXPECT_FALSE(std::filesystem::exists(real.Path() + "/Trevandor Car Navigation/maps"));
}

} // namespace
