/*
 * Runs the built navigation launcher in a temporary device folder and checks which installed
 * application it starts. Fake applications are shell scripts that log their folder name and
 * arguments to started.txt.
 */
#include "platform/Paths.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Runs the launcher in a device root as the device would, answering its exit code.
int RunLauncher(const TempDir& device, const std::string& arguments)
{
    // Each path is single-quoted so spaces survive the shell; the arguments are passed unquoted
    // and split by it.
    const std::string command =
        "cd '" + device.Path() + "' && '" + platform::ProgramFolder() + "qnd-navi-launcher' " + arguments;
    const int status = std::system(command.c_str());
    // A launcher killed by a signal gives -1, so it never passes for exit code 0 or 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void InstallFakeApplication(const TempDir& device, const std::string& folder)
{
    const std::string program = device / (folder + "/Quendel.exe");
    WriteFile(program, "#!/bin/sh\necho \"$(basename \"$PWD\") $*\" > '" + device / "started.txt" + "'\n");
    // The script needs the execute bit, or the launcher cannot start it.
    std::filesystem::permissions(program, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
}

TEST(NaviLauncherTest, StartsTheInstalledApplicationWithItsArguments)
{
    TempDir device;
    std::filesystem::create_directories(device / "Windows");
    InstallFakeApplication(device, "Storage Card/RozAza/RozAza");
    InstallFakeApplication(device, "Storage Card/Trevandor Car Navigation");
    EXPECT_EQ(RunLauncher(device, "-route home"), 0);
    // The current folder name proves the newest layout was preferred.
    EXPECT_EQ(ReadFile(device / "started.txt"), "Trevandor Car Navigation -route home\n");
}

TEST(NaviLauncherTest, NothingInstalled)
{
    TempDir device;
    std::filesystem::create_directories(device / "Storage Card");
    // An application only under Windows is not where the launcher looks, so it exits with 1 and
    // starts nothing.
    InstallFakeApplication(device, "Windows/Trevandor Car Navigation");
    EXPECT_EQ(RunLauncher(device, ""), 1);
    EXPECT_FALSE(std::filesystem::exists(device / "started.txt"));
}

} // namespace
