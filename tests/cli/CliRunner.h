#pragma once

#include "support/TempDir.h"

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace clitest {

struct CliOutcome
{
    int exitCode = -1; // -1 when the program did not exit normally
    int signal = 0;    // the signal that ended it, if one did
    std::string out;
    std::string err;
};

// `program` started as its own process with `arguments`, the environment
// changed by `environment` (an empty value removes a variable), standard
// input empty, both outputs collected in files, and SIGINT and SIGTERM at
// their default actions whatever the test program inherited.
// Threads: one owner; the destructor kills a program not waited for.
class ProgramProcess
{
public:
    ProgramProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment = {});
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    // Whether it has not ended yet.
    bool Running();
    // Sends `signal` to the program, as Ctrl-C or a service manager would,
    // unless it has ended.
    void Signal(int signal);
    // Waits for the program to end.
    CliOutcome Wait();
    // What it wrote to standard output so far.
    std::string OutputSoFar() const;

private:
    testsupport::TempDir m_outputs;
    pid_t m_pid = -1;
    bool m_ended = false; // reaped, with its status in m_status
    int m_status = 0;
};

// quendel-cli as a ProgramProcess.
class CliProcess : public ProgramProcess
{
public:
    CliProcess(const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment = {})
        : ProgramProcess(QND_CLI_PROGRAM, arguments, environment)
    {}
};

// Runs `program` as ProgramProcess does and waits for it.
CliOutcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment = {});

// Runs quendel-cli as CliProcess does and waits for it.
CliOutcome RunCli(const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& environment = {});

// A text for failure messages: the command's status and both outputs.
std::string Describe(const CliOutcome& outcome);

} // namespace clitest
