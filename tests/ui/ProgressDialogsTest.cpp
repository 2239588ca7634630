// The two progress dialogs over a real updater service and a local package
// site: percentages, results, and Cancel, window close and Escape.

#include "UiTestSupport.h"
#include "quendel_wizard/DlgDownload.h"
#include "quendel_wizard/DlgInstStep3.h"
#include "quendel_wizard/ServiceEvents.h"
#include "quendel_wizard/SizeFormat.h"
#include "support/engine/PackageSite.h"
#include "updaterlib/EngineRecords.h"
#include "updaterlib/UpdaterEvents.h"

#include <QProgressBar>
#include <QRegularExpression>
#include <QTest>
#include <thread>

namespace {

using namespace wizard;
using uitest::Click;
using uitest::DialogScript;
using uitest::Text;
using updaterlib::TaskKind;
using updaterlib::UpdaterResult;
using updatertest::PackageSite;
using updatertest::ServiceEventLog;
using updatertest::ServiceRig;

// Runs the event loop until `condition` holds or the patience runs out.
bool WaitFor(const std::function<bool()>& condition, int patienceMs = 10000)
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

ServiceRig::Options SiteOptions(const PackageSite& site)
{
    ServiceRig::Options options;
    options.packagesUrl = site.Url();
    return options;
}

class ProgressDialogsTest : public uitest::UiTest
{
protected:
    ProgressDialogsTest()
    {
        package.name = "maps-cz";
        package.version = "1";
        package.groups = {"Maps"};
        package.files = {{"cz.map", std::string(4096, 'm')}};
        site.Publish({package}, {{"Maps", ""}});
    }

    // Starts the service and synchronises it with the site.
    void StartService()
    {
        events.Attach(*rig.service);
        ASSERT_TRUE(rig.Start());
        rig.service->Synchronize();
        ASSERT_TRUE(rig.log->WaitTaskDone(1));
        ASSERT_EQ(rig.log->TaskDone().back().code, UpdaterResult::Ok);
        const auto rows = updatertest::Query(rig.DatabasePath(), "SELECT id FROM qnd_packages");
        ASSERT_EQ(rows.size(), 1u);
        packageId = std::stoi(rows[0][0]);
        // The synchronisation's own events must not reach the dialogs.
        QTest::qWait(50);
    }

    std::shared_ptr<updaterlib::UpdaterService> Service()
    {
        return std::shared_ptr<updaterlib::UpdaterService>(std::shared_ptr<void>(), rig.service.get());
    }

    // The package's file waits on the server until the gate opens.
    void HoldDownload()
    {
        testsupport::LocalHttpServer::Body body;
        body.size = 4096;
        body.held = true;
        site.server.AddBody(site.FilePath(package, "cz.map"), body);
    }

