/*
 * Starts a program with posix_spawn for tests and collects how it ended. The constructor builds
 * argv and an edited copy of the environment, then feeds stdin from /dev/null and writes stdout
 * and stderr to files named out and err under m_outputs, which OutputSoFar and ErrorsSoFar read
 * back at any time. Running polls without blocking and records the status once the child is
 * reaped. Wait blocks, and the destructor kills and reaps a child that is still running.
 */
#include "support/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

// Keeps each inherited variable whose name is not in changes, then adds the changed ones; an empty
// value leaves the variable out, which unsets it for the child.
std::vector<std::string> ChangedEnvironment(const std::map<std::string, std::string>& changes)
{
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        if (!changes.count(variable.substr(0, variable.find('='))))
            variables.push_back(variable);
    }
    for (const auto& [name, value] : changes)
        if (!value.empty())
            variables.push_back(name + "=" + value);
    return variables;
}

} // namespace

// Points into the buffers of texts and ends with the null entry that exec needs; texts must stay
// alive and unchanged while the pointers are used.
std::vector<char*> ExecPointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const ChildOptions& options)
{
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp = ChangedEnvironment(options.environment);
    std::vector<char*> argvPointers = ExecPointers(argv);
    std::vector<char*> envpPointers = ExecPointers(envp);
    const std::string out = m_outputs / "out";
    const std::string err = m_outputs / "err";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // SIGINT and SIGTERM are reset to their default action and the mask is cleared, so either
    // signal can stop the child even if the test process ignores or blocks it.
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // On failure m_pid is -1, so Running reports false and Wait never calls waitpid.
    if (posix_spawn(&m_pid, program.c_str(), &actions, &attributes, argvPointers.data(), envpPointers.data())
        != 0)
        m_pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess()
{
    if (Running()) {
        kill(m_pid, SIGKILL);
        Wait();
    }
}

bool ChildProcess::Running()
{
    if (m_pid <= 0 || m_ended)
        return false;
    // waitpid with WNOHANG returns 0 while the child runs. Once it returns the pid, m_status holds
    // the result and later calls skip waitpid, since that pid is no longer this child's.
    m_ended = waitpid(m_pid, &m_status, WNOHANG) == m_pid;
    return !m_ended;
}

void ChildProcess::Signal(int signal)
{
    // A program that was reaped no longer owns its process id.
    if (Running())
        kill(m_pid, signal);
}

ProcessOutcome ChildProcess::Wait()
{
    ProcessOutcome outcome;
    if (m_pid > 0 && !m_ended) {
        pid_t waited = -1;
        // Retries when a signal interrupts the wait; any other error leaves m_ended false, so the
        // outcome keeps its default exit code and signal.
        while ((waited = waitpid(m_pid, &m_status, 0)) < 0 && errno == EINTR) {
        }
        m_ended = waited == m_pid;
    }
    if (m_ended) {
        if (WIFEXITED(m_status))
            outcome.exitCode = WEXITSTATUS(m_status);
        else if (WIFSIGNALED(m_status))
            outcome.signal = WTERMSIG(m_status);
    }
    outcome.out = OutputSoFar();
    outcome.err = ErrorsSoFar();
    return outcome;
}

bool ChildProcess::WaitFor(int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (Running()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Checks every 20 ms and returns false once the deadline has passed with the child still
        // running.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string ChildProcess::OutputSoFar() const
{
    return ReadFile(m_outputs / "out");
}

std::string ChildProcess::ErrorsSoFar() const
{
    return ReadFile(m_outputs / "err");
}

ProcessOutcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment)
{
    ChildProcess process(program, arguments, environment);
    return process.Wait();
}

std::string Describe(const ProcessOutcome& outcome)
{
    std::string status = "exit " + std::to_string(outcome.exitCode);
    if (outcome.signal != 0)
        status = "ended by signal " + std::to_string(outcome.signal);
    return status + "\n--- stdout\n" + outcome.out + "--- stderr\n" + outcome.err;
}

} // namespace testsupport
