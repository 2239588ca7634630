#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quendelcli {

// The command line of quendel-cli, split into the global options, the
// command and its arguments.
struct CliOptions
{
    std::string workDir; // empty: the installer's working folder
    std::string server;  // empty: the settings' address, else the built-in one
    std::string card;    // a memory card folder
    std::string device;  // a device mount point ("\Storage Card")
    int lang = 0;        // an LCID; 0 keeps the stored language
    std::string command;
    std::vector<std::string> arguments;
    bool installedOnly = false; // list --installed
    bool watch = false;         // targets --watch
    bool noVerify = false;      // install --no-verify: copies onto a card are not read back
    bool all = false;           // tracks export --all
    bool replace = false;       // tracks add --replace: a track of the same name is replaced
    std::string format;         // tracks export --all --format: "gpx" or "kml"

    bool HasTarget() const { return !card.empty() || !device.empty(); }
};

extern const char* const kUsage;

// Splits argv (argv[0] is the program). On a misuse answers nothing and says
// why in `problem`: an unknown option or command, a missing value, both
// --card and --device, or the wrong number of arguments for the command
// (for "tracks", for its sub-command).
std::optional<CliOptions> ParseCommandLine(const std::vector<std::string>& argv, std::string& problem);

} // namespace quendelcli