    PackageSite::Package package;
    PackageSite site;
    // The service stops before the events it reports to go.
    ServiceEvents events;
    ServiceRig rig{SiteOptions(site)};
    int packageId = 0;
};

// A progress report as the service publishes it, with the file at work.
std::unique_ptr<updaterlib::ProgressEvent> Report(uint32_t kind, uint64_t done, uint64_t total,
                                                  const std::string& file = {}, uint64_t fileDone = 0,
                                                  uint64_t fileTotal = 0)
{
    auto event = std::make_unique<updaterlib::ProgressEvent>(kind, done, total, file);
    event->itemDone = event->fileDone = fileDone;
    event->itemTotal = event->fileTotal = fileTotal;
    return event;
}

// A download or check report: the packages' bytes downloaded, with the work
// in which the check counts as a second half (done of total) beside them.
std::unique_ptr<updaterlib::ProgressEvent> Prepared(uint32_t kind, uint64_t bytes, uint64_t bytesTotal,
                                                    uint64_t checked, const std::string& file,
                                                    uint64_t fileDone, uint64_t fileTotal)
{
    auto event = Report(kind, bytes + checked, 2 * bytesTotal, file, fileDone, fileTotal);
    event->bytesDone = bytes;
    event->bytesTotal = bytesTotal;
    return event;
}

TEST(ProgressPercentageTest, DoneOfTotal)
{
    struct Case
    {
        uint64_t done;
        uint64_t total;
        int percent;
    };
    const Case cases[] = {
        {0, 0, 0},       {0, 200, 0},    {50, 200, 25},
        {1, 3, 33},      {199, 200, 99}, {200, 200, 100},
        {300, 200, 100}, {5, 0, 0},      {uint64_t{3} << 40, uint64_t{4} << 40, 75},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServiceProgressDialog::Percentage(c.done, c.total, "test"), c.percent)
            << c.done << " of " << c.total;
}

TEST_F(ProgressDialogsTest, DownloadShowsPercentagesAndNoKeepsItRunningUntilYesCancels)
{
    HoldDownload();
    StartService();
    DlgDownload dialog(
        Context(), Service(), events,
        {{packageId, updaterlib::PackageOrder::Install}, {99, updaterlib::PackageOrder::None}});
    EXPECT_EQ(dialog.Packages(),
              (std::vector<updaterlib::PackageRequest>{{packageId, updaterlib::PackageOrder::Install}}));

    DialogScript script;
    script.Then<DlgDownload>([&](DlgDownload& shown) {
        EXPECT_EQ(shown.windowTitle(), "Trevandor Car Wizard");
        EXPECT_EQ(shown.ControlText(DlgDownload::kIdCancel), Text("BTN_CANCEL"));
        ASSERT_TRUE(site.server.WaitForRequests(2)) << "the download has started";
        EXPECT_EQ(rig.service->State(), updaterlib::UpdaterState::Preparing);

        // Events come from the service's threads.
        std::thread([&] {
            events.OnProgress(*Prepared(updaterlib::kProgressDownload, 50, 200, 0, "", 0, 0));
        }).join();
        ASSERT_TRUE(WaitFor([&] { return shown.Percent() == 25; }));
        EXPECT_EQ(shown.ControlText(DlgDownload::kIdText), Text("DLG_DOWN_TEXT") + " (25%)");
        std::thread([&] {
            events.OnProgress(*Prepared(updaterlib::kProgressDownload, 300, 200, 0, "", 0, 0));
        }).join();
        ASSERT_TRUE(WaitFor([&] { return shown.Percent() == 100; }));
        EXPECT_EQ(shown.ControlText(DlgDownload::kIdText), Text("DLG_DOWN_TEXT") + " (100%)");
        EXPECT_EQ(shown.control<QProgressBar>(DlgDownload::kIdProgress)->value(), 100);

        // No to the question: Cancel, a window close and Escape all keep it running.
        ui.Expect(kResultNo);
        Click(shown.control(DlgDownload::kIdCancel));
        ui.Expect(kResultNo);
        shown.close();
        ui.Expect(kResultNo);
        QTest::keyClick(&shown, Qt::Key_Escape);
        EXPECT_EQ(ui.asked.size(), 3u);
        for (const MessageRequest& asked : ui.asked) {
            // Whether to stop the installation, not the program; No is what Enter gives.
            EXPECT_EQ(asked.textKey, "MB_TEXT_Q_STOP_INSTALL");
            EXPECT_EQ(asked.captionKey, "MB_CAP_QND");
            EXPECT_EQ(asked.defaultResult, kResultNo);
        }
        EXPECT_TRUE(shown.isVisible());
        EXPECT_TRUE(shown.Running());
        EXPECT_EQ(rig.service->State(), updaterlib::UpdaterState::Preparing);

        ui.Expect(kResultYes);
        Click(shown.control(DlgDownload::kIdCancel));
    });
    EXPECT_EQ(dialog.DoModal(), TemplateDialog::kResultCancel);
    EXPECT_FALSE(dialog.Running());
    site.server.OpenGate();
    ASSERT_TRUE(rig.log->WaitTaskDone(2));
    EXPECT_EQ(rig.log->TaskDone().back(),
              (ServiceEventLog::Done{updaterlib::TaskKind::Preparation, updaterlib::UpdaterResult::Cancelled,
                                     "cancelled", 0}));
    ASSERT_TRUE(WaitFor([&] { return rig.service->State() == updaterlib::UpdaterState::Idle; }));
}

TEST_F(ProgressDialogsTest, EscapeAsksAndYesStopsTheService)
{
    HoldDownload();
    StartService();
    DlgDownload dialog(Context(), Service(), events, {{packageId, updaterlib::PackageOrder::Install}});
    DialogScript script;
    script.Then<DlgDownload>([&](DlgDownload& shown) {
        ASSERT_TRUE(site.server.WaitForRequests(2));
        ui.Expect(kResultYes);
        QTest::keyClick(&shown, Qt::Key_Escape);
    });
    EXPECT_EQ(dialog.DoModal(), TemplateDialog::kResultCancel);
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0].textKey, "MB_TEXT_Q_STOP_INSTALL");
    site.server.OpenGate();
    ASSERT_TRUE(rig.log->WaitTaskDone(2));
    EXPECT_EQ(rig.log->TaskDone().back().code, updaterlib::UpdaterResult::Cancelled);

    // Late events of the service change nothing.
    events.OnProgress(updaterlib::ProgressEvent(updaterlib::kProgressDownload, 10, 20));
    events.OnTaskDone({updaterlib::TaskKind::Preparation, updaterlib::UpdaterResult::Ok, {}});
    QTest::qWait(30);
    EXPECT_EQ(dialog.Percent(), 0);
    EXPECT_EQ(dialog.result(), TemplateDialog::kResultCancel);
}

