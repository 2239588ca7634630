#pragma once

#include "installer/install/ResultText.h"
#include "quendel_wizard/TemplatePage.h"

#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QFrame;
class QGridLayout;
class QLabel;

namespace wizard {

class InstallGrid;
class InstallSession;
class ServiceEvents;
struct CurrentTarget;

// The install page, page 0 of the main window: the packages of the current
// target to install or, in uninstall mode, to remove, in a package grid over
// the updater service of that target; the target line with its free space;
// the buttons that refresh the target, choose another one and fetch the
// catalogue again. The install session does the work; the page shows it,
// and runs the progress dialogs and the result pages over its service.
// While the catalogue loads, a status text lies over the grid; when it
// cannot be had, the text takes the grid's place with a button to try
// again, so that no stale list stays clickable under it. The page follows
// memory cards as they come and go, without Refresh: while its card is out,
// the target line says so and nothing can be installed, the ticks staying;
// when it is back, the page reads its package database again, since it may
// be another card under the same name. An uninstall asks
// first, and warns when the application itself is among it. After a run
// that failed or was cancelled, the result page says what it changed and
// the grid keeps the user's ticks; so does a list fetched again, whether
// that failed or not.
// User-interface thread only; the service's events come as ServiceEvents'
// signals.
class TabInstall : public TemplatePage
{
    Q_OBJECT

public:
    static constexpr int kTemplate = 137;
    static constexpr int kIdGridFrame = 1045;
    static constexpr int kIdGrid = 4097;
    static constexpr int kIdSelectedSize = 1046;
    static constexpr int kIdSizeChange = 1048;
    static constexpr int kIdTarget = 1049;
    static constexpr int kIdStatus = 1181;
    static constexpr int kIdInstall = 1047;
    static constexpr int kIdRefresh = 1035;
    static constexpr int kIdChooseStorage = 1034;
    static constexpr int kIdGetAvailable = 1050;
    static constexpr int kIdCheckFiles = 1033;
    // Not in the template: the button that asks for the catalogue again
    // after it could not be had.
    static constexpr int kIdRetry = 1182;
    // The note under the grid: packages of the catalogue that were left out.
    static constexpr int kIdNote = 1183;

    explicit TabInstall(AppContext& context, QWidget* parent = nullptr);
    ~TabInstall() override;

    // Install mode (false) or uninstall mode (true); the page's buttons
    // follow at once, whether it is shown or not.
    void SetMode(bool uninstall);
    bool UninstallMode() const { return m_uninstall; }

    // Measures the current target again and shows its line.
    void Refresh();
    // Whether the current target is a memory card that is not there.
    bool CardGone() const { return m_cardGone; }

    // (Re)builds the session for the current target and starts fetching the
    // catalogue; false, with the failure in the status text, when the
    // target's database cannot be copied or the service does not start.
    bool Init();
    // Fetches the catalogue; false when the service is not idle.
    bool Synchronize();
    bool Synchronized() const { return m_synchronized; }
    // Null before Init.
    InstallSession* Session() const { return m_session.get(); }

    void OnInstall();
    void OnChooseStorage();

    // How often and how long a change of target waits for the service to be idle.
    static constexpr int kIdleWaitTries = 5;
    static constexpr int kIdleWaitMs = 500;

    InstallGrid* Grid() const { return m_grid; }
    // Whether the grid gave way to a failure text.
    bool ShowsFailure() const;
    // The target line's text for a root and its free bytes.
    static QString TargetLine(const QString& prefix, const QString& root, uint64_t freeBytes);

private:
    void _ShowMode();
    void _UpdateTargetLine();
    void OnRefresh();
    // Cards came or went.
    void OnCardsChanged();
    // Whether the current card is there: listed, and still mounted when it was seen mounted.
    void _NoteCard();
    // The words for a card that is out: the short ones of the target line
    // (DLG_TI_CARD_OUT) or the whole advice of the status (DLG_TI_CARD_GONE).
    QString _CardGoneText(const char* key) const;
    void OnCheckFiles();
    void OnServiceState(updaterlib::UpdaterState state);
    void OnTaskDone(updaterlib::TaskKind kind, updaterlib::UpdaterResult code, const QString& message,
                    int32_t httpStatus);
    // Rebuilds the grid (once synchronised), keeping the ticks, and the target line.
    void _RefreshPage();
    // Builds the grid from the service in the page's mode; with `keepTicks`
    // the packages still listed keep the ticks they had.
    void _BuildGrid(bool keepTicks);
    // The status text over the grid, while the catalogue loads.
    void _ShowStatus(const QString& text);
    // The failure text and the retry button in place of the grid.
    void _ShowFailure(const QString& text);
    void _HideStatus();
    void OnRetry();
    // Where the session works, for the result texts.
    ResultPlaces _Places() const;
    // Whether the user wants a damaged database kept aside and a new one made.
    bool _ConfirmRepair(const QString& reason);
    // Asks before an uninstall; true to go on.
    bool _ConfirmUninstall();
    // Whether the service became idle within the target change's wait.
    bool _WaitUntilIdle();
    // Writes the database back after a run and shows the result page, with
    // what the run changed of `packages` when it did not succeed; true when
    // the run succeeded.
    bool _FinishRun(updaterlib::TaskKind kind, updaterlib::UpdaterResult code,
                    const std::vector<int>& packages,
                    const std::map<int, updaterlib::PackageStatus>& statusBefore);
    // The status of each of `packages` in the service's database.
    std::map<int, updaterlib::PackageStatus> _Statuses(const std::vector<int>& packages) const;
    // The names of `packages` whose status went to installed (install
    // mode) or away from it (uninstall mode) since `before`.
    QStringList _Changed(const std::vector<int>& packages,
                         const std::map<int, updaterlib::PackageStatus>& before) const;

    bool m_uninstall = false;
    bool m_synchronized = false;
    // A repairing Open was made: the next synchronisation completes the new database.
    bool m_repairing = false;
    // The card the page follows; it was seen as a mounted file system, so it
    // is gone when its mount is, even though an empty folder stays.
    std::string m_cardRoot;
    bool m_cardMounted = false;
    bool m_cardGone = false;
    // Init was called: the page is meant to have a session.
    bool m_initCalled = false;
    // Try again was pressed while the service was still busy.
    bool m_retryWhenIdle = false;
    // Ticks to give back once the grid is built again after the card came back.
    std::vector<updaterlib::PackageRequest> m_ticksToRestore;
    InstallGrid* m_grid;
    QFrame* m_statusPanel;
    QGridLayout* m_gridCell;
    // The listener outlives the session that calls it.
    std::unique_ptr<ServiceEvents> m_events;
    std::unique_ptr<InstallSession> m_session;
};

} // namespace wizard
