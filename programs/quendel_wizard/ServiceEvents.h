#pragma once

#include "installer/install/InstallSession.h"
#include "libs/common/eventloop/ListenerBase.h"
#include "quendel_wizard/UiCalls.h"

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <mutex>

namespace updaterlib {
class ProgressEvent;
class UpdaterService;
} // namespace updaterlib

namespace wizard {

// One progress report of the service, as the windows receive it.
struct ProgressReport
{
    uint32_t kind = 0;
    uint64_t done = 0;
    uint64_t total = 0;
    uint64_t itemDone = 0;
    uint64_t itemTotal = 0;
    QString text;
    // See updaterlib::ProgressEvent: the packages' bytes downloaded, and the file at work.
    uint64_t bytesDone = 0;
    uint64_t bytesTotal = 0;
    uint64_t fileDone = 0;
    uint64_t fileTotal = 0;
};

// Brings the updater service's progress, task-done and state-changed events
// to the user-interface thread as signals, for the windows that follow the
// service: as the install session's listener, or attached to a service of
// its own. Progress is folded: the latest report of each progress kind waits
// under the lock and one queued call delivers them, in the order in which
// those latest reports came, so that a flood of events from a download
// never floods the window's queue; task-done and state events are each
// delivered, in the order they came.
//
// Threads: construction, Attach and destruction on the user-interface thread
// (Attach before the service's thread starts, destruction after it has
// ended, and after the session it listens to); the On* operations on any
// thread, one at a time (the service delivers in order); the signals on the user-interface thread. m_lock
// guards m_latest, m_sequence and m_progressPosted.
class ServiceEvents : public QObject, public common::eventloop::ListenerBase, public InstallSessionListener
{
    Q_OBJECT

public:
    explicit ServiceEvents(QObject* parent = nullptr);
    ~ServiceEvents() override;

    // Connects to the service's three notifiers.
    void Attach(updaterlib::UpdaterService& service);

    // InstallSessionListener.
    void OnStateChanged(updaterlib::UpdaterState state, updaterlib::UpdaterState previous) override;
    void OnTaskDone(const SessionTaskResult& result) override;
    void OnProgress(const updaterlib::ProgressEvent& event) override;

Q_SIGNALS:
    void Progress(const wizard::ProgressReport& report);
    // `httpStatus`: the HTTP status behind a synchronisation's DownloadFailed, else 0.
    void TaskDone(updaterlib::TaskKind kind, updaterlib::UpdaterResult code, const QString& message,
                  int32_t httpStatus);
    void StateChanged(updaterlib::UpdaterState state);

private:
    struct Latest
    {
        bool fresh = false;
        uint64_t sequence = 0; // when it came, among the others
        ProgressReport report;
    };
    static constexpr size_t kProgressKinds = 8;

    void _DeliverProgress();

    UiCalls m_calls;
    std::mutex m_lock;
    std::array<Latest, kProgressKinds> m_latest;
    uint64_t m_sequence = 0;
    bool m_progressPosted = false;
};

} // namespace wizard
