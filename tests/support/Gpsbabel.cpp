#include "support/Gpsbabel.h"

#include "support/TempDir.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

std::string GpsbabelProgram()
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/gpsbabel";
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::optional<std::string> RunGpsbabel(const std::vector<std::string>& arguments)
{
    const std::string program = GpsbabelProgram();
    if (program.empty())
        return std::nullopt;
    TempDir outputs;
    const std::string out = outputs / "stdout";
    const std::string err = outputs / "stderr";
    std::vector<std::string> line = {program};
    line.insert(line.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : line)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "gpsbabel failed: " << ReadFile(err);
        return std::nullopt;
    }
    return ReadFile(out);
}

std::optional<std::vector<std::string>> GpsbabelTrackPoints(const std::string& format,
                                                            const std::string& path)
{
    const auto output = RunGpsbabel({"-t", "-i", format, "-f", path, "-o", "unicsv,utc=0", "-F", "-"});
    if (!output)
        return std::nullopt;
    // unicsv ends its lines with CR LF.
    std::string text = *output;
    std::erase(text, '\r');
    std::stringstream lines(text);
    std::string line;
    std::getline(lines, line);
    // Which columns come depends on what the points carry; the lines below
    // name them in a fixed order.
    std::vector<std::string> header;
    {
        std::stringstream names(line);
        for (std::string name; std::getline(names, name, ',');)
            header.push_back(name);
    }
    std::vector<std::string> points;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        std::stringstream fields(line);
        std::vector<std::string> values;
        for (std::string value; std::getline(fields, value, ',');)
            values.push_back(value);
        values.resize(header.size());
        std::string latitude, longitude, altitude, date, time;
        for (size_t i = 0; i < header.size(); ++i) {
            if (header[i] == "Latitude")
                latitude = values[i];
            else if (header[i] == "Longitude")
                longitude = values[i];
            else if (header[i] == "Altitude")
                altitude = values[i];
            else if (header[i] == "Date")
                date = values[i];
            else if (header[i] == "Time")
                time = values[i];
        }
        points.push_back(latitude + "," + longitude + "," + altitude + "," + date + "," + time);
    }
    return points;
}

} // namespace testsupport
