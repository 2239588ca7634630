/*
 * Carries out the sync, repair, list, install and remove commands, each on one opened install
 * session. Every command builds a CliSession, whose Open chooses the target, opens the session and
 * turns each failed open into a logged reason and an exit status. Only an opened session is used
 * further. Install and remove read the package tree, resolve the names given to the newest version
 * of each name, and hand Selection's requests to RunSelection, which reports the run and the
 * database write-back. Sync and repair run Synchronize and then write the database back themselves
 * with CompleteRun.
 */
#include "quendel_cli/SessionCommands.h"

#include "installer/install/InstallSession.h"
#include "installer/install/ResultText.h"
#include "installer/install/WizardPackageTransactionFactory.h"
#include "installer/localization/LocaleManager.h"
#include "installer/targets/CurrentTarget.h"
#include "libs/common/setting/ISetting.h"
#include "quendel_cli/CliContext.h"
#include "quendel_cli/CliLog.h"
#include "quendel_cli/CliOptions.h"
#include "quendel_cli/CliTarget.h"
#include "quendel_cli/ConsoleUi.h"
#include "quendel_cli/ExitCodes.h"
#include "quendel_cli/Interruption.h"
#include "quendel_cli/PackageTree.h"
#include "quendel_cli/ProgressLine.h"
#include "quendel_cli/SessionProgress.h"
#include "updaterlib/Package.h"
#include "updaterlib/PackageDatabase.h"
#include "updaterlib/PackageParser.h"
#include "updaterlib/UpdateServerAddress.h"
#include "updaterlib/UpdaterEvents.h"
#include "updaterlib/UpdaterService.h"

#include <cinttypes>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

namespace quendelcli {

using common::debug::LogError;
using wizard::InstallSession;

namespace {

constexpr const char* kUpdaterSection = "Updater";
constexpr const char* kServerKey = "PackagesUrl";

std::string ServerAddress(CliContext& context)
{
    // Reads the setting, falling back to the library's default address. Open stores the command
    // line's server there first, so every later read, including the result texts, sees it.
    return context.settings.GetString(kUpdaterSection, kServerKey, updaterlib::kDefaultUpdateServerUrl).text;
}

const char* StatusName(updaterlib::PackageStatus status)
{
    // Any other status, such as Default, prints as unknown.
    switch (status) {
    case updaterlib::PackageStatus::Available:
        return "available";
    case updaterlib::PackageStatus::Preparing:
        return "preparing";
    case updaterlib::PackageStatus::Prepared:
        return "prepared";
    case updaterlib::PackageStatus::Installed:
        return "installed";
    default:
        return "unknown";
    }
}

// Where the session works, for the result texts.
wizard::ResultPlaces Places(CliContext& context)
{
    return {ServerAddress(context), wizard::GetCurrentTarget().Root(), context.workDir};
}

// An opened session on the command line's target, or the exit status that
// says why there is none. Main thread only; an interruption stops the
// session's runs from the signal watcher's thread through its Stopper.
class CliSession
{
public:
    // The listener is built on the context's progress line, which RunSelection and Synchronize
    // finish after each run so that messages start on a fresh line.
    explicit CliSession(CliContext& context) : m_context(context), m_listener(context.progress) {}

