#include "platform/ProcessInfo.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <unistd.h>

namespace platform {

std::string HostName()
{
    char name[HOST_NAME_MAX + 1] = {};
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
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace platform
