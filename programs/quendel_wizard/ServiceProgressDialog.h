#pragma once

#include "quendel_wizard/TemplateDialog.h"
#include "quendel_wizard/TransferRate.h"
#include "updaterlib/EngineValues.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QTimer;

namespace updaterlib {
class UpdaterService;
}

namespace wizard {

class ServiceEvents;
struct ProgressReport;

// What the two progress dialogs share: they start one command of the updater
// service when they first come up and follow its progress: the percentage of
// the bytes in the label over the bar; a line with the bytes done of all, the
// speed and the time left that the rest takes at that speed, which while a
// failed download waits for its next try counts the seconds down instead,
// and says so when a download has received nothing for a while; a line
// naming what is at work (the step, the package and the file), and a bar
// that follows that file with its bytes. They end with kResultNext when the command's result is 0
// and kResultCancel for any other result. Cancel, a window close and Escape
// all ask whether to stop the installation (or the removal), saying what
// stays, with No as the default; Yes stops the service's running work and
// ends with kResultCancel, and from then on the dialog ignores the service.
//
// Threads: the user-interface thread; the events come as ServiceEvents'
// signals.
class ServiceProgressDialog : public TemplateDialog
{
    Q_OBJECT

public:
    // A download that has received nothing for this long is said to wait.
    static constexpr int64_t kStallMs = 5000;

    std::shared_ptr<updaterlib::UpdaterService> Service() const { return m_service; }
    bool Running() const { return m_running; }
    // The percentage last shown.
    int Percent() const { return m_percent; }
    // The result code the dialog ended on: the service's, or 22 when the
    // user cancelled; -1 before it ended.
    updaterlib::UpdaterResult ResultCode() const { return m_resultCode; }
    // The service's message with that result; empty when it gave none.
    const QString& ResultMessage() const { return m_resultMessage; }

    // Reads the names of these packages from the service's database, so
    // that the dialog can name the package of each file it reports; a file
    // of another package is shown without one. Before the modal run.
    void NamePackages(const std::vector<int>& packageIds);
    // Names the package of one file.
    void NameFile(const std::string& file, const QString& package) { m_packageOfFile.emplace(file, package); }
    // Whether the run removes packages, for the question that stops it.
    void SetUninstall(bool uninstall) { m_uninstall = uninstall; }
    // The clock the speed and the waits are measured with, in milliseconds;
    // a steady clock unless a test gives its own.
    void SetClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }
    // Updates the waiting texts now rather than at the next tick of the timer.
    void Tick();

    // The percentage of `done` of `total`: 0 when both are 0; done beyond
    // total counts as total, and `overrunMessage` goes to the debugger output.
    static int Percentage(uint64_t done, uint64_t total, const char* overrunMessage);

protected:
    struct Behaviour
    {
        updaterlib::TaskKind taskKind;       // the task-done kind that ends the dialog
        std::vector<uint32_t> progressKinds; // the progress kinds followed
        const char* overrunMessage;
        int labelId;
        int barId;
        int cancelId;
        int itemId;    // the line naming the step, the package and the file
        int detailId;  // the line with bytes, speed and time left, or the wait
        int fileBarId; // the bar of the file at work; 0 without one
    };

    ServiceProgressDialog(AppContext& context, int templateId,
                          std::shared_ptr<updaterlib::UpdaterService> service, ServiceEvents& events,
                          Behaviour behaviour, QWidget* parent);

    // Sends the dialog's command to the service; called once, on the first show.
    virtual void StartCommand() = 0;
    // The text before the percentage in the label.
    virtual QString ProgressText() const = 0;
    // Whether a task-done event other than the dialog's own ends it as well.
    virtual bool EndsOn(updaterlib::TaskKind kind, updaterlib::UpdaterResult code) const;
    // The bytes done and in all of a report, which the detail line and the
    // percentage show: by default its own done and total.
    virtual std::pair<uint64_t, uint64_t> Bytes(const ProgressReport& report);
    // The package of a reported file, with the file: "Prague – prague.map".
    QString ItemName(const QString& file) const;
    // "3.20 MB of 7.84 MB".
    static QString BytesOf(uint64_t done, uint64_t total);

    void OnFirstShow() override;
    void OnClose() override;
    void ShowPercent(int percent);

private:
    void OnProgress(const ProgressReport& report);
    void OnTaskDone(updaterlib::TaskKind kind, updaterlib::UpdaterResult code, const QString& message);
    void OnCancel();
    void _ShowItem(const ProgressReport& report);
    void _ShowBytes(uint32_t kind, uint64_t bytes, uint64_t bytesTotal);
    int64_t _Now() const;

    std::shared_ptr<updaterlib::UpdaterService> m_service;
    Behaviour m_behaviour;
    bool m_running = false;
    bool m_asking = false;
    bool m_uninstall = false;
    int m_percent = 0;
    updaterlib::UpdaterResult m_resultCode = updaterlib::UpdaterResult::None;
    QString m_resultMessage;
    std::function<int64_t()> m_clock;
    QTimer* m_ticker;
    // file path → the display name of its package
    std::map<std::string, QString> m_packageOfFile;
    TransferRate m_bytes;
    // The last byte-counting report, for the waiting texts.
    uint32_t m_lastKind = 0;
    QString m_lastDetail;
    std::optional<int64_t> m_retryAtMs;
};

} // namespace wizard