    // Returns kExitOk only when the session opened. Every other outcome is logged and mapped to a
    // status, most of them the value of an UpdaterResult. setAsideDamaged is passed to the
    // session's Open, and RunRepair is the only caller here that sets it.
    int Open(bool setAsideDamaged = false)
    {
        // This is written before the session is made, so everything that reads the setting from
        // here on sees the given address.
        if (!m_context.options.server.empty())
            m_context.settings.SetString(kUpdaterSection, kServerKey, m_context.options.server);
        if (!ChooseTarget(m_context))
            return kExitFailure;
        wizard::InstallSessionOptions options;
        options.device = wizard::GetCurrentTarget().device;
        options.workingFolder = m_context.workDir;
        if (m_context.options.noVerify)
            options.verifyAfterCopy = false;
        m_session = std::make_unique<InstallSession>(&m_context.settings, wizard::LocaleManager::Instance(),
                                                     m_context.ui, &m_listener, options);
        const InstallSession::OpenResult opened = m_session->Open(setAsideDamaged);
        // Recovery is told before the outcome is looked at, so what an earlier interrupted run
        // left is shown whether or not this open succeeds.
        _TellRecovery();
        switch (opened) {
        case InstallSession::OpenResult::Opened:
            // Only an opened session is tied to the interruption; from here on an interruption
            // stops its runs through the Stopper.
            m_stopOnInterruption =
                std::make_unique<InterruptionScope>(m_context.interruption, m_session->Stopper());
            return kExitOk;
        case InstallSession::OpenResult::NotConnected:
            QND_LOG(QuendelCli, LogError, "The device could not be reached");
            return kExitFailure;
        case InstallSession::OpenResult::DatabaseNotRead:
            // A nonzero open error is shown as an Io result. Its path is the session's error path,
            // or the target root when that path is empty.
            if (const uint32_t error = m_session->OpenError(); error != 0) {
                // The target cannot be written: a write-protected card is the common case.
                wizard::SessionTaskResult result{
                    updaterlib::TaskKind::None, updaterlib::UpdaterResult::Io, {}};
                result.detail.path = m_session->OpenErrorPath().empty() ? wizard::GetCurrentTarget().Root()
                                                                        : m_session->OpenErrorPath();
                result.detail.systemError = static_cast<int32_t>(error);
                QND_LOG(QuendelCli, LogError, "%s", wizard::ResultText(result, Places(m_context)));
                return updaterlib::ValueOf(updaterlib::UpdaterResult::Io);
            }
            QND_LOG(QuendelCli, LogError, "The package database in '%s' could not be read", TargetDatabase());
            return updaterlib::ValueOf(updaterlib::UpdaterResult::Database);
        case InstallSession::OpenResult::TargetInUse:
            // Without a lock path only the holder is named; with one, the user is also told which
            // file to delete.
            if (m_session->LockPath().empty())
                QND_LOG(QuendelCli, LogError,
                        "This card is in use by %s; nothing was changed. Try again when it has finished",
                        m_session->LockHolder());
            else
                QND_LOG(
                    QuendelCli, LogError,
                    "This card is in use by another installer (%s); nothing was changed. Try again when it "
                    "has finished, or delete %s if that installer no longer runs",
                    m_session->LockHolder(), m_session->LockPath());
            return updaterlib::ValueOf(updaterlib::UpdaterResult::Busy);
        case InstallSession::OpenResult::InvalidPath:
            QND_LOG(QuendelCli, LogError, "The target path is not valid UTF-8; nothing was written");
            return kExitUsage;
        case InstallSession::OpenResult::DatabaseDamaged: {
            wizard::SessionTaskResult result{
                updaterlib::TaskKind::None, updaterlib::UpdaterResult::DatabaseDamaged, {}};
            result.detail.path = m_session->DamagedDatabase();
            QND_LOG(QuendelCli, LogError, "%s", wizard::ResultText(result, Places(m_context)));
            // With setAsideDamaged the damaged database was still reported rather than set aside.
            // Otherwise the user is pointed to the repair command for this target's root.
            if (setAsideDamaged)
                QND_LOG(QuendelCli, LogError, "Only a memory card's database can be repaired here");
            else
                QND_LOG(QuendelCli, LogError, "Run 'quendel-cli --card %s repair' to repair it",
                        wizard::GetCurrentTarget().Root());
            return updaterlib::ValueOf(updaterlib::UpdaterResult::DatabaseDamaged);
        }
        case InstallSession::OpenResult::ServiceNotStarted:
            // Names the factory's local database when the session has a factory, else the work
            // folder.
            QND_LOG(QuendelCli, LogError, "The updater could not start on '%s' (see the log in %s)",
                    m_session->Factory() ? m_session->Factory()->LocalDatabase() : m_context.workDir,
                    m_context.workDir);
            return updaterlib::ValueOf(updaterlib::UpdaterResult::Database);
        }
        // Reached only for an OpenResult value that none of the cases above handle.
        return kExitFailure;
    }

