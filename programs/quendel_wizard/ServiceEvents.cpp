/*
 * Carries the updater service's callbacks from the service's thread to the user-interface thread
 * by posting calls through m_calls. Progress is folded: OnProgress stores the latest report of
 * each kind with a running sequence number and posts one delivery only when none is pending;
 * _DeliverProgress takes the fresh reports under the lock, sorts them by arrival and emits them.
 * Task-done and state changes each post one call.
 */
#include "quendel_wizard/ServiceEvents.h"

#include "libs/common/eventloop/Notifier.h"
#include "updaterlib/EngineRecords.h"
#include "updaterlib/UpdaterEvents.h"
#include "updaterlib/UpdaterService.h"

#include <algorithm>
#include <vector>

namespace wizard {

ServiceEvents::ServiceEvents(QObject* parent) : QObject(parent) {}

ServiceEvents::~ServiceEvents()
{
    Disconnect();
}

void ServiceEvents::Attach(updaterlib::UpdaterService& service)
{
    common::eventloop::Connect(*this, service.progress,
                               [this](updaterlib::ProgressEvent& event) { OnProgress(event); });
    common::eventloop::Connect(*this, service.taskDone, [this](updaterlib::TaskDoneEvent& done) {
        OnTaskDone({done.kind, done.code, done.message});
    });
    common::eventloop::Connect(*this, service.stateChanged, [this](updaterlib::StateChangedEvent& change) {
        OnStateChanged(change.state, change.previous);
    });
}

void ServiceEvents::OnProgress(const updaterlib::ProgressEvent& event)
{
    // Kinds without a slot in m_latest are dropped.
    if (event.kind >= kProgressKinds)
        return;
    ProgressReport report{event.kind,      event.done,       event.total,
                          event.itemDone,  event.itemTotal,  QString::fromStdString(event.text),
                          event.bytesDone, event.bytesTotal, event.fileDone,
                          event.fileTotal};
    bool post = false;
    {
        std::lock_guard lock(m_lock);
        // A newer report of the same kind replaces the older one; e.g. download (5), check (6),
        // download (7) are delivered as check, then download.
        m_latest[event.kind] = {true, ++m_sequence, std::move(report)};
        post = !m_progressPosted;
        m_progressPosted = true;
    }
    if (post)
        m_calls.Post([this] { _DeliverProgress(); });
}

void ServiceEvents::_DeliverProgress()
{
    std::vector<Latest> fresh;
    {
        std::lock_guard lock(m_lock);
        for (Latest& latest : m_latest) {
            if (latest.fresh)
                fresh.push_back(latest);
            latest.fresh = false;
        }
        // The flag is cleared under the same lock that drained the slots, so a report that arrives
        // afterwards posts a new delivery.
        m_progressPosted = false;
    }
    std::sort(fresh.begin(), fresh.end(),
              [](const Latest& one, const Latest& other) { return one.sequence < other.sequence; });
    // Signals are emitted after the lock is released, so slow slots never hold up the service's
    // thread.
    for (const Latest& latest : fresh)
        Q_EMIT Progress(latest.report);
}

void ServiceEvents::OnTaskDone(const SessionTaskResult& result)
{
    // The values are copied into the posted call because the result object belongs to the caller
    // and may be gone when the call runs.
    m_calls.Post([this, kind = result.kind, code = result.code, text = QString::fromStdString(result.message),
                  status = result.httpStatus] { Q_EMIT TaskDone(kind, code, text, status); });
}

void ServiceEvents::OnStateChanged(updaterlib::UpdaterState state, updaterlib::UpdaterState)
{
    m_calls.Post([this, state] { Q_EMIT StateChanged(state); });
}

} // namespace wizard
