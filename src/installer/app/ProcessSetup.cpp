/*
 * Builds the process set-up from argv and runs the start-up steps: settings rooted in the wizard
 * directory, logging configured from them, then the program folder as working directory. The
 * command line is kept as one UTF-16 string in the Windows form and split again on each call to
 * Arguments.
 */
#include "installer/app/ProcessSetup.h"

#include "installer/app/CommandLine.h"
#include "installer/app/StartupValues.h"
#include "installer/app/WizardDirectory.h"
#include "installer/app/WizardLog.h"
#include "libs/common/file/FileSystem.h"
#include "platform/Paths.h"

#include <cstdio>

namespace wizard {

using common::debug::LogInfo;

std::unique_ptr<ProcessSetup> ProcessSetup::ForProcess(int argc, char** argv)
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i] ? argv[i] : "");
    return std::make_unique<ProcessSetup>(ComposeCommandLine(arguments), wizard::WizardDirectory(),
                                          platform::ProgramFolder());
}

ProcessSetup::ProcessSetup(std::u16string commandLine, std::string wizardDirectory, std::string programFolder)
    : m_commandLine(std::move(commandLine)), m_wizardDirectory(std::move(wizardDirectory)),
      m_programFolder(std::move(programFolder))
{}

void ProcessSetup::WriteLogDefaults(common::setting::Ini& ini)
{
    // The error and warning entries name ALL channels, Debugger.Debug names only the installer's
    // channel, and the rest are left empty.
    ini.SetValue("LOG", "Debugger.Error", "ALL");
    ini.SetValue("LOG", "Debugger.Warning", "ALL");
    ini.SetValue("LOG", "Debugger.Info", "");
    ini.SetValue("LOG", "Debugger.Debug", "MelcoraWizard");
    ini.SetValue("LOG", "File.Error", "ALL");
    ini.SetValue("LOG", "File.Warning", "ALL");
    ini.SetValue("LOG", "File.Info", "");
    ini.SetValue("LOG", "File.Debug", "");
}

void ProcessSetup::Run()
{
    // The wizard directory serves every location Settings takes.
    m_settings = std::make_unique<common::setting::Settings>(
        m_wizardDirectory, m_wizardDirectory, m_wizardDirectory, m_wizardDirectory, WriteLogDefaults);
    // Must follow creating the settings, because logging reads its configuration from them.
    m_logging = common::debug::ConfigureLogging(*m_settings);
    if (!m_logging.error.empty()) {
        // Logging itself may be what failed, so standard error is the one
        // place left to say why a sink is missing.
        std::fprintf(stderr, "%s: logging configuration refused (%s); going on without the flight recorder\n",
                     common::file::ModuleFileStem().c_str(), m_logging.error.c_str());
        std::fflush(stderr);
    }

    // Logged after configuration so that it reaches the configured sinks.
    QND_LOG(MelcoraWizard, LogInfo, "Wizard using directory: '%s'", m_wizardDirectory);

    // The common controls and the socket library need no start-up here.
    platform::SetCurrentDirectory(m_programFolder);
}

std::vector<std::u16string> ProcessSetup::Arguments() const
{
    return SplitCommandLine(m_commandLine);
}

int ProcessSetup::ExitCode() const
{
    // Reads mainDialogResult, so the value is meaningful only after the main dialog's result has
    // been stored.
    return ExitCodeForResult(mainDialogResult);
}

} // namespace wizard
