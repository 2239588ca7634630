#include "platform/DebugOutput.h"

#include "platform/Ticks.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace platform {
namespace {

bool ReadTracerPid()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0)
            return std::stol(line.substr(10)) != 0;
    return false;
}

} // namespace

bool DebuggerAttached()
{
    // Reading /proc on every debug line would be costly; a debugger that
    // attaches is noticed within a second.
    static std::atomic<uint32_t> checkedAt{0};
    static std::atomic<int> attached{-1};
    const uint32_t now = TickCount();
    if (attached.load() < 0 || TickDiff(now, checkedAt.load()) > 1000) {
        attached = ReadTracerPid() ? 1 : 0;
        checkedAt = now;
    }
    return attached.load() == 1;
}

void OutputDebugString(std::string_view text)
{
    if (!DebuggerAttached())
        return;
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

bool StdErrIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

} // namespace platform
