#pragma once

#include <map>
#include <string>
#include <vector>

namespace clitest {

struct CliOutcome
{
    int exitCode = -1; // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs quendel-cli as its own process with `arguments`, the environment
// changed by `environment` (an empty value removes a variable), and
// standard input empty; waits for it and collects both outputs.
CliOutcome RunCli(const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& environment = {});

// A text for failure messages: the command's status and both outputs.
std::string Describe(const CliOutcome& outcome);

} // namespace clitest
