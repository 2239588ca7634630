/*
 * Shows the progress of one updater task and ends when that task is done, driven by the
 * ServiceEvents signals and a 250 ms ticker. OnFirstShow sets m_running, starts the ticker and the
 * command; OnProgress keeps only the kinds listed in the behaviour and updates the bar, the
 * percentage label, the item line and a detail line of bytes, speed and time left. Tick rewrites
 * the detail line for a retry countdown or a stalled download. OnTaskDone and OnCancel stop the
 * ticker and end the dialog, and every handler returns early once m_running is false or the dialog
 * has ended.
 */
#include "quendel_wizard/ServiceProgressDialog.h"

#include "installer/app/WizardLog.h"
#include "platform/DebugOutput.h"
#include "quendel_wizard/LocalText.h"
#include "quendel_wizard/ServiceEvents.h"
#include "quendel_wizard/SizeFormat.h"
#include "updaterlib/EngineRecords.h"
#include "updaterlib/Package.h"
#include "updaterlib/PackageDatabase.h"
#include "updaterlib/UpdaterEvents.h"
#include "updaterlib/UpdaterService.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace wizard {
namespace {

constexpr int kTickMs = 250;
constexpr const char* kSeparator = "   ·   ";

// Kinds without a step name, such as the retry wait, leave the item line as it was.
const char* StepKey(uint32_t kind)
{
    switch (kind) {
    case updaterlib::kProgressDownload:
        return "DLG_PROGRESS_DOWNLOADING";
    case updaterlib::kProgressCheck:
        return "DLG_PROGRESS_CHECKING";
    case updaterlib::kProgressInstall:
        return "DLG_PROGRESS_INSTALLING";
    case updaterlib::kProgressRemove:
        return "DLG_PROGRESS_REMOVING";
    default:
        return nullptr;
    }
}

// The kinds whose done and total are bytes of the work the bar shows.
bool CountsBytes(uint32_t kind)
{
    return kind == updaterlib::kProgressDownload || kind == updaterlib::kProgressCheck
           || kind == updaterlib::kProgressInstall;
}

// The timer starts on the first call, so the values are monotonic milliseconds since first use.
int64_t SteadyMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

} // namespace

// The TaskDone lambda drops the HTTP status argument. m_clock is SteadyMs here, and _Now reads
// through it.
ServiceProgressDialog::ServiceProgressDialog(AppContext& context, int templateId,
                                             std::shared_ptr<updaterlib::UpdaterService> service,
                                             ServiceEvents& events, Behaviour behaviour, QWidget* parent)
    : TemplateDialog(context, templateId, parent), m_service(std::move(service)),
      m_behaviour(std::move(behaviour)), m_clock(SteadyMs), m_ticker(new QTimer(this))
{
    connect(&events, &ServiceEvents::Progress, this, &ServiceProgressDialog::OnProgress);
    connect(&events, &ServiceEvents::TaskDone, this,
            [this](updaterlib::TaskKind kind, updaterlib::UpdaterResult code, const QString& message) {
                OnTaskDone(kind, code, message);
            });
    m_ticker->setInterval(kTickMs);
    connect(m_ticker, &QTimer::timeout, this, &ServiceProgressDialog::Tick);
}

