#pragma once

#include <string>
#include <vector>

namespace device_emulator {

// Starts `program` with `arguments` (argv[1..]) in `folder` as a process of
// its own that nobody has to wait for: it is handed to the system's reaper at
// once. Answers its process id, or 0 with errno set when it could not start.
int StartHostProcess(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& folder);

// Splits a command line as the device does: blanks separate arguments, double
// quotes group blanks into one and are dropped.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

} // namespace device_emulator