// Stopping a removal asks about the removal, and says what stays.
TEST_F(ProgressDialogsTest, StoppingARemovalAsksAboutTheRemoval)
{
    ServiceEvents fed;
    for (const bool uninstall : {false, true}) {
        ui.asked.clear();
        DlgInstStep3 process(Context(), Service(), fed);
        process.SetUninstall(uninstall);
        DialogScript script;
        script.Then<DlgInstStep3>([&](DlgInstStep3& shown) {
            ui.Expect(kResultNo);
            Click(shown.control(DlgInstStep3::kIdCancel));
            EXPECT_TRUE(shown.isVisible()) << "No keeps it going";
            fed.OnTaskDone({updaterlib::TaskKind::Processing, updaterlib::UpdaterResult::Ok, {}});
        });
        EXPECT_EQ(process.DoModal(), TemplateDialog::kResultNext);
        ASSERT_EQ(ui.asked.size(), 1u);
        EXPECT_EQ(ui.asked[0].textKey, uninstall ? "MB_TEXT_Q_STOP_UNINSTALL" : "MB_TEXT_Q_STOP_INSTALL");
        EXPECT_EQ(ui.asked[0].defaultResult, kResultNo);
        EXPECT_FALSE(Text(ui.asked[0].textKey.c_str()).isEmpty());
    }
}

TEST_F(ProgressDialogsTest, PreparingThenProcessingEndWithFinished)
{
    StartService();
    DlgDownload download(Context(), Service(), events, {{packageId, updaterlib::PackageOrder::Install}});
    EXPECT_EQ(download.DoModal(), TemplateDialog::kResultNext);
    EXPECT_EQ(download.Percent(), 100) << "the download's last progress shows";

    // Processing may end before a script would see the dialog: its state tells.
    DlgInstStep3 process(Context(), Service(), events);
    EXPECT_EQ(process.DoModal(), TemplateDialog::kResultNext);
    EXPECT_TRUE(ui.asked.empty());
    EXPECT_EQ(rig.log->TaskDone().back(), (ServiceEventLog::Done{updaterlib::TaskKind::Processing,
                                                                 updaterlib::UpdaterResult::Ok, "", 0}));
    EXPECT_EQ(process.ControlText(DlgInstStep3::kIdTotalText), Text("DLG_IS3_TOTAL") + " (100%)");
    EXPECT_EQ(process.ControlText(DlgInstStep3::kIdCancel), Text("BTN_CANCEL"));
}

TEST_F(ProgressDialogsTest, FailedPreparationEndsWithCancel)
{
    rig.service->SetRetryBaseDelayMs(1);
    site.server.AddFixed(site.FilePath(package, "cz.map"), 404);
    StartService();
    DlgDownload download(Context(), Service(), events, {{packageId, updaterlib::PackageOrder::Install}});
    EXPECT_EQ(download.DoModal(), TemplateDialog::kResultCancel);
    EXPECT_EQ(rig.log->TaskDone().back().kind, updaterlib::TaskKind::Preparation);
    EXPECT_NE(rig.log->TaskDone().back().code, UpdaterResult::Ok);
    EXPECT_TRUE(ui.asked.empty());
}

