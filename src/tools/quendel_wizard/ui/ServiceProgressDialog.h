#pragma once

#include "tools/quendel_wizard/ui/TemplateDialog.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;

namespace updaterlib {
class UpdaterService;
}

namespace wizard {

class ServiceEvents;

// What the two progress dialogs share: they start one command of the updater
// service when they first come up, show its progress as a percentage, and
// end with kResultNext when the command's result is 0 and kResultCancel for
// any other result. Cancel, a window close and Escape all ask whether to end
// the installation; Yes stops the service's running work and ends with
// kResultCancel, and from then on the dialog ignores the service.
//
// Threads: the user-interface thread; the events come as ServiceEvents'
// signals.
class ServiceProgressDialog : public TemplateDialog
{
    Q_OBJECT

public:
    std::shared_ptr<updaterlib::UpdaterService> Service() const { return m_service; }
    bool Running() const { return m_running; }
    // The percentage last shown.
    int Percent() const { return m_percent; }
    // The result code the dialog ended on: the service's, or 22 when the
    // user cancelled; -1 before it ended.
    int32_t ResultCode() const { return m_resultCode; }

    // Escape asks, as Cancel does.
    void reject() override;

    // The percentage of `done` of `total`: 0 when both are 0; done beyond
    // total counts as total, and `overrunMessage` goes to the debugger output.
    static int Percentage(uint64_t done, uint64_t total, const char* overrunMessage);

protected:
    struct Behaviour
    {
        int taskKind;                         // the task-done kind that ends the dialog
        std::optional<uint32_t> progressKind; // followed progress kind; all when none
        const char* overrunMessage;
        int labelId;
        int barId;
        int cancelId;
    };

    ServiceProgressDialog(AppContext& context, int templateId,
                          std::shared_ptr<updaterlib::UpdaterService> service, ServiceEvents& events,
                          Behaviour behaviour, QWidget* parent);

    // Sends the dialog's command to the service; called once, on the first show.
    virtual void StartCommand() = 0;
    // The text before the percentage in the label.
    virtual QString ProgressText() const = 0;
    // Whether a task-done event other than the dialog's own ends it as well.
    virtual bool EndsOn(int32_t kind, int32_t code) const;

    void OnFirstShow() override;
    void OnClose() override;
    void ShowPercent(int percent);

private:
    void OnProgress(uint32_t kind, quint64 done, quint64 total);
    void OnTaskDone(int32_t kind, int32_t code);
    void OnCancel();

    std::shared_ptr<updaterlib::UpdaterService> m_service;
    Behaviour m_behaviour;
    bool m_running = false;
    bool m_asking = false;
    int m_percent = 0;
    int32_t m_resultCode = -1;
};

} // namespace wizard
