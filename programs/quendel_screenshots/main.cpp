// quendel-screenshots: renders the installer's windows offscreen, with the
// translation files beside the program, into PNG files:
//   quendel-screenshots [--scale N] [--language LCID] OUTPUT_FOLDER
// writes wizard-step1, wizard-step2 (a memory card listed), main-window, the
// favourites page (with categories on the card), the new-category dialog,
// the install page (with a sample catalogue, and after its catalogue could
// not be had), the question before an uninstall, the two progress dialogs
// (and the download waiting for the server) and the other dialogs, each
// named "<window>-<language>-<scale in percent>.png".

#include "installer/app/CommandLine.h"
#include "installer/app/ProcessSetup.h"
#include "installer/localization/LocaleManager.h"
#include "installer/rapi/RapiFunctions.h"
#include "melcoralib/favorites/FavCat.h"
#include "melcoralib/graphic/AbstractDataAdapter.h"
#include "platform/Paths.h"
#include "quendel_wizard/AppContext.h"
#include "quendel_wizard/ConnDevSplashDlg.h"
#include "quendel_wizard/DlgCheckInstFiles.h"
#include "quendel_wizard/DlgDownload.h"
#include "quendel_wizard/DlgInstStep1.h"
#include "quendel_wizard/DlgInstStep2.h"
#include "quendel_wizard/DlgInstStep3.h"
#include "quendel_wizard/DlgNewFav.h"
#include "quendel_wizard/InstFailedDialog.h"
#include "quendel_wizard/InstSuccessDialog.h"
#include "quendel_wizard/InstallGrid.h"
#include "quendel_wizard/LocalText.h"
#include "quendel_wizard/PageHost.h"
#include "quendel_wizard/QndWizardDlg.h"
#include "quendel_wizard/QtUserInterfaceServices.h"
#include "quendel_wizard/ServiceEvents.h"
#include "quendel_wizard/TabFav.h"
#include "quendel_wizard/TabInstall.h"
#include "quendel_wizard/UiLanguage.h"
#include "quendel_wizard/WizardStyle.h"
#include "updaterlib/EngineRecords.h"
#include "updaterlib/GroupModel.h"
#include "updaterlib/PackageModel.h"
#include "updaterlib/UpdaterService.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace wizard;

// The longest wait, in milliseconds, for the install page to leave its syncing state or show its
// failure; after that the shot is taken as things stand.
constexpr qint64 kSyncPatienceMs = 10000;

// Command-line settings: scale is the Qt scale factor and also gives the percent in file names,
// and language is an LCID handed to the locale manager.
struct Options
{
    double scale = 1;
    int language = kLocaleEnglish;
    QString output;
};

// Accepts --scale N, --language LCID and one output folder, in any order. A flag without its
// value, any other flag or a second folder fails. std::atof and std::atoi turn a non-number into
// 0, so "--scale x" fails at the scale > 0 check, while "--language x" gives language 0.
bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--scale" && i + 1 < argc)
            options.scale = std::atof(argv[++i]);
        else if (argument == "--language" && i + 1 < argc)
            options.language = std::atoi(argv[++i]);
        else if (!argument.empty() && argument[0] != '-' && options.output.isEmpty())
            options.output = QString::fromLocal8Bit(argv[i]);
        else
            return false;
    }
    return !options.output.isEmpty() && options.scale > 0;
}

// Runs `run` (a modal run) and, as soon as a visible window of `Window`
// comes up, lets `prepare` set it up, saves it and lets `end` finish it.
// `before` may act on windows that come first (the wizard ahead of the main
// window).
class Shooter
{
public:
    // Example: a language name L at scale 1.25 gives the suffix "-L-125.png", because 1.25 × 100
    // rounds to 125.
    Shooter(const Options& options, const char* languageName) : m_options(options)
    {
        m_suffix = QString("-%1-%2.png").arg(languageName).arg(qRound(options.scale * 100));
    }

