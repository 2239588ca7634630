#pragma once

#include "support/ChildProcess.h"

#include <map>
#include <string>
#include <vector>

namespace clitest {

using CliOutcome = testsupport::ProcessOutcome;
using ProgramProcess = testsupport::ChildProcess;
using testsupport::Describe;
using testsupport::RunProgram;

// quendel-cli as a child process.
class CliProcess : public testsupport::ChildProcess
{
public:
    CliProcess(const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment = {})
        : ChildProcess(QND_CLI_PROGRAM, arguments, environment)
    {}
};

// Runs quendel-cli as CliProcess does and waits for it.
CliOutcome RunCli(const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& environment = {});

} // namespace clitest
