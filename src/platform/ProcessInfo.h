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
// Raises this process's limit of open files to the most it may have (a
// server holds a socket and a file for every client it serves): the limit
// in force afterwards, 0 when unknown.
long RaiseOpenFileLimit();

} // namespace platform
