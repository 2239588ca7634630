#include "HostProcess.h"

#include "platform/TerminationSignals.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace device_emulator {
namespace {

bool ReadAll(int fd, void* buffer, size_t size)
{
    auto* p = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

int StartHostProcess(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& folder)
{
    // Everything the children need is prepared before fork: between fork and
    // exec only async-signal-safe calls are allowed.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return 0;
    // The middle process only forks the program and ends, so the program is
    // adopted by the reaper and never lingers as a zombie of ours.
    const pid_t middle = fork();
    if (middle < 0) {
        const int error = errno;
        close(report[0]);
        close(report[1]);
        errno = error;
        return 0;
    }
    if (middle == 0) {
        close(report[0]);
        const pid_t child = fork();
        if (child == 0) {
            // A host program that blocks Ctrl-C (quendel-cli) must not pass
            // its mask on to the program it starts.
            platform::ClearSignalMask();
            int error = 0;
            if (chdir(folder.c_str()) != 0) {
                error = errno;
            } else {
                execv(program.c_str(), argv.data());
                error = errno;
            }
            (void)!write(report[1], &error, sizeof error);
            _exit(127);
        }
        const int32_t pid = child;
        int error = child < 0 ? errno : 0;
        (void)!write(report[1], &pid, sizeof pid);
        if (child < 0)
            (void)!write(report[1], &error, sizeof error);
        _exit(0);
    }
    close(report[1]);
    int32_t pid = 0;
    int error = 0;
    if (!ReadAll(report[0], &pid, sizeof pid))
        error = EAGAIN;
    else if (ReadAll(report[0], &error, sizeof error) && error == 0)
        error = EIO; // the exec failed without naming why
    close(report[0]);
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (pid <= 0 || error != 0) {
        errno = error != 0 ? error : EAGAIN;
        return 0;
    }
    return pid;
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine)
{
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false;
    bool pending = false;
    for (const char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            pending = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (pending)
                arguments.push_back(current);
            current.clear();
            pending = false;
        } else {
            current += c;
            pending = true;
        }
    }
    if (pending)
        arguments.push_back(current);
    return arguments;
}

} // namespace device_emulator
