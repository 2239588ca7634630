#include "cli/CliRunner.h"

#include "support/TempDir.h"

#include <cstdio>
#include <cstdlib>

namespace clitest {
namespace {

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

CliOutcome RunCli(const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& environment)
{
    testsupport::TempDir outputs;
    std::string command = "env";
    for (const auto& [name, value] : environment)
        command += value.empty() ? " -u " + Quoted(name) : " " + Quoted(name + "=" + value);
    command += " " + Quoted(QND_CLI_PROGRAM);
    for (const std::string& argument : arguments)
        command += " " + Quoted(argument);
    command += " </dev/null >" + Quoted(outputs / "out") + " 2>" + Quoted(outputs / "err");

    CliOutcome outcome;
    const int status = std::system(command.c_str());
    outcome.exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = testsupport::ReadFile(outputs / "out");
    outcome.err = testsupport::ReadFile(outputs / "err");
    return outcome;
}

std::string Describe(const CliOutcome& outcome)
{
    return "exit " + std::to_string(outcome.exitCode) + "\n--- stdout\n" + outcome.out + "--- stderr\n"
           + outcome.err;
}

} // namespace clitest