TEST_F(ProgressDialogsTest, RefusedPreparationEndsWithCancel)
{
    // A service that has not started refuses, and says so as a processing result.
    events.Attach(*rig.service);
    DlgDownload download(Context(), Service(), events, {{1, updaterlib::PackageOrder::Install}});
    EXPECT_EQ(download.DoModal(), TemplateDialog::kResultCancel);
    EXPECT_EQ(rig.log->TaskDone(),
              (std::vector<ServiceEventLog::Done>{
                  {updaterlib::TaskKind::Processing, updaterlib::UpdaterResult::Busy, "", 0}}));
}

TEST_F(ProgressDialogsTest, ProcessingFollowsInstallsRemovalsAndTheFileAtWork)
{
    // The service's own refusal goes to no one: only these events reach the dialog.
    ServiceEvents fed;
    DlgInstStep3 process(Context(), Service(), fed);
    int64_t now = 0;
    process.SetClock([&] { return now; });
    DialogScript script;
    script.Then<DlgInstStep3>([&](DlgInstStep3& shown) {
        auto* fileBar = shown.control<QProgressBar>(DlgInstStep3::kIdFileProgress);
        fed.OnProgress(*Report(updaterlib::kProgressDownload, 10, 20));
        fed.OnTaskDone({updaterlib::TaskKind::Preparation, updaterlib::UpdaterResult::Ok, {}});
        QTest::qWait(30);
        EXPECT_TRUE(shown.isVisible());
        EXPECT_EQ(shown.Percent(), 0);

        fed.OnProgress(*Report(updaterlib::kProgressRemove, 15, 20, "old.map"));
        ASSERT_TRUE(WaitFor([&] { return shown.Percent() == 75; }));
        EXPECT_EQ(shown.ControlText(DlgInstStep3::kIdFileText), Text("DLG_PROGRESS_REMOVING") + " old.map");

        // The file bar follows the file, the detail line the bytes.
        constexpr uint64_t kMiB = 1024 * 1024;
        fed.OnProgress(*Report(updaterlib::kProgressInstall, 10 * kMiB, 20 * kMiB, "cz.map", kMiB, 4 * kMiB));
        ASSERT_TRUE(WaitFor([&] { return shown.Percent() == 50; }));
        EXPECT_EQ(shown.ControlText(DlgInstStep3::kIdTotalText), Text("DLG_IS3_TOTAL") + " (50%)");
        EXPECT_EQ(shown.ControlText(DlgInstStep3::kIdFileText), Text("DLG_PROGRESS_INSTALLING") + " cz.map");
        EXPECT_EQ(fileBar->value(), 25);
        EXPECT_EQ(shown.ControlText(DlgInstStep3::kIdDetail),
                  "10.00 MB " + Text("DLG_PROGRESS_OF") + " 20.00 MB");
        now = 2000;
        fed.OnProgress(
            *Report(updaterlib::kProgressInstall, 14 * kMiB, 20 * kMiB, "cz.map", 3 * kMiB, 4 * kMiB));
        ASSERT_TRUE(WaitFor([&] { return fileBar->value() == 75; }));
        // 4 MB in 2 s: 2 MB/s, and 6 MB left take 3 s.
        EXPECT_EQ(shown.ControlText(DlgInstStep3::kIdDetail), "14.00 MB " + Text("DLG_PROGRESS_OF")
                                                                  + " 20.00 MB   ·   2.00 MB/s   ·   "
                                                                  + Text("DLG_PROGRESS_LEFT") + " 0:03");
        fed.OnTaskDone({updaterlib::TaskKind::Processing, updaterlib::UpdaterResult::Io, {}});
    });
    EXPECT_EQ(process.DoModal(), TemplateDialog::kResultCancel);
}

