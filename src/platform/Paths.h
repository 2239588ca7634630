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

// Where a program finds its companions; each folder ends with '/'.
struct ProgramLayout
{
    // Run from an installation: the program in <prefix>/bin, its data and its
    // private libraries in their own folders below <prefix>. An installed
    // program's folder is shared by every user and holds no working files.
    bool installed = false;
    // The translation files ("locales/"), "package.dat" and the demo content.
    std::string dataFolder;
    // The device emulator library and the device programs.
    std::string libraryFolder;
};

// The layout of a program in `programFolder` (with a trailing '/'): installed
// when the installation's data folder exists where it belongs relative to the
// program's folder; otherwise everything lies beside the program, as in a build.
ProgramLayout LayoutOfProgramIn(const std::string& programFolder);

// The running program's layout, worked out on the first call.
const ProgramLayout& Layout();

// $XDG_CONFIG_HOME or ~/.config, without a trailing '/'.
std::string ConfigHome();

// $XDG_DATA_HOME or ~/.local/share, without a trailing '/'.
std::string DataHome();

// The process's current directory; empty when it cannot be read.
std::string CurrentDirectory();

// Makes `path` the process's current directory; false with errno set on failure.
bool SetCurrentDirectory(std::string_view path);

} // namespace platform
