/*
 * Small queries about this process and this machine, each answered by a single system call.
 */
#include "platform/ProcessInfo.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

std::string HostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // The buffer is zero-filled and one byte is held back, so the name stays terminated even when
    // the system cuts it short.
    if (::gethostname(name, sizeof(name) - 1) != 0)
        return {};
    return name;
}

long ProcessId()
{
    return static_cast<long>(::getpid());
}

bool ProcessRunning(long pid)
{
    if (pid <= 0 || pid > INT_MAX)
        return false;
    // Signal 0 only checks for the process. EPERM means it exists but belongs to another user, so
    // it counts as running.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

long RaiseOpenFileLimit()
{
    struct rlimit limit
    {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        struct rlimit raised = limit;
        raised.rlim_cur = raised.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? LONG_MAX : static_cast<long>(limit.rlim_cur);
}

} // namespace platform