    InstallSession& Session() { return *m_session; }
    // Both accessors dereference m_session, so they hold only after Open returned kExitOk.
    updaterlib::UpdaterService& Service() { return *m_session->Service(); }

    std::string TargetDatabase() const
    {
        // Falls back to the install path when there is no session or factory yet.
        return m_session && m_session->Factory() ? m_session->Factory()->TargetDatabase()
                                                 : wizard::InstallPath();
    }

    // Runs a selection; the exit status, with the outcome on standard error when it failed.
    int RunSelection(const std::vector<updaterlib::PackageRequest>& selection, const char* what)
    {
        const wizard::SessionRunOutcome outcome = m_session->RunSelection(selection);
        // Ends the bar's line before any message below is logged.
        m_context.progress.Finish();
        // A kind of None means no run result came back at all, as opposed to a run that ended with
        // an error code.
        if (outcome.run.kind == updaterlib::TaskKind::None) {
            QND_LOG(QuendelCli, LogError, "The %s did not start or did not end", what);
            return kExitFailure;
        }
        if (outcome.run.code != updaterlib::UpdaterResult::Ok) {
            // What the run did on the target is recorded only in the database.
            QND_LOG(QuendelCli, LogError, "The %s failed: %s", what,
                    wizard::ResultText(outcome.run, Places(m_context)));
            // The run's code stays the exit status; a failed write-back is only reported alongside
            // it.
            if (!outcome.databaseWritten)
                QND_LOG(QuendelCli, LogError,
                        "The package database could not be written back to the target: %s",
                        outcome.databaseFailure);
            return updaterlib::ValueOf(outcome.run.code);
        }
        if (!outcome.databaseWritten) {
            QND_LOG(QuendelCli, LogError,
                    "The %s succeeded, but the package database could not be written back to the target: %s",
                    what, outcome.databaseFailure);
            // A run that succeeded but could not be recorded on the target exits as an Io failure.
            return updaterlib::ValueOf(updaterlib::UpdaterResult::Io);
        }
        return kExitOk;
    }

private:
    // What the session put right of a run that was stopped part way.
    void _TellRecovery() const
    {
        // Each list is printed as one comma-joined line, and only when it is not empty. Problems
        // still to be put right go to the error log one by one.
        const wizard::CardRecovery& recovery = m_session->Recovery();
        const auto names = [](const std::vector<std::string>& packages) {
            std::string text;
            for (const std::string& package : packages)
                text += (text.empty() ? "" : ", ") + package;
            return text;
        };
        if (!recovery.finished.empty())
            std::printf("An earlier run on this card was interrupted; finished: %s\n",
                        names(recovery.finished).c_str());
        if (!recovery.takenBack.empty())
            std::printf("An earlier run on this card was interrupted; taken back: %s\n",
                        names(recovery.takenBack).c_str());
        for (const std::string& problem : recovery.problems)
            QND_LOG(QuendelCli, LogError,
                    "An earlier run on this card was interrupted, and this stays to be put right: %s",
                    problem);
        std::fflush(stdout);
    }

