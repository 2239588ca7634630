/*
 * Works out where the running program, its data and the user's configuration folders lie, and
 * turns PC-style paths into system ones. ProgramPath reads the kernel's link for the executable
 * and ProgramFolder cuts it after the last '/'. LayoutOfProgramIn tests whether the installation's
 * data folder exists relative to that folder, and Layout keeps that answer for the life of the
 * process. The XDG folders fall back to a home folder taken from HOME, then from the password
 * database, then "/tmp".
 */
#include "platform/Paths.h"

#include "platform/BuildInfo.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

// Example: with XDG_CONFIG_HOME unset and HOME "/home/a", the result is "/home/a/.config"; a
// relative value such as "cfg" is passed over the same way.
std::string XdgFolder(const char* variable, const char* fallback)
{
    // The XDG rules ignore relative values.
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return value;
    return HomeFolder() + fallback;
}

bool IsDirectory(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// "/usr/bin/../share/quendel/" as "/usr/share/quendel/": the program's folder
// is a real path already, so the lexical form names the same folder.
std::string Beside(const std::string& folder, const char* relative)
{
    return std::filesystem::path(folder + relative).lexically_normal().string();
}

} // namespace

std::string ToSystemPath(std::string_view path)
{
    std::string result(path);
    for (char& c : result)
        if (c == '\\')
            c = '/';
    return result;
}

std::string ProgramPath()
{
    char buffer[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned count instead.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<size_t>(n));
}

std::string ProgramFolder()
{
    std::string path = ProgramPath();
    const size_t slash = path.rfind('/');
    // Example: "/opt/q/bin/q" gives "/opt/q/bin/"; the empty path returned when the link cannot be
    // read has no '/', and so gives "./".
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

ProgramLayout LayoutOfProgramIn(const std::string& programFolder)
{
    const std::string installedData = Beside(programFolder, kInstalledDataFromPrograms);
    if (IsDirectory(installedData))
        return {true, installedData, Beside(programFolder, kInstalledLibrariesFromPrograms)};
    return {false, programFolder, programFolder};
}

const ProgramLayout& Layout()
{
    // A function-local static is computed once, on the first call, and C++ makes that first
    // initialisation thread-safe; folders created or removed afterwards are not noticed.
    static const ProgramLayout layout = LayoutOfProgramIn(ProgramFolder());
    return layout;
}

std::string ConfigHome()
{
    return XdgFolder("XDG_CONFIG_HOME", "/.config");
}

std::string DataHome()
{
    return XdgFolder("XDG_DATA_HOME", "/.local/share");
}

std::string CurrentDirectory()
{
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

bool SetCurrentDirectory(std::string_view path)
{
    return chdir(ToSystemPath(path).c_str()) == 0;
}

} // namespace platform
