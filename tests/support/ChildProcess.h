#pragma once

#include "support/TempDir.h"

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

struct ProcessOutcome
{
    int exitCode = -1; // -1 when the program did not exit normally
    int signal = 0;    // the signal that ended it, if one did
    std::string out;
    std::string err;
};

// How a ChildProcess starts besides its program and arguments.
struct ChildOptions
{
    // Changes to the test's environment; an empty value removes a variable.
    std::map<std::string, std::string> environment;
    // The program's working folder; the test's own when empty.
    std::string workingDirectory;
};

// `program` started as its own process with `arguments`, standard input
// empty, both outputs collected in files, and SIGINT and SIGTERM at their
// default actions with no signal blocked, whatever the test program
// inherited (a test started in the background by a script ignores SIGINT).
// Started with posix_spawn rather than fork: test programs have threads.
// Threads: one owner; the destructor kills a program not waited for.
class ChildProcess
{
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const ChildOptions& options = {});
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment)
        : ChildProcess(program, arguments, ChildOptions{environment, {}})
    {}
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    // Whether it has not ended yet.
    bool Running();
    // Sends `signal` to the program unless it has ended.
    void Signal(int signal);
    // Waits for the program to end.
    ProcessOutcome Wait();
    // Waits at most `milliseconds` for the end; false (still running) when it
    // did not come.
    bool WaitFor(int milliseconds);
    // What it wrote to standard output and standard error so far.
    std::string OutputSoFar() const;
    std::string ErrorsSoFar() const;

private:
    TempDir m_outputs;
    pid_t m_pid = -1;
    bool m_ended = false; // reaped, with its status in m_status
    int m_status = 0;
};

// The texts' pointers with a null pointer after them, as exec and spawn take
// an argument or environment list; valid while `texts` is unchanged.
std::vector<char*> ExecPointers(std::vector<std::string>& texts);

// Runs `program` as ChildProcess does and waits for it.
ProcessOutcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment = {});

// A text for failure messages: the program's status and both outputs.
std::string Describe(const ProcessOutcome& outcome);

} // namespace testsupport
