/*
 * Locates the gpsbabel program on the search path, runs it as a child process without a shell, and
 * turns its unicsv output into one fixed-order text line per track point. GpsbabelTrackPoints goes
 * through RunGpsbabel, which goes through GpsbabelProgram. A missing program or one that cannot
 * start yields no value quietly, while a nonzero exit also records a test failure with the status
 * and both outputs.
 */
#include "support/Gpsbabel.h"

#include "support/ChildProcess.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace testsupport {

std::string GpsbabelProgram()
{
    const char* path = std::getenv("PATH");
    // Without PATH, only /usr/bin and /bin are searched.
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/gpsbabel";
        // An empty entry, as in "/bin::/usr/bin", is skipped rather than standing for the current
        // folder; the first executable match wins.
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
    ChildProcess gpsbabel(program, arguments);
    if (!gpsbabel.Started())
        return std::nullopt;
    const ProcessOutcome outcome = gpsbabel.Wait();
    // A program ended by a signal has exitCode -1, so it counts as failed here too.
    if (outcome.exitCode != 0) {
        ADD_FAILURE() << "gpsbabel failed: " << Describe(outcome);
        return std::nullopt;
    }
    return outcome.out;
}

std::optional<std::vector<std::string>> GpsbabelTrackPoints(const std::string& format,
                                                            const std::string& path)
{
    // -t reads tracks and -F - sends the converted file to standard output, which RunGpsbabel
    // returns as text.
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
        // getline drops an empty last field, so "50.1,14.4," gives two values; padding to the
        // header's length lets every column index be read, empty where a field is absent.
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
        // Columns come out in this fixed order whatever order the header had, so a point with only
        // a position gives "50.1,14.4,,,".
        points.push_back(latitude + "," + longitude + "," + altitude + "," + date + "," + time);
    }
    return points;
}

} // namespace testsupport
