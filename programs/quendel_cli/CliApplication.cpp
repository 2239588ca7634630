/*
 * Runs quendel-cli from start to finish. A lone help argument prints the usage at once. Otherwise
 * it parses the command line and turns a given card path into an absolute, normalised one. For the
 * stoppable commands it blocks termination signals and starts the watcher. It then sets up the
 * working folder, settings, device library, memory card folders, job pool and language. Last, it
 * calls the command's function through a name table. Signals come before the set-up, so that every
 * thread started later inherits the blocked signals.
 */
#include "quendel_cli/CliApplication.h"

#include "installer/app/CommandLine.h"
#include "installer/app/ProcessSetup.h"
#include "installer/app/StartupValues.h"
#include "installer/app/UserLanguage.h"
#include "installer/app/WizardDirectory.h"
#include "installer/localization/LocaleManager.h"
#include "installer/rapi/RapiFunctions.h"
#include "installer/targets/TargetLists.h"
#include "libs/common/file/FileSystem.h"
#include "libs/common/thread/ThreadManager.h"
#include "platform/Paths.h"
#include "platform/Terminal.h"
#include "quendel_cli/CatalogueMergeCommand.h"
#include "quendel_cli/CliContext.h"
#include "quendel_cli/CliLog.h"
#include "quendel_cli/ExitCodes.h"
#include "quendel_cli/FavoritesCommands.h"
#include "quendel_cli/SessionCommands.h"
#include "quendel_cli/TargetsCommand.h"
#include "quendel_cli/TracksCommands.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

namespace quendelcli {

using common::debug::LogError;

// Messages go to standard error; progress goes to standard output and is told whether that output
// is a terminal.
CliApplication::CliApplication() : m_ui(stderr), m_progress(stdout, platform::IsTerminal(stdout)) {}

CliApplication::~CliApplication()
{
    // Frees the translations and then the job pool here, in that order, before any other member is
    // destroyed, the signal watcher included.
    m_localeManager.reset();
    m_threadManager.reset();
}

int CliApplication::Run(const std::vector<std::string>& argv)
{
    // Help is recognised only as the sole argument; elsewhere --help is refused as an unknown
    // option.
    if (argv.size() == 2 && (argv[1] == "--help" || argv[1] == "-h" || argv[1] == "help")) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    std::string problem;
    std::optional<CliOptions> options = ParseCommandLine(argv, problem);
    if (!options) {
        std::fprintf(stderr, "quendel-cli: %s\n%s", problem.c_str(), kUsage);
        return kExitUsage;
    }
    // A card is known by its full path: a relative one must not count as another card.
    if (!options->card.empty()) {
        std::error_code error;
        // absolute() resolves against the current folder, and lexically_normal folds . and ..
        // without touching the disk. Example: 'sd/./x/' run in /home/u gives /home/u/sd/x/, which
        // the loop below trims to /home/u/sd/x.
        const std::filesystem::path full = std::filesystem::absolute(options->card, error).lexically_normal();
        // When the path cannot be made absolute, the card stays as typed.
        if (!error) {
            std::string card = full.string();
            // size > 1 keeps a card of '/' as it is.
            while (card.size() > 1 && card.ends_with('/'))
                card.pop_back();
            options->card = card;
        }
    }
    if (!_WatchSignals(*options) || !_SetUp(*options))
        return kExitFailure;
    return _RunCommand(*options);
}

bool CliApplication::_WatchSignals(const CliOptions& options)
{
    // Only these commands, and targets with --watch, turn Ctrl-C or SIGTERM into a request to
    // stop; the rest keep the signals' usual effect.
    static const std::set<std::string> stoppable = {"sync", "install", "remove", "repair", "fav-import"};
    // A watch runs until interrupted, and ends cleanly then.
    if (!stoppable.count(options.command) && !(options.command == "targets" && options.watch))
        return true;
    if (!platform::BlockTerminationSignals()
        || !m_signals.Start([this](int signal) { m_interruption.Request(signal); })) {
        QND_LOG(QuendelCli, LogError, "Cannot watch for Ctrl-C");
        return false;
    }
    return true;
}

bool CliApplication::_SetUp(const CliOptions& options)
{
    // The working folder always ends in '/', as CliContext expects of workDir.
    m_workDir = options.workDir.empty() ? wizard::WizardDirectory() : options.workDir;
    if (!m_workDir.ends_with('/'))
        m_workDir += '/';
    if (!common::file::DirectoryExists(m_workDir) && !common::file::CreateDirectories(m_workDir)) {
        QND_LOG(QuendelCli, LogError, "Cannot create the working folder '%s'", m_workDir);
        return false;
    }
    // The set-up gets only the program's path as its command line, none of the CLI's own options.
    std::vector<std::string> arguments = {platform::ProgramPath()};
    // The caller's current folder stays current, so that relative paths on
    // the command line keep their meaning.
    m_setup = std::make_unique<wizard::ProcessSetup>(wizard::ComposeCommandLine(arguments), m_workDir,
                                                     platform::CurrentDirectory() + "/");
    m_setup->Run();
    // The device library and the card folders read the settings that m_setup->Run() has just
    // loaded.
    wizard::LoadRapi(&m_setup->Settings());
    wizard::ConfigureMemoryCards(m_setup->Settings());
    m_threadManager = std::make_unique<common::thread::ThreadManager>();
    m_localeManager = std::make_unique<wizard::LocaleManager>();
    // --lang when given (ParseLcid makes it non-zero), else the stored language, else the user's
    // default. Example: no --lang and nothing stored selects UserDefaultLcid().
    const int language =
        options.lang ? options.lang : wizard::StoredLanguage().value_or(wizard::UserDefaultLcid());
    m_localeManager->SelectLanguage(language);
    return true;
}

int CliApplication::_RunCommand(const CliOptions& options)
{
    // The context holds references into this object and into options, so it lives only for this
    // call.
    CliContext context{options, m_workDir, m_setup->Settings(), m_ui, m_progress, m_interruption};
    using Command = int (*)(CliContext&);
    // at() throws for a name that is missing here, so a command added to the parser's table needs
    // an entry here as well.
    const std::map<std::string, Command> commands = {
        {"targets", RunTargets},
        {"catalogue-merge", RunCatalogueMerge},
        {"fav-list", RunFavoritesList},
        {"fav-import", RunFavoritesImport},
        {"sync", RunSync},
        {"list", RunList},
        {"install", RunInstall},
        {"remove", RunRemove},
        {"repair", RunRepair},
        {"tracks", RunTracks},
    };
    // The command line's parser knows only these commands.
    return commands.at(options.command)(context);
}

} // namespace quendelcli
