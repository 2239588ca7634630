#pragma once

#include <string>
#include <string_view>

namespace platform {

// On the PC both '/' and '\' separate folders; the system only knows '/'.
std::string ToSystemPath(std::string_view path);

// Full path of the running program (from /proc/self/exe).
std::string ProgramPath();

// Folder of the running program, with a trailing '/'.
std::string ProgramFolder();

// $XDG_CONFIG_HOME or ~/.config, without a trailing '/'.
std::string ConfigHome();

// $XDG_DATA_HOME or ~/.local/share, without a trailing '/'.
std::string DataHome();

// The process's current directory; empty when it cannot be read.
std::string CurrentDirectory();

// Makes `path` the process's current directory; false with errno set on failure.
bool SetCurrentDirectory(std::string_view path);

} // namespace platform