    // Polls the top-level widgets every 20 ms while run blocks in its modal loop. The first
    // visible Window stops the poll and goes to prepare; 100 ms later it is grabbed to name plus
    // suffix and handed to end, which has to close it so that run returns. The result is whether
    // the PNG was written, so it stays false when no Window ever shows.
    template <class Window>
    bool Shoot(const QString& name, const std::function<void()>& run, const std::function<void(Window&)>& end,
               const std::function<void(QWidget&)>& before = {},
               const std::function<void(Window&)>& prepare = {})
    {
        bool saved = false;
        // Everything is captured by reference, which relies on run() blocking until end has closed
        // the window.
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (!widget->isVisible())
                    continue;
                if (auto* window = qobject_cast<Window*>(widget)) {
                    // The poll is stopped first, so event processing inside prepare can't start a
                    // second shot of the same window.
                    poll.stop();
                    if (prepare)
                        prepare(*window);
                    // Let the window settle (layout, first paint) before the grab.
                    QTimer::singleShot(100, window, [&, window] {
                        const QString file = QDir(m_options.output).filePath(name + m_suffix);
                        saved = window->grab().save(file, "PNG");
                        std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(file));
                        end(*window);
                    });
                    // This ends the current scan, so windows after this one in the list are not
                    // passed to before.
                    return;
                }
                // This runs on every 20 ms tick for each other visible top-level widget, so before
                // may see the same widget many times.
                if (before)
                    before(*widget);
            }
        });
        poll.start();
        run();
        return saved;
    }

private:
    const Options& m_options;
    QString m_suffix;
};

// Queues a click on the Next button of the first or second wizard step; any other widget, or one
// that is not a ControlRegistry, is left alone. The zero-delay timer makes the click happen after
// the poll tick returns, not inside it, and repeated ticks may queue further clicks until the step
// closes.
void ClickNext(QWidget& widget)
{
    // The wizard at start-up goes through with what it proposes.
    const int next = qobject_cast<DlgInstStep1*>(&widget)   ? DlgInstStep1::kIdNext
                     : qobject_cast<DlgInstStep2*>(&widget) ? DlgInstStep2::kIdNext
                                                            : 0;
    if (auto* dialog = dynamic_cast<ControlRegistry*>(&widget); dialog && next)
        if (auto* button = dialog->control<QPushButton>(next))
            QTimer::singleShot(0, button, &QPushButton::click);
}

// Favourites categories on the card, as a navigator would have them.
void MakeCategories(const QString& folder)
{
    // Each pair is a category name and the number of favourites it gets.
    const std::pair<const char*, int> categories[] = {
        {"Restaurants", 24}, {"Fuel stations", 57}, {"Camping", 8}, {"Friends", 5}, {"Museums", 13},
    };
    QDir().mkpath(folder);
    for (const auto& [name, count] : categories) {
        melcoralib::favorites::FavCat category;
        category.SetPath(QDir(folder).filePath(name).toStdString());
        // A category that cannot be created is skipped, and the others are still made.
        if (!category.Create())
            continue;
        for (int i = 0; i < count; ++i) {
            melcoralib::favorites::FavRecord record;
            record.name = std::string(name) + " " + std::to_string(i + 1);
            // Coordinates step by 100 per record from a fixed base, so each record in a category
            // sits at its own position.
            record.x = 1600000 + i * 100;
            record.y = 5600000 + i * 100;
            category.AddFavorite(record);
        }
        category.Close();
    }
}

// A catalogue for the install page, as the package and group models would
// answer it: integer and text cells by column.
class SampleTable : public melcoralib::graphic::AbstractDataAdapter
{
public:
    // A row's cells are keyed by column number; a column that is absent reads as 0 or as an empty
    // text.
    struct Row
    {
        std::map<int, int32_t> numbers;
        std::map<int, std::string> texts;
    };
    explicit SampleTable(std::vector<Row> rows) : m_rows(std::move(rows)) {}
    int GetRowCount() const override { return static_cast<int>(m_rows.size()); }
    // Columns run from 0 to PackageModel::kTrial, so any package-model column index up to kTrial
    // is within the table.
    int GetColumnCount() const override { return updaterlib::PackageModel::kTrial + 1; }
    const char* GetTextValue(int row, int column) const override
    {
        // at() throws for a row outside the table, rather than reading past it.
        const auto found = m_rows.at(row).texts.find(column);
        return found == m_rows.at(row).texts.end() ? "" : found->second.c_str();
    }
    int32_t GetIntValue(int row, int column) const override
    {
        const auto found = m_rows.at(row).numbers.find(column);
        return found == m_rows.at(row).numbers.end() ? 0 : found->second;
    }
    // Every column is reported as an integer column, whatever the row holds.
    int GetColumnType(int) const override { return kIntColumn; }
    const char* GetColumnName(int) const override { return ""; }

private:
    std::vector<Row> m_rows;
};

