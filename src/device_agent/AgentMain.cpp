// The device agent. Started on the device with a command word and an
// argument; while it works the file "qnd_agent_running.flg" exists in the
// device root, and before it removes that file it has written its answer to
// "qnd_agent_output.dta" there. The answer's data is "error occured" when the
// command is unknown or fails.

#include "AnswerFile.h"
#include "MountPointAnswer.h"
#include "platform/BuildInfo.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kRunningFlag = "qnd_agent_running.flg";
constexpr const char* kAnswerFile = "qnd_agent_output.dta";
constexpr const char* kFailed = "error occured";

} // namespace

int main(int argc, char** argv)
{
    // The device starts programs with its root as working folder.
    if (FILE* flag = std::fopen(kRunningFlag, "wb"))
        std::fclose(flag);

    const std::string command = argc > 1 ? argv[1] : "";
    std::string data;
    if (command != "GetMountPoints" || !device_agent::MountPointsData(".", data))
        data = kFailed;
    const bool answered = device_agent::WriteAnswerFile(
        kAnswerFile, std::string("QndAgent ") + platform::kProductVersion, data);

    unlink(kRunningFlag);
    return answered ? 0 : 1;
}