// An overrun is logged and clamped, a zero total gives 0, and the result truncates: 999 of 1000
// gives 99.
int ServiceProgressDialog::Percentage(uint64_t done, uint64_t total, const char* overrunMessage)
{
    if (done > total) {
        platform::OutputDebugString(overrunMessage);
        done = total;
    }
    if (total == 0)
        return 0;
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

void ServiceProgressDialog::NamePackages(const std::vector<int>& packageIds)
{
    // Without a service, a database, ids or a successful lookup, no names are added.
    const std::shared_ptr<updaterlib::PackageDatabase> database = m_service ? m_service->Database() : nullptr;
    std::vector<updaterlib::Package> packages;
    if (!database || packageIds.empty()
        || database->GetPackagesByIds(packageIds, packages) != updaterlib::DbResult::Ok)
        return;
    for (const updaterlib::Package& package : packages) {
        // The translated name is preferred; the package name is shown when no translation exists.
        const QString name =
            QString::fromStdString(package.translation.empty() ? package.name : package.translation);
        for (const updaterlib::PackageFile& file : package.files)
            NameFile(file.path, name);
    }
}

int64_t ServiceProgressDialog::_Now() const
{
    return m_clock();
}

void ServiceProgressDialog::OnFirstShow()
{
    // Progress and task-done signals are ignored until this point.
    m_running = true;
    m_ticker->start();
    StartCommand();
}

void ServiceProgressDialog::OnProgress(const ProgressReport& report)
{
    if (!m_running || Ended())
        return;
    const std::vector<uint32_t>& followed = m_behaviour.progressKinds;
    if (std::find(followed.begin(), followed.end(), report.kind) == followed.end())
        return;
    // The retry wait's total is the wait in milliseconds: total 5000 at now 12000 sets m_retryAtMs
    // to 17000, which Tick counts down.
    if (report.kind == updaterlib::kProgressRetryWait) {
        m_retryAtMs = _Now() + static_cast<int64_t>(report.total);
        QND_LOG(MelcoraWizard, common::debug::LogInfo,
                "Waiting %llu ms for the server before trying %s again",
                static_cast<unsigned long long>(report.total), report.text.toStdString());
        // The wait says nothing about the speed of what follows.
        m_bytes.Reset();
        Tick();
        return;
    }
    // Any other followed report ends the countdown.
    m_retryAtMs.reset();
    // The percentage is that of the bytes the detail line shows.
    const auto [bytes, bytesTotal] = Bytes(report);
    const int percent = Percentage(bytes, bytesTotal, m_behaviour.overrunMessage);
    // Compared before ShowPercent overwrites m_percent.
    const bool newPercent = percent != m_percent;
    ShowPercent(percent);
    _ShowItem(report);
    if (CountsBytes(report.kind))
        _ShowBytes(report.kind, bytes, bytesTotal);
    // What the user reads, once per percent: the label and the bytes line.
    if (newPercent)
        QND_LOG(MelcoraWizard, common::debug::LogDebug, "%s: %s | %s", metaObject()->className(),
                ControlText(m_behaviour.labelId).toStdString(),
                ControlText(m_behaviour.detailId).toStdString());
}

void ServiceProgressDialog::_ShowItem(const ProgressReport& report)
{
    if (const char* step = StepKey(report.kind); step && !report.text.isEmpty())
        SetControlText(m_behaviour.itemId, LocalText(step) + " " + ItemName(report.text));
    if (m_behaviour.fileBarId == 0 || !CountsBytes(report.kind))
        return;
    // The file's bytes, in the bar that follows it.
    auto* bar = control<QProgressBar>(m_behaviour.fileBarId);
    const uint64_t total = report.fileTotal;
    // A known total clamps done; an unknown total (0) leaves the bar at 0 and shows the bytes
    // alone. The empty overrun message is passed because done is already clamped.
    const uint64_t done = total > 0 ? std::min(report.fileDone, total) : report.fileDone;
    bar->setValue(Percentage(done, total, ""));
    bar->setFormat(total > 0 ? BytesOf(done, total) + " (%p%)" : FormatSize(done));
}

QString ServiceProgressDialog::BytesOf(uint64_t done, uint64_t total)
{
    return FormatSize(done) + " " + LocalText("DLG_PROGRESS_OF") + " " + FormatSize(total);
}

QString ServiceProgressDialog::ItemName(const QString& file) const
{
    const auto found = m_packageOfFile.find(file.toStdString());
    // A file of a named package reads as "Maps – maps/a.dat"; others show the bare path.
    return found == m_packageOfFile.end() ? file : found->second + " – " + file;
}

// Uses the report's done and total unchanged.
std::pair<uint64_t, uint64_t> ServiceProgressDialog::Bytes(const ProgressReport& report)
{
    return {report.done, report.total};
}

void ServiceProgressDialog::_ShowBytes(uint32_t kind, uint64_t bytes, uint64_t bytesTotal)
{
    const int64_t now = _Now();
    m_bytes.Add(bytes, now);
    m_lastKind = kind;

    // The time left is what remains of the bytes at the speed they came lately.
    QString detail = BytesOf(bytes, bytesTotal);
    if (const std::optional<double> speed = m_bytes.PerSecond())
        detail += kSeparator + FormatSpeed(*speed);
    // Clamped so an overrun gives zero remaining instead of wrapping around.
    const uint64_t remaining = bytesTotal > bytes ? bytesTotal - bytes : 0;
    // The time left appears only when bytes remain and a speed estimate exists.
    if (const std::optional<int64_t> seconds = m_bytes.SecondsFor(remaining); seconds && remaining > 0)
        detail += kSeparator + LocalText("DLG_PROGRESS_LEFT") + " " + FormatDuration(*seconds);
    // Kept so Tick can put it back after the stall text.
    m_lastDetail = detail;
    SetControlText(m_behaviour.detailId, detail);
}

void ServiceProgressDialog::Tick()
{
    if (!m_running || Ended())
        return;
    const int64_t now = _Now();
    if (m_retryAtMs) {
        const int64_t left = std::max<int64_t>(0, *m_retryAtMs - now);
        // Rounds up, so 1001 ms left shows 2 s and 0 ms shows 0 s.
        const auto seconds = static_cast<long long>((left + 999) / 1000);
        SetControlText(m_behaviour.detailId,
                       LocalText("DLG_DOWN_RETRYWAIT") + QString::asprintf(" %lld s", seconds));
        return;
    }
    // A download that stopped receiving: the server may come back before
    // the transfer gives up.
    const std::optional<int64_t> idle = m_bytes.IdleMs(now);
    // The stall text applies only when the last bytes came from a download, and it is replaced by
    // m_lastDetail once bytes flow again.
    if (m_lastKind == updaterlib::kProgressDownload && idle && *idle >= kStallMs)
        SetControlText(m_behaviour.detailId, LocalText("DLG_DOWN_STALLED"));
    else if (!m_lastDetail.isEmpty())
        SetControlText(m_behaviour.detailId, m_lastDetail);
}

void ServiceProgressDialog::ShowPercent(int percent)
{
    m_percent = percent;
    control<QProgressBar>(m_behaviour.barId)->setValue(percent);
    const QString text = ProgressText() + QString::asprintf(" (%d%%)", percent);
    // The label is rewritten only when its text changes.
    if (ControlText(m_behaviour.labelId) != text)
        SetControlText(m_behaviour.labelId, text);
}

// By default only the behaviour's own task ends the dialog.
bool ServiceProgressDialog::EndsOn(updaterlib::TaskKind, updaterlib::UpdaterResult) const
{
    return false;
}

void ServiceProgressDialog::OnTaskDone(updaterlib::TaskKind kind, updaterlib::UpdaterResult code,
                                       const QString& message)
{
    if (!m_running || Ended())
        return;
    if (kind != m_behaviour.taskKind && !EndsOn(kind, code))
        return;
    m_running = false;
    m_ticker->stop();
    m_resultCode = code;
    m_resultMessage = message;
    // A task accepted only through EndsOn ends with Cancel even when it succeeded.
    EndDialog(kind == m_behaviour.taskKind && code == updaterlib::UpdaterResult::Ok ? kResultNext
                                                                                    : kResultCancel);
}

void ServiceProgressDialog::OnClose()
{
    // Closing the window goes through the same question as Cancel.
    OnCancel();
}

void ServiceProgressDialog::OnCancel()
{
    // A second Escape while the question is up must not ask again.
    if (m_asking || Ended())
        return;
    // Set before the question's nested event loop, in which further Escapes can arrive.
    m_asking = true;
    // Whether to stop the run, not the program, and what stays; stopping
    // undoes work, so Enter keeps it going.
    MessageRequest question =
        LocalMessage("MB_CAP_QND", m_uninstall ? "MB_TEXT_Q_STOP_UNINSTALL" : "MB_TEXT_Q_STOP_INSTALL",
                     MessageIcon::Question, MessageButtons::YesNo);
    question.defaultResult = kResultNo;
    const bool yes = Context().ui.ShowMessage(question) == kResultYes;
    m_asking = false;
    // The service may have finished while the question was up.
    if (!yes || Ended())
        return;
    m_running = false;
    m_ticker->stop();
    // The Cancelled code is recorded before the service is asked to cancel and the dialog ends.
    m_resultCode = updaterlib::UpdaterResult::Cancelled;
    m_service->Cancel();
    EndDialog(kResultCancel);
}

} // namespace wizard