// While a failed download waits for its next try the dialog counts the
// seconds down; a download that receives nothing for a while says it waits
// for the server; progress brings the figures back.
TEST_F(ProgressDialogsTest, DownloadSaysWhenItWaitsForTheServer)
{
    ServiceEvents fed;
    DlgDownload download(Context(), Service(), fed, {});
    int64_t now = 0;
    download.SetClock([&] { return now; });
    DialogScript script;
    script.Then<DlgDownload>([&](DlgDownload& shown) {
        const auto detail = [&] { return shown.ControlText(DlgDownload::kIdDetail); };
        constexpr uint64_t kMiB = 1024 * 1024;
        // 2 MB of the 10 MB are downloaded.
        fed.OnProgress(
            *Prepared(updaterlib::kProgressDownload, 2 * kMiB, 10 * kMiB, 0, "cz.map", 2 * kMiB, 8 * kMiB));
        ASSERT_TRUE(WaitFor([&] { return shown.Percent() == 20; }));
        EXPECT_EQ(shown.ControlText(DlgDownload::kIdItem), Text("DLG_PROGRESS_DOWNLOADING") + " cz.map");
        EXPECT_EQ(detail(), "2.00 MB " + Text("DLG_PROGRESS_OF") + " 10.00 MB");

        now = 3000;
        fed.OnProgress(*Report(updaterlib::kProgressRetryWait, 0, 20000, "cz.map"));
        ASSERT_TRUE(WaitFor([&] { return detail().startsWith(Text("DLG_DOWN_RETRYWAIT")); }));
        EXPECT_EQ(detail(), Text("DLG_DOWN_RETRYWAIT") + " 20 s");
        EXPECT_EQ(shown.Percent(), 20) << "the bar stays";
        now = 3000 + 18500;
        shown.Tick();
        EXPECT_EQ(detail(), Text("DLG_DOWN_RETRYWAIT") + " 2 s");

        // The next try receives data: the figures are back.
        now = 24000;
        fed.OnProgress(
            *Prepared(updaterlib::kProgressDownload, 3 * kMiB, 10 * kMiB, 0, "cz.map", 3 * kMiB, 8 * kMiB));
        ASSERT_TRUE(WaitFor([&] { return shown.Percent() == 30; }));
        EXPECT_EQ(detail(), "3.00 MB " + Text("DLG_PROGRESS_OF") + " 10.00 MB");

        // Then nothing comes for five seconds.
        now = 24000 + ServiceProgressDialog::kStallMs;
        shown.Tick();
        EXPECT_EQ(detail(), Text("DLG_DOWN_STALLED"));
        now += 1000;
        fed.OnProgress(
            *Prepared(updaterlib::kProgressDownload, 4 * kMiB, 10 * kMiB, 0, "cz.map", 4 * kMiB, 8 * kMiB));
        ASSERT_TRUE(WaitFor([&] { return shown.Percent() == 40; }));
        shown.Tick();
        EXPECT_TRUE(detail().startsWith("4.00 MB " + Text("DLG_PROGRESS_OF") + " 10.00 MB"))
            << detail().toStdString();
        fed.OnTaskDone({updaterlib::TaskKind::Preparation, updaterlib::UpdaterResult::DownloadFailed, {}});
    });
    EXPECT_EQ(download.DoModal(), TemplateDialog::kResultCancel);
}

