// quendel-cli: the installer's engine and targets on the command line.

#include "libs/common/debug/ConsoleSink.h"
#include "quendel_cli/CliApplication.h"
#include "quendel_cli/CliLog.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // The program's own failures, one clear line each; the engine's go to
    // the log file in the working folder. The sink outlives every channel user.
    static common::debug::ConsoleSink console("quendel-cli", stderr);
    common::debug::AttachSinkToChannel(console, common::debug::channels::QuendelCli,
                                       common::debug::LogWarning);
    quendelcli::CliApplication application;
    return application.Run(std::vector<std::string>(argv, argv + argc));
}
