#pragma once

#include "platform/TerminationSignals.h"
#include "quendel_cli/CliOptions.h"
#include "quendel_cli/ConsoleUi.h"
#include "quendel_cli/Interruption.h"
#include "quendel_cli/ProgressLine.h"

#include <memory>
#include <string>
#include <vector>

namespace common::thread {
class ThreadManager;
}

namespace wizard {
class LocaleManager;
class ProcessSetup;
} // namespace wizard

namespace quendelcli {

// quendel-cli as a whole: the installer's start-up without windows (working
// folder, settings and logging, device link library, memory card folders,
// job pool, translations in the chosen language), then one command.
// The commands that can stop cleanly (sync, install, remove, fav-import) take
// the first Ctrl-C or SIGTERM as a request to stop; the others, which leave
// nothing half done on a target, end by it as usual.
//
// Threads: the program's main thread; commands start and stop their own,
// and the signal watcher's thread calls only the Interruption.
class CliApplication
{
public:
    CliApplication();
    ~CliApplication();
    CliApplication(const CliApplication&) = delete;
    CliApplication& operator=(const CliApplication&) = delete;

    // Parses `argv` (argv[0] the program), sets up and runs the command; the
    // process's exit status.
    int Run(const std::vector<std::string>& argv);

private:
    // Before any thread starts, so that every thread inherits the blocked signals.
    bool _WatchSignals(const CliOptions& options);
    bool _SetUp(const CliOptions& options);
    int _RunCommand(const CliOptions& options);

    ConsoleUi m_ui;
    ProgressLine m_progress;
    Interruption m_interruption;
    std::string m_workDir;
    std::unique_ptr<wizard::ProcessSetup> m_setup;
    std::unique_ptr<common::thread::ThreadManager> m_threadManager;
    std::unique_ptr<wizard::LocaleManager> m_localeManager;
    // Last, so that it stops first: its handler reaches m_interruption.
    platform::TerminationWatcher m_signals;
};

} // namespace quendelcli
