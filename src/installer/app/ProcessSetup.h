#pragma once

#include "libs/common/debug/ConfigureLogging.h"
#include "libs/common/setting/Settings.h"

#include <memory>
#include <string>
#include <vector>

namespace wizard {

// The installer's process set-up and the start-up values the main window
// reads: the settings store in the wizard directory with the logging
// defaults, logging configured from it, the program folder as current
// directory, the command-line arguments, and the run mode, language code and
// main dialog result that decide the exit code. One per process; it keeps the
// settings and the log sinks alive until it goes.
//
// Threads: the user-interface thread only, before any other thread exists.
class ProcessSetup
{
public:
    enum RunMode
    {
        kRunModeUnset = 0,
        kRunModeOnlyInstall = 1,
        kRunModeFull = 2,
    };

    // For the running program: its arguments, WizardDirectory() and its folder.
    static std::unique_ptr<ProcessSetup> ForProcess(int argc, char** argv);

    // `wizardDirectory` and `programFolder` end with a separator.
    ProcessSetup(std::u16string commandLine, std::string wizardDirectory, std::string programFolder);
    ProcessSetup(const ProcessSetup&) = delete;
    ProcessSetup& operator=(const ProcessSetup&) = delete;

    // Creates the settings store and configures logging, logs the wizard
    // directory and makes the program folder the current directory. A logging
    // configuration that was refused in part is reported on standard error;
    // the program goes on without that part.
    void Run();

    // The LOG section a new settings file starts with.
    static void WriteLogDefaults(common::setting::Ini& ini);

    common::setting::Settings& Settings() { return *m_settings; }
    // Null until Run.
    common::setting::Settings* SettingsIfRun() { return m_settings.get(); }
    const std::string& WizardDirectory() const { return m_wizardDirectory; }
    // Argument 0 is the program path.
    std::vector<std::u16string> Arguments() const;

    int runMode = kRunModeUnset;
    int languageCode = -1;    // a Windows language identifier, set by the main window
    int mainDialogResult = 0; // what the main dialog's modal run returned

    // 1 when the main dialog ended with Cancel, else 0.
    int ExitCode() const;

private:
    std::u16string m_commandLine;
    std::string m_wizardDirectory;
    std::string m_programFolder;
    std::unique_ptr<common::setting::Settings> m_settings;
    common::debug::LogConfiguration m_logging;
};

} // namespace wizard
