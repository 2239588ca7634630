#include "quendel_wizard/TabInstall.h"

#include "installer/app/ProcessSetup.h"
#include "installer/install/InstallSession.h"
#include "installer/localization/LocaleManager.h"
#include "installer/targets/CurrentTarget.h"
#include "installer/targets/TargetLists.h"
#include "libs/common/setting/ISetting.h"
#include "quendel_wizard/CardWatch.h"
#include "quendel_wizard/DlgCheckInstFiles.h"
#include "quendel_wizard/DlgDownload.h"
#include "quendel_wizard/DlgInstStep3.h"
#include "quendel_wizard/ElidedLabel.h"
#include "quendel_wizard/InstFailedDialog.h"
#include "quendel_wizard/InstSuccessDialog.h"
#include "quendel_wizard/InstallGrid.h"
#include "quendel_wizard/LocalText.h"
#include "quendel_wizard/RunInstallWizard.h"
#include "quendel_wizard/ServiceEvents.h"
#include "quendel_wizard/SizeFormat.h"
#include "updaterlib/GroupModel.h"
#include "updaterlib/Package.h"
#include "updaterlib/PackageDatabase.h"
#include "updaterlib/PackageModel.h"
#include "updaterlib/UpdateServerAddress.h"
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
#include <algorithm>