    CliContext& m_context;
    SessionProgress m_listener;
    std::unique_ptr<InstallSession> m_session;
    // Goes before the session, so that no interruption reaches it while it closes.
    std::unique_ptr<InterruptionScope> m_stopOnInterruption;
};

std::string PackageLine(const TreePackage& package)
{
    std::string status = StatusName(package.status);
    if (!package.oldVersion.empty())
        status += ", replaces installed " + package.oldVersion;
    if (package.mandatory)
        status += ", mandatory";
    char line[512];
    // For example, an installed package that also has an old version shows "installed, replaces
    // installed 1.0". The widths keep the columns aligned, and snprintf cuts a line past 511
    // characters.
    std::snprintf(line, sizeof line, "%5d  %-20s %-12s %10" PRIu32 "  %-10s %s", package.id,
                  package.name.c_str(), package.version.c_str(), package.size, status.c_str(),
                  package.display.c_str());
    return line;
}

void PrintTree(const std::vector<TreeGroup>& groups)
{
    for (const TreeGroup& group : groups) {
        // Two spaces per depth, so a depth-2 group is indented four spaces and its packages six.
        const std::string indent(static_cast<size_t>(group.depth) * 2, ' ');
        std::printf("%s%s%s\n", indent.c_str(), group.name.c_str(),
                    group.description.empty() ? "" : (" (" + group.description + ")").c_str());
        for (const TreePackage& package : group.packages)
            std::printf("%s  %s\n", indent.c_str(), PackageLine(package).c_str());
    }
    std::fflush(stdout);
}

// Every package of the tree once, by id.
std::map<int, TreePackage> PackagesById(const std::vector<TreeGroup>& groups)
{
    std::map<int, TreePackage> packages;
    for (const TreeGroup& group : groups)
        for (const TreePackage& package : group.packages)
            packages.emplace(package.id, package);
    return packages;
}

// The newest version of each package name.
std::map<std::string, TreePackage> NewestByName(const std::map<int, TreePackage>& packages)
{
    std::map<std::string, TreePackage> newest;
    for (const auto& [id, package] : packages) {
        // Ties and older versions keep the entry met first, which is the lowest id because the map
        // runs by id. Versions 1.10 and 1.9 keep 1.10, since number parts compare by value.
        auto [it, inserted] = newest.emplace(package.name, package);
        if (!inserted && CompareVersions(package.version, it->second.version) > 0)
            it->second = package;
    }
    return newest;
}

// The packages named, with their order, and every other package with the
// order "none": a failed or stopped run leaves its orders in the database,
// and they must not ride along with this command unasked.
std::vector<updaterlib::PackageRequest> Selection(const std::vector<TreePackage>& chosen,
                                                  updaterlib::PackageOrder order,
                                                  const std::map<int, TreePackage>& all)
{
    std::vector<updaterlib::PackageRequest> selection;
    std::set<int> ids;
    for (const TreePackage& package : chosen) {
        selection.push_back({package.id, order});
        ids.insert(package.id);
    }
    for (const auto& [id, package] : all) {
        // Packages whose order is already None are left out, so only leftover orders are reset.
        // For example, a package that a stopped run left with Install gets None unless it is
        // chosen now.
        if (!ids.count(id) && package.order != updaterlib::PackageOrder::None)
            selection.push_back({id, updaterlib::PackageOrder::None});
    }
    return selection;
}

std::string Names(const std::vector<TreePackage>& packages)
{
    std::string names;
    for (const TreePackage& package : packages)
        names += (names.empty() ? "" : ", ") + package.name + " " + package.version;
    return names;
}

// The page's space check: what the installs add, less what they replace,
// must fit into both the free and the total size.
bool Fits(const std::vector<TreePackage>& installs, CliContext& context)
{
    int64_t required = 0;
    for (const TreePackage& package : installs)
        required += static_cast<int64_t>(package.size) - static_cast<int64_t>(package.oldSize);
    const wizard::CurrentTarget target = wizard::GetCurrentTarget();
    // A target with a device is measured at its mount point, any other at its drive.
    const wizard::BaseStorage& storage =
        target.device ? static_cast<const wizard::BaseStorage&>(target.mountPoint) : target.drive;
    if (required <= 0 || wizard::FitsSize(storage, static_cast<uint64_t>(required)))
        return true;
    wizard::MessageRequest message;
    message.captionKey = "MB_CAP_ERROR";
    message.textKey = "MB_TEXT_NOSPACE";
    message.caption = wizard::LocaleManager::CurrentText(message.captionKey);
    message.text = wizard::LocaleManager::CurrentText(message.textKey);
    message.icon = wizard::MessageIcon::Error;
    // The localized message goes to the UI first; the byte figures go only to the log.
    context.ui.ShowMessage(message);
    QND_LOG(QuendelCli, LogError, "Not enough space on %s: %" PRId64 " bytes needed, %" PRIu64 " free",
            target.Root(), required, storage.freeSize);
    return false;
}

// A record made elsewhere may name a file outside the application folder:
// nothing is removed there, and the user hears of it once.
void WarnOfFilesOffTheFolder(CliSession& session, const std::vector<TreePackage>& packages)
{
    std::vector<int> ids;
    for (const TreePackage& package : packages)
        ids.push_back(package.id);
    std::vector<updaterlib::Package> recorded;
    const auto database = session.Service().Database();
    // If there is no database or the lookup fails, nothing is warned and the removal still goes
    // ahead.
    if (!database || database->GetPackagesByIds(ids, recorded) != updaterlib::DbResult::Ok)
        return;
    for (const updaterlib::Package& package : recorded)
        for (const updaterlib::PackageFile& file : package.files)
            if (!updaterlib::PackageParser::IsSafeFileRecord(file))
                QND_LOG(
                    QuendelCli, LogError,
                    "%s %s records the file '%s' outside its folder on the card; nothing is removed there",
                    package.name, package.version, updaterlib::TargetRelativePath(file));
}

// After a run on a memory card, whose files and database are flushed onto it.
void SaySafeToRemove()
{
    // A target with a device gets no note. The localized text is used when it exists, otherwise an
    // English fallback.
    if (wizard::GetCurrentTarget().device)
        return;
    const std::string text = wizard::LocaleManager::CurrentText("CARD_SAFE_TO_REMOVE");
    std::printf("%s\n", text.empty() ? "The memory card can now be removed." : text.c_str());
    std::fflush(stdout);
}

// Runs the session's synchronisation to its end into `result`; kExitOk, or
// the status to exit with once the reason is logged.
int Synchronize(CliSession& session, CliContext& context, wizard::SessionTaskResult& result)
{
    // The result is filled in before any check, so callers can still pass it to CompleteRun and
    // read its details.
    result = session.Session().RunSynchronize();
    context.progress.Finish();
    // A kind of None means the task gave no result, as opposed to one that failed with a code.
    if (result.kind == updaterlib::TaskKind::None) {
        QND_LOG(QuendelCli, LogError, "The synchronisation did not start or did not end");
        return kExitFailure;
    }
    if (result.code != updaterlib::UpdaterResult::Ok) {
        QND_LOG(QuendelCli, LogError, "The synchronisation failed: %s",
                wizard::ResultText(result, Places(context)));
        return updaterlib::ValueOf(result.code);
    }
    return kExitOk;
}

} // namespace

// Opens, synchronises, writes the catalogue back to the target, then counts what is offered and
// lists what the parser refused.
int RunSync(CliContext& context)
{
    CliSession session(context);
    if (const int opened = session.Open(); opened != kExitOk)
        return opened;
    std::printf("Synchronising %s with %s\n", session.TargetDatabase().c_str(),
                ServerAddress(context).c_str());
    std::fflush(stdout);
    wizard::SessionTaskResult result;
    if (const int synchronised = Synchronize(session, context, result); synchronised != kExitOk)
        return synchronised;
    // The next command starts from the target's database, so the catalogue
    // goes there now rather than with the next installation.
    const wizard::SessionRunOutcome written = session.Session().CompleteRun(result);
    if (!written.databaseWritten) {
        QND_LOG(QuendelCli, LogError, "The package database could not be written back to the target: %s",
                written.databaseFailure);
        return updaterlib::ValueOf(updaterlib::UpdaterResult::Io);
    }
    // A stop during the write-back waits for it, so that the target holds
    // one whole database; the count below is not worth waiting for.
    const auto stopped = [&context] { return context.interruption.Requested(); };
    // Both views, deduplicated by id, give the count. The read stops between groups once an
    // interruption is requested.
    const std::map<int, TreePackage> offered =
        PackagesById(ReadPackageTree(session.Service(), TreeView::Both, stopped));
    // Checked after the read because a partial tree would give a wrong count. The database is
    // already written, so only the count is lost.
    if (stopped()) {
        std::printf("Synchronised; stopped before the packages were counted\n");
        return kExitCancelled;
    }
    std::printf("Synchronised: %zu packages\n", offered.size());
    // What the catalogue offered and the parser refused is no secret of the log.
    if (!result.detail.refused.empty()) {
        // The summary gets the number refused, and each refused package follows on its own
        // indented line.
        std::printf("%s\n", wizard::RefusedSummary(result.detail.refused.size()).c_str());
        for (const updaterlib::RefusedPackage& refused : result.detail.refused)
            std::printf("  %s\n", wizard::RefusedText(refused).c_str());
    }
    return kExitOk;
}

// Puts a fresh database in place of a damaged one, filled from the catalogue and from what the
// card holds.
int RunRepair(CliContext& context)
{
    CliSession session(context);
    if (const int opened = session.Open(true); opened != kExitOk)
        return opened;
    const std::string& aside = session.Session().SetAsideDatabase();
    // An empty path means the open set nothing aside, so the database stands and nothing runs.
    if (aside.empty()) {
        std::printf("The package database %s is sound; nothing to repair\n",
                    session.TargetDatabase().c_str());
        return kExitOk;
    }
    std::printf("The damaged package database is kept as %s\n", aside.c_str());
    std::fflush(stdout);
    // The new database learns from the catalogue what there is, and from the card what of it is there.
    wizard::SessionTaskResult result;
    if (const int synchronised = Synchronize(session, context, result); synchronised != kExitOk)
        return synchronised;
    // A negative count means the recording failed; otherwise it is the number of packages found
    // installed on the card.
    const int found = session.Session().RecordInstalledFromTarget();
    if (found < 0) {
        QND_LOG(QuendelCli, LogError, "The new package database could not record what the card holds");
        return updaterlib::ValueOf(updaterlib::UpdaterResult::Database);
    }
    // The database is written back only after both the catalogue and the installed records are in
    // it.
    if (const wizard::SessionRunOutcome written = session.Session().CompleteRun(result);
        !written.databaseWritten) {
        QND_LOG(QuendelCli, LogError, "The package database could not be written back to the target: %s",
                written.databaseFailure);
        return updaterlib::ValueOf(updaterlib::UpdaterResult::Io);
    }
    std::printf("Repaired: %d packages found installed\n", found);
    return kExitOk;
}

int RunList(CliContext& context)
{
    CliSession session(context);
    if (const int opened = session.Open(); opened != kExitOk)
        return opened;
    // With installedOnly only the uninstall view is read, otherwise both views merged.
    const std::vector<TreeGroup> groups = ReadPackageTree(
        session.Service(), context.options.installedOnly ? TreeView::Uninstall : TreeView::Both);
    // The note goes to standard error, and the command still succeeds with an empty listing.
    if (groups.empty())
        std::fprintf(stderr, "quendel-cli: %s\n",
                     context.options.installedOnly ? "nothing installed"
                                                   : "no packages known; run sync first");
    PrintTree(groups);
    return kExitOk;
}

int RunInstall(CliContext& context)
{
    CliSession session(context);
    if (const int opened = session.Open(); opened != kExitOk)
        return opened;
    // Names are matched against the newest version of each name, first among what can be
    // installed, then among what is installed.
    const std::map<std::string, TreePackage> installable =
        NewestByName(PackagesById(ReadPackageTree(session.Service(), TreeView::Install)));
    const std::map<std::string, TreePackage> installed =
        NewestByName(PackagesById(ReadPackageTree(session.Service(), TreeView::Uninstall)));

    // Neither view has anything, so no name could match.
    if (installable.empty() && installed.empty()) {
        QND_LOG(QuendelCli, LogError, "No packages known on this target; run sync first");
        return kExitFailure;
    }
    std::vector<TreePackage> installs;
    std::set<std::string> chosen;
    bool unknown = false;
    for (const std::string& name : context.options.arguments) {
        // A name that is both installable and installed is taken as an install, since the
        // installable view is asked first.
        if (auto it = installable.find(name); it != installable.end()) {
            // A name given twice is installed once.
            if (chosen.insert(name).second)
                installs.push_back(it->second);
        } else if (auto done = installed.find(name); done != installed.end()) {
            std::printf("%s %s is installed already\n", name.c_str(), done->second.version.c_str());
        } else {
            QND_LOG(QuendelCli, LogError, "Unknown package '%s'", name);
            unknown = true;
        }
    }
    // Every name is checked before giving up, so each unknown one gets logged.
    if (unknown)
        return kExitFailure;
    // Mandatory installable packages are added even when not named, each once.
    for (const auto& [name, package] : installable)
        if (package.mandatory && chosen.insert(name).second)
            installs.push_back(package);
    // For example, when every name given is installed already, the command ends here with success.
    if (installs.empty()) {
        std::printf("Nothing to install\n");
        return kExitOk;
    }
    if (!Fits(installs, context))
        return updaterlib::ValueOf(updaterlib::UpdaterResult::NoSpace);

    std::printf("Installing %s\n", Names(installs).c_str());
    std::fflush(stdout);
    const int status =
        session.RunSelection(Selection(installs, updaterlib::PackageOrder::Install,
                                       PackagesById(ReadPackageTree(session.Service(), TreeView::Both))),
                             "installation");
    if (status == kExitOk) {
        std::printf("Installed %s\n", Names(installs).c_str());
        SaySafeToRemove();
    }
    return status;
}

int RunRemove(CliContext& context)
{
    CliSession session(context);
    if (const int opened = session.Open(); opened != kExitOk)
        return opened;
    const std::map<std::string, TreePackage> installed =
        NewestByName(PackagesById(ReadPackageTree(session.Service(), TreeView::Uninstall)));
    const std::map<std::string, TreePackage> offered =
        NewestByName(PackagesById(ReadPackageTree(session.Service(), TreeView::Install)));

    std::vector<TreePackage> removals;
    std::set<std::string> chosen;
    bool failed = false;
    for (const std::string& name : context.options.arguments) {
        // Names are matched against the newest installed version of each name. A name known only
        // as offered is an error here, unlike in install.
        if (auto it = installed.find(name); it != installed.end()) {
            if (chosen.insert(name).second)
                removals.push_back(it->second);
        } else if (offered.count(name)) {
            QND_LOG(QuendelCli, LogError, "Package '%s' is not installed", name);
            failed = true;
        } else {
            QND_LOG(QuendelCli, LogError, "Unknown package '%s'", name);
            failed = true;
        }
    }
    // Every name is checked before giving up, so all wrong ones are logged.
    if (failed)
        return kExitFailure;

    std::printf("Removing %s\n", Names(removals).c_str());
    // The warning comes before the run, while the packages' records are still in the database.
    WarnOfFilesOffTheFolder(session, removals);
    std::fflush(stdout);
    const int status =
        session.RunSelection(Selection(removals, updaterlib::PackageOrder::Delete,
                                       PackagesById(ReadPackageTree(session.Service(), TreeView::Both))),
                             "removal");
    if (status == kExitOk) {
        std::printf("Removed %s\n", Names(removals).c_str());
        SaySafeToRemove();
    }
    return status;
}

} // namespace quendelcli
