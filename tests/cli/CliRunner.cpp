/*
 * Runs the program built as QND_CLI_PROGRAM to completion through RunProgram.
 */
#include "cli/CliRunner.h"

namespace clitest {

CliOutcome RunCli(const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& environment)
{
    return RunProgram(QND_CLI_PROGRAM, arguments, environment);
}

} // namespace clitest
