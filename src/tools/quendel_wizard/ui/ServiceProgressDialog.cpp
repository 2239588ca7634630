/*
 * Runs one updater-service command behind a modal progress dialog. The first show starts the
 * command, and ServiceEvents' Progress and TaskDone signals drive the bar and the ending. Cancel,
 * Close and Escape all lead to one Yes/No question. m_running and Ended() gate every handler, so
 * events that come before the start, after the end or after a cancellation change nothing.
 */
#include "tools/quendel_wizard/ui/ServiceProgressDialog.h"

#include "platform/DebugOutput.h"
#include "tools/quendel_wizard/ui/LocalText.h"
#include "tools/quendel_wizard/ui/ServiceEvents.h"
#include "updaterlib/UpdaterEvents.h"
#include "updaterlib/UpdaterService.h"

#include <QProgressBar>

namespace wizard {

ServiceProgressDialog::ServiceProgressDialog(AppContext& context, int templateId,
                                             std::shared_ptr<updaterlib::UpdaterService> service,
                                             ServiceEvents& events, Behaviour behaviour, QWidget* parent)
    : TemplateDialog(context, templateId, parent), m_service(std::move(service)), m_behaviour(behaviour)
{
    connect(&events, &ServiceEvents::Progress, this, &ServiceProgressDialog::OnProgress);
    // The TaskDone message is dropped; only the kind and the code decide the outcome.
    connect(&events, &ServiceEvents::TaskDone, this,
            [this](int32_t kind, int32_t code, const QString&) { OnTaskDone(kind, code); });
}

int ServiceProgressDialog::Percentage(uint64_t done, uint64_t total, const char* overrunMessage)
{
    // Clamped, so a report of 120 of 100 shows 100%.
    if (done > total) {
        platform::OutputDebugString(overrunMessage);
        done = total;
    }
    if (total == 0)
        return 0;
    // The percentage is truncated: 1 of 3 gives 33.
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

void ServiceProgressDialog::OnFirstShow()
{
    // m_running is set before StartCommand, so events that the command emits at once are not
    // ignored.
    m_running = true;
    StartCommand();
}

void ServiceProgressDialog::OnProgress(uint32_t kind, quint64 done, quint64 total)
{
    if (!m_running || Ended())
        return;
    if (m_behaviour.progressKind && *m_behaviour.progressKind != kind)
        return;
    ShowPercent(Percentage(done, total, m_behaviour.overrunMessage));
}

void ServiceProgressDialog::ShowPercent(int percent)
{
    m_percent = percent;
    control<QProgressBar>(m_behaviour.barId)->setValue(percent);
    const QString text = ProgressText() + QString::asprintf(" (%d%%)", percent);
    // The label is written only when its text changes, for example ProgressText() followed by "
    // (42%)".
    if (ControlText(m_behaviour.labelId) != text)
        SetControlText(m_behaviour.labelId, text);
}

bool ServiceProgressDialog::EndsOn(int32_t, int32_t) const
{
    return false;
}

void ServiceProgressDialog::OnTaskDone(int32_t kind, int32_t code)
{
    if (!m_running || Ended())
        return;
    // Any other kind ends the dialog only through EndsOn, and then always with kResultCancel.
    if (kind != m_behaviour.taskKind && !EndsOn(kind, code))
        return;
    m_running = false;
    m_resultCode = code;
    EndDialog(kind == m_behaviour.taskKind && code == 0 ? kResultNext : kResultCancel);
}

void ServiceProgressDialog::reject()
{
    OnCancel();
}

void ServiceProgressDialog::OnClose()
{
    OnCancel();
}

void ServiceProgressDialog::OnCancel()
{
    // A second Escape while the question is up must not ask again.
    if (m_asking || Ended())
        return;
    // The flag is set before the modal question, whose nested event loop may deliver another
    // Escape.
    m_asking = true;
    const MessageRequest question =
        LocalMessage("MB_CAP_QND", "MB_TEXT_Q_INSTEND", MessageIcon::Question, MessageButtons::YesNo);
    const bool yes = Context().ui.ShowMessage(question) == kResultYes;
    m_asking = false;
    // The service may have finished while the question was up.
    if (!yes || Ended())
        return;
    // The cancellation is recorded and m_running cleared before the service is told to stop, so a
    // late TaskDone leaves ResultCode unchanged.
    m_running = false;
    m_resultCode = updaterlib::kResultCancelled;
    m_service->Cancel();
    EndDialog(kResultCancel);
}

} // namespace wizard
