/*
 * Drives the install page. Init opens an InstallSession for the current target and asks its
 * updater service to synchronise. The service's StateChanged and TaskDone signals come through
 * ServiceEvents; they enable the buttons and, after a successful synchronisation, build the grid
 * from group and package models of the install or uninstall variant. Install hides the main window
 * and runs the download dialog, then the processing dialog if the download ended with Next. It
 * then waits for the service to go idle, completes the session's run and shows a success or
 * failure dialog.
 */
#include "tools/quendel_wizard/ui/TabInstall.h"

#include "libs/common/network/http/HttpEvent.h"
#include "tools/quendel_wizard/app/ProcessSetup.h"
#include "tools/quendel_wizard/install/InstallSession.h"
#include "tools/quendel_wizard/localization/LocaleManager.h"
#include "tools/quendel_wizard/targets/CurrentTarget.h"
#include "tools/quendel_wizard/ui/DlgCheckInstFiles.h"
#include "tools/quendel_wizard/ui/DlgDownload.h"
#include "tools/quendel_wizard/ui/DlgInstStep3.h"
#include "tools/quendel_wizard/ui/ElidedLabel.h"
#include "tools/quendel_wizard/ui/InstFailedDialog.h"
#include "tools/quendel_wizard/ui/InstSuccessDialog.h"
#include "tools/quendel_wizard/ui/InstallGrid.h"
#include "tools/quendel_wizard/ui/LocalText.h"
#include "tools/quendel_wizard/ui/RunInstallWizard.h"
#include "tools/quendel_wizard/ui/ServiceEvents.h"
#include "updaterlib/GroupModel.h"
#include "updaterlib/PackageModel.h"
#include "updaterlib/UpdaterEvents.h"
#include "updaterlib/UpdaterService.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace wizard {
namespace {

using common::network::http::HttpEvent;

// Free bytes divided by this give megabytes; above 1024 megabytes the target line switches to
// gigabytes.
constexpr double kMegabyte = 1024.0 * 1024.0;
constexpr double kGigabyteInMegabytes = 1024.0;
// How long a cancelled run may take to wind down before its database goes back.
constexpr int kCancelPatienceMs = 120000;

// Only the device and the storage are compared; other fields of CurrentTarget play no part.
bool SameTarget(const CurrentTarget& one, const CurrentTarget& other)
{
    return one.device == other.device && one.Storage().equals(other.Storage());
}

// Keeps the event loop running during the wait, so service signals and repaints still arrive while
// _FinishRun and _WaitUntilIdle poll.
void Pause(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

TabInstall::TabInstall(AppContext& context, QWidget* parent)
    : TemplatePage(context, kTemplate, parent), m_grid(new InstallGrid(this)),
      m_events(std::make_unique<ServiceEvents>())
{
    // Layout: the grid and the button column on top, the size labels and the target line below.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    outer->addLayout(top, 1);

    // The status text lies over the grid while the catalogue loads.
    auto* gridCell = new QGridLayout;
    auto* frame = Register(kIdGridFrame, new QFrame(this));
    frame->hide();
    gridCell->addWidget(Register(kIdGrid, m_grid), 0, 0);
    // The status label shares cell 0,0 with the grid and is filled with the base colour, so while
    // it is shown it hides the grid behind it. _ShowStatus shows it, and a successful
    // synchronisation hides it.
    auto* status = Register(kIdStatus, new QLabel(QString::fromUtf8("Probiha synchronizace..."), this));
    status->setWordWrap(true);
    status->setAlignment(Qt::AlignCenter);
    status->setMargin(16);
    status->setAutoFillBackground(true);
    status->setBackgroundRole(QPalette::Base);
    gridCell->addWidget(status, 0, 0, Qt::AlignCenter);
    top->addLayout(gridCell, 1);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    const std::pair<int, const char*> texts[] = {
        {kIdInstall, "Instalovat"},
        {kIdRefresh, "Obnovit"},
        {kIdChooseStorage, "Změnit úložiště"},
        {kIdGetAvailable, "Získat dostupné balíčky"},
        {kIdCheckFiles, "Zkontrolovat soubory"},
    };
    // Each button is registered under its id so that control(id) and SetLocalText reach it.
    // autoDefault is off, so focus never makes one of them the default button.
    for (const auto& [id, text] : texts) {
        auto* button = Register(id, new QPushButton(QString::fromUtf8(text), this));
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    top->addLayout(buttons);
    // Install starts disabled, and the grid is handed this button below.
    control(kIdInstall)->setEnabled(false);
    control(kIdCheckFiles)->hide();

    auto* selected = Register(kIdSelectedSize, new QLabel(QStringLiteral("Static"), this));
    auto* change = Register(kIdSizeChange, new QLabel(QStringLiteral("Static"), this));
    auto* sizes = new QHBoxLayout;
    sizes->setSpacing(24);
    sizes->addWidget(selected);
    sizes->addWidget(change);
    sizes->addStretch(1);
    outer->addLayout(sizes);
    outer->addWidget(Register(kIdTarget, new ElidedLabel(QStringLiteral("Static"), this)));

    // These keys overwrite the literal button texts set above.
    SetLocalText(kIdInstall, "DLG_TI_BTN_INSTALL");
    SetLocalText(kIdRefresh, "DLG_TI_BTN_REFRESH");
    SetLocalText(kIdChooseStorage, "DLG_TI_BTN_CHOOSESTORAGE");
    SetLocalText(kIdGetAvailable, "DLG_TI_BTN_GETAVAILITEMS");
    SetLocalText(kIdCheckFiles, "DLG_TI_BTN_CHECKINSTFILES");
    m_grid->SetSizeLabels(selected, LocalText("DLG_TI_SIZE"), change, LocalText("DLG_TI_DIFFSIZE"));
    m_grid->SetActionButton(control(kIdInstall));

    connect(control<QPushButton>(kIdInstall), &QPushButton::clicked, this, &TabInstall::OnInstall);
    connect(control<QPushButton>(kIdRefresh), &QPushButton::clicked, this, &TabInstall::OnRefresh);
    connect(control<QPushButton>(kIdChooseStorage), &QPushButton::clicked, this,
            &TabInstall::OnChooseStorage);
    connect(control<QPushButton>(kIdGetAvailable), &QPushButton::clicked, this, [this] { Synchronize(); });
    connect(control<QPushButton>(kIdCheckFiles), &QPushButton::clicked, this, &TabInstall::OnCheckFiles);
    connect(m_events.get(), &ServiceEvents::StateChanged, this, &TabInstall::OnServiceState);
    connect(m_events.get(), &ServiceEvents::TaskDone, this, &TabInstall::OnTaskDone);
    // The target line is filled at once, before any session exists.
    _UpdateTargetLine();
}

// Resetting the session in the body happens before any member is destroyed, so the session never
// outlives the m_events listener it was given.
TabInstall::~TabInstall()
{
    // The service stops before its listener goes.
    m_session.reset();
}

void TabInstall::SetMode(bool uninstall)
{
    // The change is measured before the assignment. Setting the same mode again does not rebuild
    // the grid, and an unsynchronised page has no catalogue to build from.
    const bool changed = uninstall != m_uninstall;
    m_uninstall = uninstall;
    m_grid->SetUninstallMode(uninstall);
    // The grid lists what the mode offers: what can be installed, or what is installed.
    if (changed && m_synchronized)
        _BuildGrid();
    // On a hidden page, the buttons and the Install text keep the old mode until _ShowMode runs.
    if (isVisible())
        _ShowMode();
}

bool TabInstall::Init()
{
    // Init starts over: the old grid and the synchronised flag are dropped even when the session
    // is reused.
    m_synchronized = false;
    m_grid->Clear();
    // The session is created only once; later calls, such as one after a new storage is chosen,
    // call Open on the same session again.
    if (!m_session) {
        InstallSessionOptions options;
        options.localDataRoot = Context().setup.WizardDirectory();
        m_session =
            std::make_unique<InstallSession>(Context().setup.SettingsIfRun(), LocaleManager::Instance(),
                                             Context().ui, m_events.get(), options);
    }
    if (const InstallSession::OpenResult opened = m_session->Open();
        opened != InstallSession::OpenResult::Opened) {
        // Without a service the catalogue never comes: say so rather than
        // keep the "synchronising" text up.
        _ShowStatus(LocalText(opened == InstallSession::OpenResult::TargetInUse ? "DLG_TI_TARGET_IN_USE"
                                                                                : "DLG_TI_SYNCERR"));
        // The target line still shows which target failed to open.
        _UpdateTargetLine();
        return false;
    }
    return Synchronize();
}

bool TabInstall::Synchronize()
{
    // Short-circuit order matters: Synchronize is asked only when a session exists and its service
    // is idle. Each refusal shows the general sync error.
    if (!m_session || m_session->State() != updaterlib::kStateIdle || !m_session->Synchronize()) {
        _ShowStatus(LocalText("DLG_TI_SYNCERR"));
        return false;
    }
    // This text stays up until a successful synchronization task hides it.
    _ShowStatus(LocalText("DLG_TI_SYNCING"));
    return true;
}

void TabInstall::_ShowStatus(const QString& text)
{
    SetControlText(kIdStatus, text);
    control(kIdStatus)->show();
}

void TabInstall::OnServiceState(int32_t state)
{
    // Fetching the catalogue and choosing storage work only while the service is idle.
    control(kIdGetAvailable)->setEnabled(state == updaterlib::kStateIdle);
    control(kIdChooseStorage)->setEnabled(state == updaterlib::kStateIdle);
    // Busy is set only for synchronising and cleared only on idle; other states leave it
    // unchanged.
    if (state == updaterlib::kStateIdle)
        Context().ui.SetBusy(false);
    else if (state == updaterlib::kStateSynchronizing)
        Context().ui.SetBusy(true);
    m_grid->SetEnabledState(state == updaterlib::kStateIdle);
}

void TabInstall::OnTaskDone(int32_t kind, int32_t code, const QString& message, int32_t httpStatus)
{
    // Task kinds other than synchronization leave the page unchanged.
    if (kind != updaterlib::kTaskSynchronization)
        return;
    if (code == updaterlib::kResultOk) {
        control(kIdStatus)->hide();
        m_synchronized = true;
    } else if (code == updaterlib::kResultServerError) {
        _ShowStatus(message);
    } else if (HttpEvent::IsUnreachable(httpStatus)) {
        _ShowStatus(LocalText("DLG_TI_SYNCERR_NOSERVER"));
    } else if (HttpEvent::IsStalled(httpStatus)) {
        _ShowStatus(LocalText("DLG_TI_SYNCERR_STALLED"));
    } else {
        _ShowStatus(LocalText("DLG_TI_SYNCERR"));
    }
    // Runs after failures too, so the target line is refreshed; the grid is rebuilt only after
    // success.
    _RefreshPage();
}

void TabInstall::_RefreshPage()
{
    if (m_synchronized)
        _BuildGrid();
    _UpdateTargetLine();
    update();
}

void TabInstall::_BuildGrid()
{
    // Without a session or a service, the grid is left empty.
    const std::shared_ptr<updaterlib::UpdaterService> service = m_session ? m_session->Service() : nullptr;
    if (!service) {
        m_grid->Clear();
        return;
    }
    const int variant = m_uninstall ? updaterlib::UpdaterService::kVariantUninstall
                                    : updaterlib::UpdaterService::kVariantInstall;
    // The grid's mode is set again so that it matches the variant of the models it is given.
    m_grid->SetUninstallMode(m_uninstall);
    // Both factories capture the local service and variant by reference, so they are valid only
    // while this call lasts.
    m_grid->Build(
        {[&](int parentId) { return InstallGrid::Model(service->CreateGroupModel(parentId, variant)); },
         [&](int groupId) { return InstallGrid::Model(service->CreatePackageModel(groupId, variant)); }});
}

void TabInstall::OnInstall()
{
    // What the selection frees counts for nothing, so that removing
    // packages never asks for space.
    if (!FitsSize(GetCurrentTarget().Storage(), m_grid->RequiredSize())) {
        Context().ui.ShowMessage(LocalMessage("MB_CAP_ERROR", "MB_TEXT_NOSPACE", MessageIcon::Error));
        return;
    }
    const std::shared_ptr<updaterlib::UpdaterService> service = m_session ? m_session->Service() : nullptr;
    if (!service)
        return;
    // The main window stays hidden for the whole run and the result dialog, whatever the outcome.
    QWidget* mainWindow = Context().mainWindow;
    if (mainWindow)
        mainWindow->hide();

    DlgDownload download(Context(), service, *m_events, m_grid->Requests());
    // Any download result other than Next counts as a failed preparation and carries the dialog's
    // own result code.
    if (download.DoModal() != TemplateDialog::kResultNext) {
        _FinishRun(updaterlib::kTaskPreparation, download.ResultCode());
    } else {
        DlgInstStep3 process(Context(), service, *m_events);
        const int result = process.DoModal();
        // Next is passed on as kResultOk; any other result passes on the dialog's result code,
        // such as the cancellation code.
        _FinishRun(updaterlib::kTaskProcessing,
                   result == TemplateDialog::kResultNext ? updaterlib::kResultOk : process.ResultCode());
    }

    if (mainWindow)
        mainWindow->show();
    // The run changed the free space, so the target is measured again before the grid is rebuilt.
    Refresh();
    _RefreshPage();
}

void TabInstall::_FinishRun(int32_t kind, int32_t code)
{
    // A cancelled run winds down first: the database goes back once the
    // service has stopped changing the target.
    QElapsedTimer clock;
    clock.start();
    // Polls every 20 ms for at most kCancelPatienceMs, which is two minutes; a closed session ends
    // the wait early. After a timeout the run is completed anyway.
    while (m_session->State() != updaterlib::kStateIdle && m_session->IsOpen()
           && clock.elapsed() < kCancelPatienceMs)
        Pause(20);
    // Even a failed or cancelled run may have changed the target's files,
    // so its database goes back after every run; a database that could not
    // be written back is a failure, whatever the run did.
    const SessionRunOutcome outcome = m_session->CompleteRun({kind, code, {}});
    // The success dialog needs both a successful completion and a processing run; every
    // preparation run shows the failure dialog.
    if (outcome.Succeeded() && kind == updaterlib::kTaskProcessing) {
        InstSuccessDialog page(Context(), m_uninstall);
        page.DoModal();
    } else {
        InstFailedDialog page(Context(), m_uninstall);
        page.DoModal();
    }
}

bool TabInstall::_WaitUntilIdle()
{
    // Checks up to kIdleWaitTries times with a kIdleWaitMs pause after each check, and once more
    // after the last pause.
    for (int tries = 0; tries < kIdleWaitTries; ++tries) {
        if (m_session->State() == updaterlib::kStateIdle)
            return true;
        Pause(kIdleWaitMs);
    }
    return m_session->State() == updaterlib::kStateIdle;
}

void TabInstall::OnChooseStorage()
{
    // The target is copied first because the wizard may change the current target.
    const CurrentTarget remembered = GetCurrentTarget();
    // Any wizard result other than completed leaves the page as it was.
    if (RunInstallWizard(Context(), false, m_grid->RequiredSize()) != kWizardCompleted)
        return;
    // Choosing the same device and storage again keeps the open session.
    if (SameTarget(GetCurrentTarget(), remembered))
        return;
    // A page without a service has nothing to wait for.
    if (!m_session || !m_session->IsOpen() || _WaitUntilIdle()) {
        // Init reopens the session and synchronises again for the new target.
        Init();
        return;
    }
    // A service that does not go idle keeps its target: the previous choice is restored and shown.
    SetCurrentTarget(remembered);
    _UpdateTargetLine();
}

void TabInstall::_ShowMode()
{
    _UpdateTargetLine();
    // Fetching the catalogue again is offered only in install mode.
    control(kIdGetAvailable)->setVisible(!m_uninstall);
    SetLocalText(kIdInstall, m_uninstall ? "DLG_TI_BTN_UNINSTALL" : "DLG_TI_BTN_INSTALL");
}

// Above 1024 MB the line shows gigabytes: 3221225472 free bytes are 3072 MB, shown as 3.00 GB,
// while exactly 1024 MB stays 1024.00 MB. The texts pass through UTF-8 because asprintf reads %s
// as UTF-8.
QString TabInstall::TargetLine(const QString& prefix, const QString& root, uint64_t freeBytes)
{
    const double megabytes = static_cast<double>(freeBytes) / kMegabyte;
    const QByteArray prefixText = prefix.toUtf8();
    const QByteArray rootText = root.toUtf8();
    if (megabytes > kGigabyteInMegabytes)
        return QString::asprintf("%s %s (%.2f GB)", prefixText.constData(), rootText.constData(),
                                 megabytes / kGigabyteInMegabytes);
    return QString::asprintf("%s %s (%.2f MB)", prefixText.constData(), rootText.constData(), megabytes);
}

void TabInstall::_UpdateTargetLine()
{
    const CurrentTarget target = GetCurrentTarget();
    SetControlText(kIdTarget, TargetLine(LocalText("DLG_TI_TARGET"), QString::fromStdString(target.Root()),
                                         target.Storage().freeSize));
}

void TabInstall::Refresh()
{
    RefreshCurrentTarget(Context().ui);
    _UpdateTargetLine();
    update();
}

void TabInstall::OnRefresh()
{
    // Busy brackets the measuring, which runs synchronously in Refresh.
    Context().ui.SetBusy(true);
    Refresh();
    Context().ui.SetBusy(false);
}

void TabInstall::OnCheckFiles()
{
    DlgCheckInstFiles dialog(Context(), window());
    // Only a Next result reports that the files are fine; other results show nothing here.
    if (dialog.DoModal() == TemplateDialog::kResultNext)
        Context().ui.ShowMessage(LocalMessage("MB_CAP_CHF_OK", "MB_TEXT_CHF_OK", MessageIcon::Information));
}

} // namespace wizard
