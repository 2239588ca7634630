#pragma once

#include <string>

namespace platform {

// This machine's host name; empty when the system does not tell.
std::string HostName();
// This process's identifier.
long ProcessId();
// Whether a process with this identifier runs on this machine (a process of
// another user counts as running).
bool ProcessRunning(long pid);

} // namespace platform