// Groups are keyed by parent id, with -1 for the top level, and packages are keyed by their group
// id. Each returned function builds a fresh SampleTable from the rows of the id it is asked for,
// or an empty table for an unknown id. The third top-level group is marked as required.
InstallGrid::Models SampleCatalogue()
{
    using updaterlib::GroupModel;
    using updaterlib::PackageModel;
    // The largest sample, 1830 MiB, is 1 918 894 080 bytes, which still fits in int32_t.
    constexpr int32_t kMiB = 1024 * 1024;
    const auto group = [](int id, const char* name, const char* description) {
        return SampleTable::Row{{{GroupModel::kGroupId, id}},
                                {{GroupModel::kGroupName, name}, {GroupModel::kDescription, description}}};
    };
    const auto package = [](int id, const char* name, int32_t size, int status, int type, bool mandatory) {
        return SampleTable::Row{{{PackageModel::kId, id},
                                 {PackageModel::kSize, size},
                                 {PackageModel::kStatus, status},
                                 {PackageModel::kType, type},
                                 {PackageModel::kMandatory, mandatory ? 1 : 0}},
                                {{PackageModel::kName, name}}};
    };
    auto groups = std::make_shared<std::map<int, std::vector<SampleTable::Row>>>();
    auto packages = std::make_shared<std::map<int, std::vector<SampleTable::Row>>>();
    (*groups)[-1] = {group(1, "Trevandor Car Navigation", ""), group(2, "Maps", "Europe"),
                     group(3, "Voices", "choose one")};
    (*groups)[-1][2].numbers[GroupModel::kRequired] = 1;
    (*packages)[1] = {package(10, "Navigator 7.1", 38 * kMiB, 1, 1, true),
                      package(11, "Night skin", 3 * kMiB, 1, 2, false)};
    (*packages)[2] = {package(20, "Austria", 290 * kMiB, 1, 3, false),
                      package(21, "Czech Republic", 412 * kMiB, 3, 3, false),
                      package(22, "Germany", 1830 * kMiB, 1, 3, false)};
    (*packages)[3] = {package(30, "English (Emma)", 12 * kMiB, 1, 4, false),
                      package(31, "German (Hans)", 12 * kMiB, 1, 4, false)};
    // Each returned function holds its own copy of the shared pointer, so the maps outlive this
    // function for as long as the functions are kept.
    const auto table = [](const std::shared_ptr<std::map<int, std::vector<SampleTable::Row>>>& rows) {
        return [rows](int id) -> InstallGrid::Model {
            const auto found = rows->find(id);
            return std::make_shared<SampleTable>(found == rows->end() ? std::vector<SampleTable::Row>{}
                                                                      : found->second);
        };
    };
    return {table(groups), table(packages)};
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--scale N] [--language LCID] OUTPUT_FOLDER\n", argv[0]);
        // Status 2 means bad usage, 1 means some shot failed and 0 means every shot was written.
        return 2;
    }
    // A platform set by the caller is kept; otherwise windows render offscreen with no display.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // This is set before the QApplication is made, since Qt reads the scale factor at start-up.
    setenv("QT_SCALE_FACTOR", QByteArray::number(options.scale).constData(), 1);
    QApplication application(argc, argv);
    // Closing each shot's window must not end the application, because more shots follow.
    application.setQuitOnLastWindowClosed(false);
    ApplyWizardStyle();
    QDir().mkpath(options.output);

    // A memory card of its own, and no device link: the wizard then explains
    // what the device choice needs.
    // A fixed place, so that the card's entry reads the same on every run.
    QTemporaryDir folder(QDir::tempPath() + "/quendel-screenshots-XXXXXX");
    const QString cardPath = QDir::tempPath() + "/NAVI_CARD";
    // The card folder is removed at the end only when this run made it, so a folder that was
    // already there is left in place.
    const bool cardMade = !QDir(cardPath).exists();
    QDir().mkpath(cardPath);
    // The card folder reaches the installer through the QND_CARD_DIRS environment variable.
    setenv("QND_CARD_DIRS", cardPath.toLocal8Bit().constData(), 1);
    LoadRapiLibrary("/nonexistent/librapi.so");

    LocaleManager locale;
    locale.SelectLanguage(options.language);
    ApplyUiLanguage(locale.CurrentLanguage());
    // LanguageName may return null, which is why "unknown" stands in below.
    const char* languageName = LanguageName(locale.CurrentLanguage());
    QtUserInterfaceServices ui;
    // The working folder is the temporary folder with a trailing slash.
    ProcessSetup setup(ComposeCommandLine({platform::ProgramPath()}), folder.path().toStdString() + "/",
                       platform::ProgramFolder());
    setup.languageCode = options.language;
    AppContext context{ui, setup};

    Shooter shooter(options, languageName ? languageName : "unknown");
    const auto endCancel = [](TemplateDialog& dialog) { dialog.EndDialog(TemplateDialog::kResultCancel); };
    bool ok = true;
    {
        DlgInstStep1 step(context, 0);
        // Each shot is ANDed into ok, so one failed write makes the exit status 1 while the
        // remaining shots still run.
        ok &= shooter.Shoot<DlgInstStep1>(
            "wizard-step1", [&] { step.DoModal(); }, endCancel);
    }
    {
        DlgInstStep2 step(context, false, 0);
        ok &= shooter.Shoot<DlgInstStep2>(
            "wizard-step2", [&] { step.DoModal(); }, endCancel);
    }
    {
        InstSuccessDialog page(context, false);
        ok &= shooter.Shoot<InstSuccessDialog>(
            "install-success", [&] { page.DoModal(); }, endCancel);
    }
    {
        InstFailedDialog page(context, false);
        ok &= shooter.Shoot<InstFailedDialog>(
            "install-failed", [&] { page.DoModal(); }, endCancel);
    }
    {
        // A run the user cancelled after one package was installed.
        InstFailedDialog page(context, false);
        page.SetOutcome(true, QStringList{"Czech Republic"});
        ok &= shooter.Shoot<InstFailedDialog>(
            "install-cancelled", [&] { page.DoModal(); }, endCancel);
    }
    {
        // The question before an uninstall that takes the application.
        MessageRequest question = LocalMessage("MB_CAP_QND", "MB_TEXT_Q_UNINSTALL_APP", MessageIcon::Warning,
                                               MessageButtons::YesNo);
        // The sample package names are appended to the localized question text.
        question.text += "\n\nNavigator 7.1\nAustria";
        ok &= shooter.Shoot<QMessageBox>(
            "uninstall-question", [&] { ui.ShowMessage(question); }, [](QMessageBox& box) { box.reject(); });
    }
    {
        // The splash is modeless and shown at once, so it is grabbed directly without Shooter,
        // with the same file-name pattern built by hand.
        ConnDevSplashDlg splash(context);
        splash.ShowModeless();
        const QString file = QDir(options.output)
                                 .filePath("connect-splash"
                                           + QString("-%1-%2.png")
                                                 .arg(languageName ? languageName : "unknown")
                                                 .arg(qRound(options.scale * 100)));
        ok &= splash.grab().save(file, "PNG");
        std::printf("wrote %s\n", qPrintable(file));
    }
    {
        // The main window in full mode, after the wizard at start-up; its
        // language is the stored choice of a user of our own.
        setenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit().constData(), 1);
        // XDG_CONFIG_HOME now points into the temporary folder, so the settings file written here
        // is kept apart from the user's own settings.
        QDir().mkpath(folder.filePath("Trevandor"));
        QFile config(folder.filePath("Trevandor/Car NavigationWizard.conf"));
        if (config.open(QIODevice::WriteOnly))
            config.write(QByteArray("Language=") + QByteArray::number(options.language) + "\n");
        config.close();
        // ClickNext takes the start-up wizard through its two steps, so only the main window
        // matches the shot.
        QndWizardDlg window(context);
        ok &= shooter.Shoot<QndWizardDlg>(
            "main-window", [&] { window.DoModal(); }, endCancel, ClickNext);
    }
    {
        // The favourites page of the same window, listing the card's categories.
        const QString favourites = cardPath + "/Trevandor Car Navigation/favorites";
        // Checked before MakeCategories, so the folder is removed afterwards only when this run
        // made it.
        const bool favouritesMade = !QDir(favourites).exists();
        MakeCategories(favourites);
        QndWizardDlg window(context);
        ok &= shooter.Shoot<QndWizardDlg>(
            "favourites-page", [&] { window.DoModal(); }, endCancel, ClickNext,
            [](QndWizardDlg& shown) {
                // prepare switches to the favourites page and refreshes it, so the categories just
                // made appear before the grab.
                shown.ShowPage(QndWizardDlg::kPageFavourites);
                if (auto* page = qobject_cast<TabFav*>(shown.Pages()->Page(QndWizardDlg::kPageFavourites)))
                    page->Refresh(true);
            });
        // The same page while it copies a category.
        QndWizardDlg copying(context);
        // A second window is set up to look as if it were in the middle of a copy: the status,
        // counter and progress bar are filled in by hand and shown, with no copy running.
        ok &= shooter.Shoot<QndWizardDlg>(
            "favourites-copying", [&] { copying.DoModal(); }, endCancel, ClickNext,
            [&folder](QndWizardDlg& shown) {
                shown.ShowPage(QndWizardDlg::kPageFavourites);
                auto* page = qobject_cast<TabFav*>(shown.Pages()->Page(QndWizardDlg::kPageFavourites));
                if (!page)
                    return;
                page->Refresh(true);
                page->SetControlText(
                    TabFav::kIdStatus,
                    QString("%1 (40%)").arg(QString::fromStdString(page->LocalFolder() + "Museums")));
                // "4/5" and 40 percent are display values only, matching the five sample
                // categories.
                page->SetControlText(TabFav::kIdCounter, "4/5");
                page->control<QProgressBar>(TabFav::kIdProgress)->setValue(40);
                for (const int id : {TabFav::kIdStatus, TabFav::kIdCounter, TabFav::kIdProgress})
                    page->control(id)->show();
            });
        // Runs after both favourites shots, which need the categories on the card.
        if (favouritesMade)
            QDir(favourites).removeRecursively();
    }
    {
        QndWizardDlg window(context);
        // Only the page is switched, and the tracks page is shot as the window builds it.
        ok &= shooter.Shoot<QndWizardDlg>(
            "tracks-page", [&] { window.DoModal(); }, endCancel, ClickNext,
            [](QndWizardDlg& shown) { shown.ShowPage(QndWizardDlg::kPageTracks); });
    }
    {
        // The dialog's folder lies under the temporary folder, and its fields get sample values
        // before the grab.
        DlgNewFav dialog(context, folder.path().toStdString() + "/Favorites/");
        ok &= shooter.Shoot<DlgNewFav>(
            "new-favourites", [&] { dialog.DoModal(); }, endCancel, {},
            [](DlgNewFav& shown) {
                shown.control<QLineEdit>(DlgNewFav::kIdName)->setText("Restaurants");
                shown.SetControlText(DlgNewFav::kIdFile, "/home/user/Documents/restaurants.csv");
                shown.SetControlText(DlgNewFav::kIdIcon, "/home/user/Pictures/restaurant.png");
            });
    }
    {
        // The install page with a catalogue and a selection.
        QndWizardDlg window(context);
        ok &= shooter.Shoot<QndWizardDlg>(
            "install-page", [&] { window.DoModal(); }, endCancel, ClickNext,
            [](QndWizardDlg& shown) {
                shown.ShowPage(QndWizardDlg::kPageInstall);
                TabInstall* page = shown.InstallPage();
                if (!page)
                    return;
                // The page's own catalogue request finds no server here;
                // its outcome comes first, then the sample takes its place.
                QElapsedTimer clock;
                clock.start();
                // Waits up to kSyncPatienceMs while the status still shows the syncing text,
                // processing events in 20 ms slices so the page's failed request can come back;
                // the grab's 100 ms timer is queued only after prepare returns.
                while (page->ControlText(TabInstall::kIdStatus) == LocalText("DLG_TI_SYNCING")
                       && clock.elapsed() < kSyncPatienceMs)
                    QApplication::processEvents(QEventLoop::AllEvents, 20);
                // The failure's panel (the status text's parent) gives the grid its place back.
                page->control(TabInstall::kIdStatus)->parentWidget()->hide();
                page->Grid()->show();
                page->Grid()->SetEnabledState(true);
                // Build fills the grid with the sample catalogue, replacing whatever the failed
                // request left there.
                page->Grid()->Build(SampleCatalogue());
                // Packages 22 and 30 of the sample are then checked, so the shot shows a
                // selection.
                for (const int id : {22, 30})
                    for (const QModelIndex& row : page->Grid()->PackageRows(id))
                        page->Grid()->model()->setData(row, Qt::Checked, Qt::CheckStateRole);
            });
    }
    {
        // The install page whose catalogue could not be had: no server here.
        QndWizardDlg window(context);
        ok &= shooter.Shoot<QndWizardDlg>(
            "install-page-failed", [&] { window.DoModal(); }, endCancel, ClickNext,
            [](QndWizardDlg& shown) {
                TabInstall* page = shown.InstallPage();
                QElapsedTimer clock;
                clock.start();
                // With no install page the loop is skipped and the shot is taken at once;
                // otherwise it waits until the failure shows or the patience runs out.
                while (page && !page->ShowsFailure() && clock.elapsed() < kSyncPatienceMs)
                    QApplication::processEvents(QEventLoop::AllEvents, 20);
            });
    }
    {
        // The progress dialogs over a service that is not running; their
        // progress comes from here.
        updaterlib::UpdaterService idle(nullptr, folder.path().toStdString(), "wince", nullptr, "WIN32",
                                        "1.0", nullptr);
        // An aliasing shared_ptr with an empty owner shares the stack object without the pointer
        // ever deleting it.
        std::shared_ptr<updaterlib::UpdaterService> service(std::shared_ptr<void>(), &idle);
        ServiceEvents events;
        constexpr uint64_t kMiB = 1024 * 1024;
        // Two reports four seconds apart, as the service would send them,
        // on the dialog's own clock: the bytes, the speed and the time left,
        // and the file at work. A download's work counts its check as a
        // second half; its bytes are what the dialog shows.
        int64_t now = 0;
        // Sets the dialogs' clock to at and sends one progress event. For a download the work
        // total is doubled, because the check counts as a second half, while the byte fields keep
        // the real size. Example: 120 of 412 MiB gives work 120 of 824 MiB and bytes 120 of 412
        // MiB.
        const auto report = [&](uint32_t kind, uint64_t bytes, uint64_t bytesTotal, uint64_t fileDone,
                                uint64_t fileTotal, int64_t at) {
            now = at;
            const bool preparing = kind == updaterlib::kProgressDownload;
            updaterlib::ProgressEvent event(kind, bytes, preparing ? 2 * bytesTotal : bytesTotal, "cz.qmp");
            event.bytesDone = bytes;
            event.bytesTotal = bytesTotal;
            event.itemDone = event.fileDone = fileDone;
            event.itemTotal = event.fileTotal = fileTotal;
            events.OnProgress(event);
            // Lets the dialog take the event before the next report changes the clock.
            QApplication::processEvents();
        };
        // Package 21 with an install order, which is "Czech Republic" in the sample catalogue.
        DlgDownload download(context, service, events, {{21, updaterlib::PackageOrder::Install}});
        // The dialog's clock reads now, so the two reports 4000 apart give a known interval: 152 −
        // 120 = 32 MiB in 4 seconds.
        download.SetClock([&] { return now; });
        download.NameFile("cz.qmp", "Czech Republic");
        ok &= shooter.Shoot<DlgDownload>(
            "progress-download", [&] { download.DoModal(); }, endCancel, {},
            [&](DlgDownload&) {
                report(updaterlib::kProgressDownload, 120 * kMiB, 412 * kMiB, 120 * kMiB, 300 * kMiB, 0);
                report(updaterlib::kProgressDownload, 152 * kMiB, 412 * kMiB, 152 * kMiB, 300 * kMiB, 4000);
            });
        DlgDownload waiting(context, service, events, {{21, updaterlib::PackageOrder::Install}});
        waiting.SetClock([&] { return now; });
        waiting.NameFile("cz.qmp", "Czech Republic");
        ok &= shooter.Shoot<DlgDownload>(
            "progress-download-waiting", [&] { waiting.DoModal(); }, endCancel, {},
            [&](DlgDownload&) {
                // One report at time 0, then a retry-wait event with a total of 20000 at time
                // 1000, then a tick at time 4000, so the waiting state shows time passing.
                report(updaterlib::kProgressDownload, 152 * kMiB, 412 * kMiB, 152 * kMiB, 300 * kMiB, 0);
                now = 1000;
                events.OnProgress(
                    updaterlib::ProgressEvent(updaterlib::kProgressRetryWait, 0, 20000, "cz.qmp"));
                QApplication::processEvents();
                now = 4000;
                waiting.Tick();
            });
        DlgInstStep3 process(context, service, events);
        process.SetClock([&] { return now; });
        process.NameFile("cz.qmp", "Czech Republic");
        ok &= shooter.Shoot<DlgInstStep3>(
            "progress-install", [&] { process.DoModal(); }, endCancel, {},
            [&](DlgInstStep3&) {
                // The work grows from 200 to 264 MiB and the file from 60 to 124 MiB, both by 64
                // MiB in 4 seconds.
                report(updaterlib::kProgressInstall, 200 * kMiB, 412 * kMiB, 60 * kMiB, 300 * kMiB, 0);
                report(updaterlib::kProgressInstall, 264 * kMiB, 412 * kMiB, 124 * kMiB, 300 * kMiB, 4000);
            });
    }
    // Only a card folder that this run made is removed.
    if (cardMade)
        QDir(cardPath).removeRecursively();
    return ok ? 0 : 1;
}
