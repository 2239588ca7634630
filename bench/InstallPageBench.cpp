// The install page over the generated catalogue of 10 000 packages (30 000
// files, 500 groups): the page's own session on a card folder synchronises
// with quendel-server on loopback and fills the package tree, which is then
// shown and scrolled from top to bottom, offscreen. Its figures: the time
// from the page's start to its list shown; the resident memory of the
// process with the page shown before the list, and with the list; the peak
// while the list was made.

#include "Bench.h"
#include "CatalogueGenerator.h"
#include "Processes.h"
#include "installer/app/CommandLine.h"
#include "installer/app/ProcessSetup.h"
#include "installer/localization/LocaleManager.h"
#include "installer/targets/CurrentTarget.h"
#include "libs/common/setting/Settings.h"
#include "platform/Paths.h"
#include "quendel_wizard/AppContext.h"
#include "quendel_wizard/InstallGrid.h"
#include "quendel_wizard/QtUserInterfaceServices.h"
#include "quendel_wizard/TabInstall.h"
#include "quendel_wizard/UiLanguage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

constexpr qint64 kPatienceMs = 120000;
constexpr double kMiB = 1024.0 * 1024.0;

// Lets the page's events and the view's painting run for a while.
void Settle(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

std::vector<bench::Figure> InstallPage(const bench::Options& options)
{
    const std::string site = options.workDir + "/page-site";
    std::error_code ec;
    std::filesystem::create_directories(site, ec);
    bench::WriteCatalogue(site + "/updates.xml", bench::CatalogueShape{});
    bench::ServerProcess server(site);
    if (server.Url().empty()) {
        std::fprintf(stderr, "install-page: no server\n");
        return {};
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "quendel-bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    wizard::LocaleManager locale(platform::ProgramFolder() + "locales");
    locale.SelectLanguage(wizard::kLocaleEnglish);
    wizard::ApplyUiLanguage(wizard::kLocaleEnglish);
    wizard::QtUserInterfaceServices ui;

    std::vector<double> times;
    double before = 0;
    double shown = 0;
    double peak = 0;
    int packageRows = 0;
    for (int run = 0; run < options.runs; ++run) {
        const std::string folder = options.workDir + "/page-run";
        std::filesystem::remove_all(folder, ec);
        std::filesystem::create_directories(folder + "/work", ec);
        std::filesystem::create_directories(folder + "/card", ec);
        wizard::ProcessSetup setup(wizard::ComposeCommandLine({platform::ProgramFolder() + "quendel-wizard"}),
                                   folder + "/work/", platform::ProgramFolder());
        setup.Run();
        setup.Settings().SetString("Updater", "PackagesUrl", server.Url());
        // The page follows memory cards; the card folder is listed as one.
        setenv("QND_CARD_DIRS", (folder + "/card").c_str(), 1);
        wizard::LogicalDrive drive("card", folder + "/card/");
        drive.freeSize = drive.totalSize = 64ULL << 30;
        wizard::SetCurrentTargetKind(false);
        wizard::SetCurrentDrive(drive);
        wizard::AppContext context{ui, setup};

        auto page = std::make_unique<wizard::TabInstall>(context);
        page->resize(800, 600);
        page->show();
        Settle(200);
        if (run == 0)
            before = static_cast<double>(bench::ResidentBytes()) / kMiB;
        auto sampler = std::make_unique<bench::ResidentSampler>();
        if (!page->Init()) {
            std::fprintf(stderr, "install-page: the page did not begin\n");
            return {};
        }
        QElapsedTimer clock;
        clock.start();
        while (!page->Synchronized() && !page->ShowsFailure() && clock.elapsed() < kPatienceMs)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!page->Synchronized()) {
            std::fprintf(stderr, "install-page: no catalogue: %s\n",
                         page->ControlText(wizard::TabInstall::kIdStatus).toStdString().c_str());
            return {};
        }
        // The tree is built in the event that brings the catalogue; then painted.
        QApplication::processEvents();
        times.push_back(static_cast<double>(clock.elapsed()) / 1000.0);
        // Every part of the list once on the screen.
        QScrollBar* bar = page->Grid()->verticalScrollBar();
        for (int at = bar->minimum(); at <= bar->maximum(); at += std::max(1, bar->pageStep())) {
            bar->setValue(at);
            QApplication::processEvents();
        }
        const long long sampledPeak = sampler->Stop();
        if (run == 0) {
            shown = static_cast<double>(bench::ResidentBytes()) / kMiB;
            peak = static_cast<double>(sampledPeak) / kMiB;
        }
        packageRows = 0;
        const QAbstractItemModel& tree = *page->Grid()->model();
        for (int group = 0; group < tree.rowCount(); ++group) {
            const QModelIndex top = tree.index(group, 0);
            for (int row = 0; row < tree.rowCount(top); ++row)
                packageRows += tree.rowCount(tree.index(row, 0, top));
        }
        page.reset();
        wizard::SetCurrentTarget({});
    }
    if (packageRows < 10000) {
        std::fprintf(stderr, "install-page: the list holds %d package rows\n", packageRows);
        return {};
    }
    const std::string of = "install page of 10 000 packages";
    return {
        {of + ": from its start to the list shown (catalogue, merge, tree)", bench::Median(times), "s", "", 0,
         0, ""},
        {of + ": resident memory before the list", before, "MiB", "", 0, 0, ""},
        {of + ": resident memory with the list", shown, "MiB", "", 0, 0, "< 80"},
        {of + ": peak resident memory", peak, "MiB", "", 0, 0, "< 80"},
    };
}

QND_BENCHMARK("install-page", InstallPage);

} // namespace