// The percentage is that of the bytes the dialog shows, and the time left
// what the rest of them takes at the speed they come: downloading 7.76 MB
// of 7.84 MB is 98 % with a second to go, though the check, which counts
// as a second half of the work, is still ahead. The second bar follows the
// file at work with its bytes; a checked package counts downloaded whole.
TEST_F(ProgressDialogsTest, DownloadPercentageAndTimeLeftFollowTheBytes)
{
    ServiceEvents fed;
    DlgDownload download(Context(), Service(), fed, {});
    int64_t now = 0;
    download.SetClock([&] { return now; });
    DialogScript script;
    script.Then<DlgDownload>([&](DlgDownload& shown) {
        constexpr uint64_t kKiB = 1024;
        constexpr uint64_t kTotal = 8028 * kKiB; // 7.84 MB
        auto* fileBar = shown.control<QProgressBar>(DlgDownload::kIdFileProgress);
        EXPECT_FALSE(fileBar->accessibleName().isEmpty());
        EXPECT_FALSE(shown.control(DlgDownload::kIdProgress)->accessibleName().isEmpty());
        const struct
        {
            int64_t at;
            uint64_t bytes;
            int percent;
            QString left;
        } steps[] = {
            {0, 1000 * kKiB, 12, ""},
            // 2000 KiB in 2 s: 1000 KiB/s; the 5028 KiB left take 6 s.
            {2000, 3000 * kKiB, 37, "0:06"},
            {7000, 7946 * kKiB, 98, "0:01"}, // 7.76 MB
        };
        for (const auto& step : steps) {
            now = step.at;
            fed.OnProgress(*Prepared(updaterlib::kProgressDownload, step.bytes, kTotal, 0, "cz.map",
                                     step.bytes, kTotal));
            ASSERT_TRUE(WaitFor([&] { return shown.Percent() == step.percent; })) << step.at;
            EXPECT_EQ(shown.control<QProgressBar>(DlgDownload::kIdProgress)->value(), step.percent);
            EXPECT_EQ(fileBar->value(), step.percent) << "one file: the same bytes";
            EXPECT_EQ(fileBar->text(), FormatSize(step.bytes) + " " + Text("DLG_PROGRESS_OF") + " "
                                           + FormatSize(kTotal) + QString(" (%1%)").arg(step.percent));
            const QString detail = shown.ControlText(DlgDownload::kIdDetail);
            EXPECT_TRUE(
                detail.startsWith(FormatSize(step.bytes) + " " + Text("DLG_PROGRESS_OF") + " 7.84 MB"))
                << detail.toStdString();
            if (step.left.isEmpty())
                EXPECT_FALSE(detail.contains(Text("DLG_PROGRESS_LEFT"))) << "no speed yet";
            else
                EXPECT_TRUE(detail.endsWith(Text("DLG_PROGRESS_LEFT") + " " + step.left))
                    << detail.toStdString();
        }

        // The check of the package: it counts downloaded whole, and the
        // second bar follows the check through the file.
        fed.OnProgress(
            *Prepared(updaterlib::kProgressCheck, kTotal, kTotal, kTotal / 2, "cz.map", kTotal / 2, kTotal));
        ASSERT_TRUE(WaitFor([&] { return shown.Percent() == 100; }));
        EXPECT_EQ(shown.ControlText(DlgDownload::kIdItem), Text("DLG_PROGRESS_CHECKING") + " cz.map");
        EXPECT_EQ(fileBar->value(), 50);
        fed.OnTaskDone({updaterlib::TaskKind::Preparation, updaterlib::UpdaterResult::Ok, {}});
    });
    EXPECT_EQ(download.DoModal(), TemplateDialog::kResultNext);
}

// The real service: a download names its package and file, and the wait of
// a broken download for its next try reaches the dialog.
TEST_F(ProgressDialogsTest, TheServiceNamesThePackageAndAnnouncesItsRetryWait)
{
    constexpr uint64_t kSize = 3 * 1024 * 1024;
    testsupport::LocalHttpServer::Body broken;
    broken.size = kSize;
    broken.chunk = 64 * 1024;
    broken.delayMs = 40;
    broken.breakAfter = kSize / 3;
    site.server.AddBody(site.FilePath(package, "cz.map"), broken);
    rig.service->SetRetryBaseDelayMs(30000);
    StartService();
    DlgDownload dialog(Context(), Service(), events, {{packageId, updaterlib::PackageOrder::Install}});
    DialogScript script;
    script.Then<DlgDownload>([&](DlgDownload& shown) {
        // The transfer breaks off; the engine waits 30 s before its next try.
        ASSERT_TRUE(WaitFor([&] {
            return shown.ControlText(DlgDownload::kIdDetail).startsWith(Text("DLG_DOWN_RETRYWAIT"));
        })) << shown.ControlText(DlgDownload::kIdDetail).toStdString();
        EXPECT_TRUE(
            QRegularExpression(" (30|29) s$").match(shown.ControlText(DlgDownload::kIdDetail)).hasMatch())
            << shown.ControlText(DlgDownload::kIdDetail).toStdString();
        EXPECT_EQ(shown.ControlText(DlgDownload::kIdItem),
                  Text("DLG_PROGRESS_DOWNLOADING") + QString::fromUtf8(" maps-cz – cz.map"));
        ui.Expect(kResultYes);
        Click(shown.control(DlgDownload::kIdCancel));
    });
    EXPECT_EQ(dialog.DoModal(), TemplateDialog::kResultCancel);
    EXPECT_EQ(dialog.ResultCode(), updaterlib::UpdaterResult::Cancelled);
    ASSERT_TRUE(rig.log->WaitTaskDone(2));
}

} // namespace