namespace wizard {
namespace {

// How long a cancelled run may take to wind down before its database goes back.
constexpr int kCancelPatienceMs = 120000;

bool SameTarget(const CurrentTarget& one, const CurrentTarget& other)
{
    return one.device == other.device && one.Storage().equals(other.Storage());
}

void Pause(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

TabInstall::TabInstall(AppContext& context, QWidget* parent)
    : TemplatePage(context, kTemplate, parent), m_grid(new InstallGrid(this)),
      m_statusPanel(new QFrame(this)), m_gridCell(new QGridLayout),
      m_events(std::make_unique<ServiceEvents>())
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    outer->addLayout(top, 1);

    // The status text lies over the grid while the catalogue loads, and
    // takes its place, with the retry button, when it cannot be had.
    QGridLayout* gridCell = m_gridCell;
    auto* frame = Register(kIdGridFrame, new QFrame(this));
    frame->hide();
    gridCell->addWidget(Register(kIdGrid, m_grid), 0, 0);
    m_statusPanel->setAutoFillBackground(true);
    m_statusPanel->setBackgroundRole(QPalette::Base);
    auto* panel = new QVBoxLayout(m_statusPanel);
    panel->setContentsMargins(16, 16, 16, 16);
    panel->addStretch(1);
    auto* status =
        Register(kIdStatus, new QLabel(QString::fromUtf8("Probiha synchronizace..."), m_statusPanel));
    status->setWordWrap(true);
    status->setAlignment(Qt::AlignCenter);
    panel->addWidget(status);
    auto* retry = Register(kIdRetry, new QPushButton(QString::fromUtf8("Zkusit znovu"), m_statusPanel));
    retry->hide();
    panel->addWidget(retry, 0, Qt::AlignCenter);
    panel->addStretch(1);
    gridCell->addWidget(m_statusPanel, 0, 0, Qt::AlignCenter);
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
    // Enter presses the focused button, and anywhere else on the page the
    // action button (Install or Uninstall), the page's default.
    for (const auto& [id, text] : texts) {
        auto* button = Register(id, new QPushButton(QString::fromUtf8(text), this));
        button->setAutoDefault(true);
        buttons->addWidget(button);
    }
    control<QPushButton>(kIdInstall)->setDefault(true);
    buttons->addStretch(1);
    top->addLayout(buttons);
    control(kIdInstall)->setEnabled(false);
    control(kIdCheckFiles)->hide();

    auto* selected = Register(kIdSelectedSize, new QLabel(this));
    auto* change = Register(kIdSizeChange, new QLabel(this));
    auto* sizes = new QHBoxLayout;
    sizes->setSpacing(24);
    sizes->addWidget(selected);
    sizes->addWidget(change);
    sizes->addStretch(1);
    outer->addLayout(sizes);
    auto* note = Register(kIdNote, new QLabel(this));
    note->setWordWrap(true);
    note->hide();
    outer->addWidget(note);
    outer->addWidget(Register(kIdTarget, new ElidedLabel(QString(), this)));

    SetLocalText(kIdInstall, "DLG_TI_BTN_INSTALL");
    SetLocalText(kIdRefresh, "DLG_TI_BTN_REFRESH");
    SetLocalText(kIdChooseStorage, "DLG_TI_BTN_CHOOSESTORAGE");
    SetLocalText(kIdGetAvailable, "DLG_TI_BTN_GETAVAILITEMS");
    SetLocalText(kIdCheckFiles, "DLG_TI_BTN_CHECKINSTFILES");
    SetLocalText(kIdRetry, "DLG_TI_BTN_RETRY");
    m_grid->SetSizeLabels(selected, LocalText("DLG_TI_SIZE"), change, LocalText("DLG_TI_DIFFSIZE"),
                          LocalText("DLG_TI_FREEDSIZE"));
    m_grid->SetActionButton(control(kIdInstall));

    connect(control<QPushButton>(kIdInstall), &QPushButton::clicked, this, &TabInstall::OnInstall);
    connect(control<QPushButton>(kIdRefresh), &QPushButton::clicked, this, &TabInstall::OnRefresh);
    connect(control<QPushButton>(kIdChooseStorage), &QPushButton::clicked, this,
            &TabInstall::OnChooseStorage);
    connect(control<QPushButton>(kIdGetAvailable), &QPushButton::clicked, this, [this] { Synchronize(); });
    connect(control<QPushButton>(kIdCheckFiles), &QPushButton::clicked, this, &TabInstall::OnCheckFiles);
    connect(retry, &QPushButton::clicked, this, &TabInstall::OnRetry);
    connect(m_events.get(), &ServiceEvents::StateChanged, this, &TabInstall::OnServiceState);
    connect(m_events.get(), &ServiceEvents::TaskDone, this, &TabInstall::OnTaskDone);
    connect(new CardWatch(this), &CardWatch::Changed, this, &TabInstall::OnCardsChanged);
    _UpdateTargetLine();
}

TabInstall::~TabInstall()
{
    // The service stops before its listener goes.
    m_session.reset();
}

void TabInstall::SetMode(bool uninstall)
{
    const bool changed = uninstall != m_uninstall;
    m_uninstall = uninstall;
    m_grid->SetUninstallMode(uninstall);
    // The grid lists what the mode offers: what can be installed, or what is installed.
    if (changed && m_synchronized)
        _BuildGrid(false);
    // Hidden or not: the page may be shown without another word.
    _ShowMode();
}

bool TabInstall::Init()
{
    m_initCalled = true;
    m_synchronized = false;
    m_grid->Clear();
    _NoteCard();
    if (m_cardGone) {
        // Opening would make the card's folders on the PC's own disk; the
        // page begins when the card comes.
        _ShowFailure(_CardGoneText("DLG_TI_CARD_GONE"));
        _UpdateTargetLine();
        return false;
    }
    if (!m_session) {
        InstallSessionOptions options;
        options.workingFolder = Context().setup.WizardDirectory();
        m_session =
            std::make_unique<InstallSession>(Context().setup.SettingsIfRun(), LocaleManager::Instance(),
                                             Context().ui, m_events.get(), options);
    }
    m_repairing = false;
    InstallSession::OpenResult opened = m_session->Open();
    if (opened == InstallSession::OpenResult::DatabaseDamaged) {
        SessionTaskResult damaged{updaterlib::TaskKind::None, updaterlib::UpdaterResult::DatabaseDamaged, {}};
        damaged.detail.path = m_session->DamagedDatabase();
        const QString reason = QString::fromStdString(ResultText(damaged, _Places()));
        if (!_ConfirmRepair(reason)) {
            _ShowFailure(reason);
            _UpdateTargetLine();
            return false;
        }
        opened = m_session->Open(true);
        m_repairing = opened == InstallSession::OpenResult::Opened;
    }
    if (opened != InstallSession::OpenResult::Opened) {
        // Without a service the catalogue never comes: say so rather than
        // keep the "synchronising" text up.
        _ShowFailure(LocalText(opened == InstallSession::OpenResult::TargetInUse ? "DLG_TI_TARGET_IN_USE"
                                                                                 : "DLG_TI_SYNCERR"));
        _UpdateTargetLine();
        return false;
    }
    return Synchronize();
}

bool TabInstall::Synchronize()
{
    if (!m_session || m_session->State() != updaterlib::UpdaterState::Idle || !m_session->Synchronize()) {
        _ShowFailure(LocalText("DLG_TI_SYNCERR"));
        return false;
    }
    _ShowStatus(LocalText("DLG_TI_SYNCING"));
    return true;
}

void TabInstall::_ShowStatus(const QString& text)
{
    SetControlText(kIdStatus, text);
    control(kIdRetry)->hide();
    m_grid->show();
    // A note over the list, which stays in view while it loads.
    m_statusPanel->setFrameShape(QFrame::NoFrame);
    m_gridCell->setAlignment(m_statusPanel, Qt::AlignCenter);
    control(kIdStatus)->show();
    m_statusPanel->show();
}

void TabInstall::_ShowFailure(const QString& text)
{
    SetControlText(kIdStatus, text);
    m_grid->hide();
    // The list's own place, framed as the list is.
    m_statusPanel->setFrameShape(QFrame::StyledPanel);
    m_statusPanel->setFrameShadow(QFrame::Sunken);
    m_gridCell->setAlignment(m_statusPanel, Qt::Alignment());
    control(kIdStatus)->show();
    control(kIdRetry)->show();
    m_statusPanel->show();
}

void TabInstall::_HideStatus()
{
    m_statusPanel->hide();
    control(kIdStatus)->hide();
    control(kIdRetry)->hide();
    m_grid->show();
}

bool TabInstall::ShowsFailure() const
{
    return m_grid->isHidden() && !control(kIdRetry)->isHidden();
}

void TabInstall::OnRetry()
{
    // A page whose session never opened has to build it first.
    if (!m_session || !m_session->IsOpen()) {
        Init();
        return;
    }
    // The failure may show before the service is idle again; the retry then
    // waits for it instead of being turned away.
    if (m_session->State() != updaterlib::UpdaterState::Idle) {
        m_retryWhenIdle = true;
        _ShowStatus(LocalText("DLG_TI_SYNCING"));
        return;
    }
    Synchronize();
}

void TabInstall::OnServiceState(updaterlib::UpdaterState state)
{
    control(kIdGetAvailable)->setEnabled(state == updaterlib::UpdaterState::Idle);
    control(kIdChooseStorage)->setEnabled(state == updaterlib::UpdaterState::Idle);
    // Measuring the target meanwhile would cut into the load (a device is
    // connected again); it waits for the list, whose ticks stay.
    control(kIdRefresh)->setEnabled(state == updaterlib::UpdaterState::Idle);
    if (state == updaterlib::UpdaterState::Idle)
        Context().ui.SetBusy(false);
    if (state == updaterlib::UpdaterState::Idle && m_retryWhenIdle) {
        m_retryWhenIdle = false;
        Synchronize();
    } else if (state == updaterlib::UpdaterState::Synchronizing)
        Context().ui.SetBusy(true);
    m_grid->SetEnabledState(state == updaterlib::UpdaterState::Idle);
}

void TabInstall::OnTaskDone(updaterlib::TaskKind kind, updaterlib::UpdaterResult code, const QString& message,
                            int32_t httpStatus)
{
    if (kind != updaterlib::TaskKind::Synchronization)
        return;
    // The session keeps what the signal does not carry.
    SessionTaskResult result = m_session ? m_session->LastResult(kind) : SessionTaskResult{};
    if (result.kind != kind || result.code != code)
        result = {kind, code, message.toStdString(), httpStatus};
    control(kIdNote)->hide();
    if (code == updaterlib::UpdaterResult::Ok && m_repairing) {
        // The new database knows the catalogue now; the card says what of it is installed.
        m_repairing = false;
        if (m_session->RecordInstalledFromTarget() < 0 || !m_session->CompleteRun(result).databaseWritten) {
            SessionTaskResult failed{kind, updaterlib::UpdaterResult::Database, {}};
            _ShowFailure(QString::fromStdString(ResultText(failed, _Places())));
            _RefreshPage();
            return;
        }
    }
    if (code == updaterlib::UpdaterResult::Ok) {
        _HideStatus();
        m_synchronized = true;
        if (!result.detail.refused.empty()) {
            QStringList lines{QString::fromStdString(RefusedSummary(result.detail.refused.size()))};
            for (const updaterlib::RefusedPackage& refused : result.detail.refused)
                lines << QString::fromStdString(RefusedText(refused));
            SetControlText(kIdNote, lines.join("\n"));
            control(kIdNote)->show();
        }
    } else {
        _ShowFailure(QString::fromStdString(ResultText(result, _Places())));
    }
    _RefreshPage();
}

ResultPlaces TabInstall::_Places() const
{
    std::string server;
    if (common::setting::ISetting* settings = Context().setup.SettingsIfRun())
        server = settings->GetString("Updater", "PackagesUrl", updaterlib::kDefaultUpdateServerUrl).text;
    return {server, GetCurrentTarget().Root(), Context().setup.WizardDirectory()};
}

void TabInstall::_RefreshPage()
{
    if (m_synchronized)
        _BuildGrid(true);
    _UpdateTargetLine();
    update();
}

void TabInstall::_BuildGrid(bool keepTicks)
{
    const std::shared_ptr<updaterlib::UpdaterService> service = m_session ? m_session->Service() : nullptr;
    if (!service) {
        m_grid->Clear();
        return;
    }
    // The user's ticks outlive a list fetched again, whether that worked or not.
    std::vector<updaterlib::PackageRequest> kept;
    if (keepTicks)
        kept = m_grid->Requests();
    const int variant = m_uninstall ? updaterlib::UpdaterService::kVariantUninstall
                                    : updaterlib::UpdaterService::kVariantInstall;
    m_grid->SetUninstallMode(m_uninstall);
    m_grid->Build(
        {[&](int parentId) { return InstallGrid::Model(service->CreateGroupModel(parentId, variant)); },
         [&](int groupId) { return InstallGrid::Model(service->CreatePackageModel(groupId, variant)); }});
    if (!kept.empty())
        m_grid->Restore(kept);
    if (!m_ticksToRestore.empty()) {
        m_grid->Restore(m_ticksToRestore);
        m_ticksToRestore.clear();
    }
}

void TabInstall::OnInstall()
{
    // Nothing is done on a card that is not there.
    if (m_cardGone)
        return;
    // What the selection frees counts for nothing, so that removing
    // packages never asks for space.
    if (!FitsSize(GetCurrentTarget().Storage(), m_grid->RequiredSize())) {
        Context().ui.ShowMessage(LocalMessage("MB_CAP_ERROR", "MB_TEXT_NOSPACE", MessageIcon::Error));
        return;
    }
    const std::shared_ptr<updaterlib::UpdaterService> service = m_session ? m_session->Service() : nullptr;
    if (!service)
        return;
    if (m_uninstall && !_ConfirmUninstall())
        return;
    const std::vector<updaterlib::PackageRequest> requests = m_grid->Requests();
    std::vector<int> packages;
    for (const auto& [id, order] : requests)
        if (order != updaterlib::PackageOrder::None)
            packages.push_back(id);
    const std::map<int, updaterlib::PackageStatus> before = _Statuses(packages);
    QWidget* mainWindow = Context().mainWindow;
    if (mainWindow)
        mainWindow->hide();

    bool succeeded = false;
    DlgDownload download(Context(), service, *m_events, requests);
    if (download.DoModal() != TemplateDialog::kResultNext) {
        // A package the card cannot hold is refused before its download; the
        // message names the file and the rule.
        if (download.ResultCode() == updaterlib::UpdaterResult::RefusedByCard) {
            MessageRequest refusal = LocalMessage("MB_CAP_ERROR", "MB_CAP_ERROR", MessageIcon::Error);
            refusal.text = download.ResultMessage().toStdString();
            Context().ui.ShowMessage(refusal);
        }
        succeeded = _FinishRun(updaterlib::TaskKind::Preparation, download.ResultCode(), packages, before);
    } else {
        DlgInstStep3 process(Context(), service, *m_events);
        process.NamePackages(packages);
        process.SetUninstall(m_uninstall);
        const int result = process.DoModal();
        succeeded = _FinishRun(updaterlib::TaskKind::Processing,
                               result == TemplateDialog::kResultNext ? updaterlib::UpdaterResult::Ok
                                                                     : process.ResultCode(),
                               packages, before);
    }

    if (mainWindow)
        mainWindow->show();
    Refresh();
    _RefreshPage();
    // The user's choice stays for another try.
    if (!succeeded)
        m_grid->Restore(requests);
}

bool TabInstall::_ConfirmRepair(const QString& reason)
{
    MessageRequest question =
        LocalMessage("MB_CAP_QND", "MB_TEXT_Q_REPAIR", MessageIcon::Question, MessageButtons::YesNo);
    question.text = reason.toStdString() + "\n\n" + question.text;
    return Context().ui.ShowMessage(question) == kResultYes;
}

bool TabInstall::_ConfirmUninstall()
{
    const bool essential = m_grid->SelectionHasMandatory();
    MessageRequest question =
        LocalMessage("MB_CAP_QND", essential ? "MB_TEXT_Q_UNINSTALL_APP" : "MB_TEXT_Q_UNINSTALL",
                     essential ? MessageIcon::Warning : MessageIcon::Question, MessageButtons::YesNo);
    // Without the application nothing on the target runs: Enter keeps it.
    if (essential)
        question.defaultResult = kResultNo;
    question.text += "\n\n" + m_grid->SelectedNames().join("\n").toStdString();
    return Context().ui.ShowMessage(question) == kResultYes;
}

std::map<int, updaterlib::PackageStatus> TabInstall::_Statuses(const std::vector<int>& packages) const
{
    std::map<int, updaterlib::PackageStatus> statuses;
    const std::shared_ptr<updaterlib::UpdaterService> service = m_session ? m_session->Service() : nullptr;
    const std::shared_ptr<updaterlib::PackageDatabase> database = service ? service->Database() : nullptr;
    std::vector<updaterlib::Package> read;
    if (!database || packages.empty()
        || database->GetPackagesByIds(packages, read) != updaterlib::DbResult::Ok)
        return statuses;
    for (const updaterlib::Package& package : read)
        statuses[package.id] = package.status;
    return statuses;
}

QStringList TabInstall::_Changed(const std::vector<int>& packages,
                                 const std::map<int, updaterlib::PackageStatus>& before) const
{
    const std::shared_ptr<updaterlib::UpdaterService> service = m_session ? m_session->Service() : nullptr;
    const std::shared_ptr<updaterlib::PackageDatabase> database = service ? service->Database() : nullptr;
    std::vector<updaterlib::Package> read;
    QStringList names;
    if (!database || packages.empty()
        || database->GetPackagesByIds(packages, read) != updaterlib::DbResult::Ok)
        return names;
    for (const updaterlib::Package& package : read) {
        const auto was = before.find(package.id);
        const bool wasInstalled = was != before.end() && was->second == updaterlib::PackageStatus::Installed;
        const bool isInstalled = package.status == updaterlib::PackageStatus::Installed;
        if (m_uninstall ? (wasInstalled && !isInstalled) : (!wasInstalled && isInstalled))
            names << QString::fromStdString(package.translation.empty() ? package.name : package.translation);
    }
    return names;
}

bool TabInstall::_FinishRun(updaterlib::TaskKind kind, updaterlib::UpdaterResult code,
                            const std::vector<int>& packages,
                            const std::map<int, updaterlib::PackageStatus>& statusBefore)
{
    // A cancelled run winds down first: the database goes back once the
    // service has stopped changing the target.
    QElapsedTimer clock;
    clock.start();
    while (m_session->State() != updaterlib::UpdaterState::Idle && m_session->IsOpen()
           && clock.elapsed() < kCancelPatienceMs)
        Pause(20);
    // Even a failed or cancelled run may have changed the target's files,
    // so its database goes back after every run; a database that could not
    // be written back is a failure, whatever the run did.
    const SessionRunOutcome outcome = m_session->CompleteRun({kind, code, {}});
    if (outcome.Succeeded() && kind == updaterlib::TaskKind::Processing) {
        InstSuccessDialog page(Context(), m_uninstall);
        page.SetCardTarget(!GetCurrentTarget().device);
        page.DoModal();
        return true;
    }
    InstFailedDialog page(Context(), m_uninstall);
    // What the database copy says the run changed is what the target holds
    // only when that copy went back to the target.
    std::optional<QStringList> changed;
    if (outcome.databaseWritten)
        changed = _Changed(packages, statusBefore);
    SessionTaskResult result = m_session->LastResult(kind);
    if (result.kind != kind || result.code != code)
        result = {kind, code, {}};
    // A write onto the card that failed says which file and why.
    if (code != updaterlib::UpdaterResult::Cancelled)
        result.cause = outcome.run.cause;
    // A run that went well but whose record did not reach the target says why.
    if (code == updaterlib::UpdaterResult::Ok && !outcome.databaseWritten) {
        result.code = updaterlib::UpdaterResult::Io;
        result.cause = outcome.databaseFailure;
    }
    page.SetOutcome(outcome.databaseWritten && code == updaterlib::UpdaterResult::Cancelled, changed,
                    QString::fromStdString(ResultText(result, _Places())));
    page.DoModal();
    return false;
}

bool TabInstall::_WaitUntilIdle()
{
    for (int tries = 0; tries < kIdleWaitTries; ++tries) {
        if (m_session->State() == updaterlib::UpdaterState::Idle)
            return true;
        Pause(kIdleWaitMs);
    }
    return m_session->State() == updaterlib::UpdaterState::Idle;
}

void TabInstall::OnChooseStorage()
{
    const CurrentTarget remembered = GetCurrentTarget();
    if (RunInstallWizard(Context(), false, m_grid->RequiredSize()) != kWizardCompleted)
        return;
    if (SameTarget(GetCurrentTarget(), remembered))
        return;
    // A page without a service has nothing to wait for.
    if (!m_session || !m_session->IsOpen() || _WaitUntilIdle()) {
        Init();
        return;
    }
    SetCurrentTarget(remembered);
    _UpdateTargetLine();
}

void TabInstall::_ShowMode()
{
    _UpdateTargetLine();
    control(kIdGetAvailable)->setVisible(!m_uninstall);
    SetLocalText(kIdInstall, m_uninstall ? "DLG_TI_BTN_UNINSTALL" : "DLG_TI_BTN_INSTALL");
}

QString TabInstall::TargetLine(const QString& prefix, const QString& root, uint64_t freeBytes)
{
    return prefix + " " + root + " (" + FormatSize(freeBytes) + ")";
}

void TabInstall::_UpdateTargetLine()
{
    const CurrentTarget target = GetCurrentTarget();
    if (m_cardGone) {
        SetControlText(kIdTarget, _CardGoneText("DLG_TI_CARD_OUT"));
        return;
    }
    SetControlText(kIdTarget, TargetLine(LocalText("DLG_TI_TARGET"), QString::fromStdString(target.Root()),
                                         target.Storage().freeSize));
}

void TabInstall::Refresh()
{
    RefreshCurrentTarget(Context().ui);
    _NoteCard();
    _UpdateTargetLine();
    update();
}

QString TabInstall::_CardGoneText(const char* key) const
{
    return LocalText(key).replace("{card}", QString::fromStdString(m_cardRoot));
}

void TabInstall::_NoteCard()
{
    const CurrentTarget target = GetCurrentTarget();
    if (target.device || target.drive.root.empty()) {
        m_cardGone = false;
    } else {
        if (target.drive.root != m_cardRoot) {
            m_cardRoot = target.drive.root;
            m_cardMounted = false;
        }
        const std::vector<platform::MountEntry> table = platform::ReadMountTable();
        const std::vector<LogicalDrive> cards = ListMemoryCards(table);
        const bool listed = std::any_of(cards.begin(), cards.end(),
                                        [&](const LogicalDrive& card) { return card.root == m_cardRoot; });
        const bool mounted = IsMountRoot(table, m_cardRoot);
        m_cardMounted = m_cardMounted || mounted;
        m_cardGone = !listed || (m_cardMounted && !mounted);
    }
    m_grid->SetActionAllowed(!m_cardGone);
}

void TabInstall::OnCardsChanged()
{
    if (GetCurrentTarget().device)
        return;
    const bool wasGone = m_cardGone;
    Refresh();
    // The card that came back may be another one under the same name, so the
    // page's copy of its package database is read again (or read at last,
    // when the card was out as the page began); the ticks stay. A run that is
    // going on ends by itself first.
    if (wasGone && !m_cardGone && m_initCalled
        && (!m_session || !m_session->IsOpen() || m_session->State() == updaterlib::UpdaterState::Idle)) {
        m_ticksToRestore = m_grid->Requests();
        Init();
    }
}

void TabInstall::OnRefresh()
{
    Context().ui.SetBusy(true);
    Refresh();
    Context().ui.SetBusy(false);
}

void TabInstall::OnCheckFiles()
{
    DlgCheckInstFiles dialog(Context(), window());
    if (dialog.DoModal() == TemplateDialog::kResultNext)
        Context().ui.ShowMessage(LocalMessage("MB_CAP_CHF_OK", "MB_TEXT_CHF_OK", MessageIcon::Information));
}

} // namespace wizard
