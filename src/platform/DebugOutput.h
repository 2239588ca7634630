#pragma once

#include <string_view>

namespace platform {

// Whether a debugger is attached (TracerPid in /proc/self/status).
bool DebuggerAttached();

// The debugger output: text reaches standard error only while a debugger
// listens, otherwise it is dropped, as Windows drops it when nobody listens.
void OutputDebugString(std::string_view text);

// Whether standard error is a terminal that understands ANSI colours.
bool StdErrIsTerminal();

} // namespace platform
