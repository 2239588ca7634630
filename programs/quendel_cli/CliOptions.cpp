/*
 * Parses quendel-cli's command line in three passes over one index. Global options come first, and
 * each valued option takes the next argument. The command name comes next and is looked up in a
 * table of arities. The command's own flags and its positional arguments follow. The result is
 * then checked against the arity, the rules of the tracks sub-commands and the need for a target.
 * On any refusal the function fills `problem` with one line and returns nothing; the caller prints
 * kUsage after it.
 */
#include "quendel_cli/CliOptions.h"

#include <cctype>
#include <charconv>
#include <map>

namespace quendelcli {

const char* const kUsage =
    "Usage: quendel-cli [--work-dir DIR] [--server URL] [--card PATH | --device MOUNT] [--lang LCID] COMMAND "
    "[ARGS]\n"
    "  targets [--watch]            memory cards and device mount points: kind, root, free and total bytes;\n"
    "                               --watch: the memory cards again whenever they change, until interrupted\n"
    "  sync                         synchronise the target's package database with the server\n"
    "  list [--installed]           the group tree with packages: id, name, version, size, status\n"
    "  install NAME... [--no-verify]\n"
    "                               install the named packages (newest offered version) and the mandatory "
    "ones;\n"
    "                               --no-verify: do not read the copies back from a memory card\n"
    "  remove NAME...               uninstall the named packages\n"
    "  repair                       keep a damaged package database aside as packages.damaged-DATE and make "
    "a "
    "new one\n"
    "                               from the server's catalogue and the files on the card\n"
    "  catalogue-merge DIR FILE     parse FILE as a catalogue and merge it into DIR/packages (created when "
    "missing), "
    "no network\n"
    "  fav-import FOLDER FILE...    import GPX/CSV files into new categories of the favourites folder "
    "FOLDER\n"
    "  fav-list FOLDER              the categories of FOLDER with their number of favourites\n"
    "  tracks list                  the target's recorded tracks: name, a tab, the number of points\n"
    "  tracks add FILE... [--replace]\n"
    "                               put the tracks of .gpx and .qtk files onto the target (each GPX track "
    "one track); a track whose name is there already is left out unless --replace\n"
    "  tracks remove NAME...        delete the named tracks from the target\n"
    "  tracks export NAME FILE      write a track to FILE; its extension chooses the format: .gpx .kml .qtk\n"
    "  tracks export --all FOLDER [--format gpx|kml]\n"
    "                               write every track into FOLDER, one file each (default gpx)\n";

namespace {

// How many arguments a command takes: at least `min`, at most `max` (-1: any).
struct Arity
{
    // Counts positional arguments only; flags are not counted.
    int min;
    // -1 means no upper bound.
    int max;
    // The command is refused without --card or --device.
    bool needsTarget;
    // Quoted in the "wrong arguments" message.
    const char* synopsis;
};

// Every command the parser accepts. For tracks the sub-command's name counts as the first
// argument, hence min 1.
const std::map<std::string, Arity>& Commands()
{
    static const std::map<std::string, Arity> commands = {
        {"targets", {0, 0, false, "targets [--watch]"}},
        {"sync", {0, 0, true, "sync"}},
        {"list", {0, 0, true, "list [--installed]"}},
        {"install", {1, -1, true, "install NAME... [--no-verify]"}},
        {"remove", {1, -1, true, "remove NAME..."}},
        {"repair", {0, 0, true, "repair"}},
        {"catalogue-merge", {2, 2, false, "catalogue-merge DIR FILE"}},
        {"fav-import", {2, -1, false, "fav-import FOLDER FILE..."}},
        {"fav-list", {1, 1, false, "fav-list FOLDER"}},
        {"tracks", {1, -1, true, "tracks list|add|remove|export ..."}},
    };
    return commands;
}

// The sub-commands of "tracks": their arguments after the sub-command's name.
bool CheckTracksArguments(const CliOptions& options, std::string& problem)
{
    // arguments[0] exists: this runs only after the tracks arity has required at least one
    // argument.
    const std::string& sub = options.arguments[0];
    const size_t count = options.arguments.size() - 1;
    const char* synopsis = nullptr;
    bool fits = false;
    if (sub == "list") {
        fits = count == 0;
        synopsis = "tracks list";
    } else if (sub == "add") {
        fits = count >= 1;
        synopsis = "tracks add FILE... [--replace]";
    } else if (sub == "remove") {
        fits = count >= 1;
        synopsis = "tracks remove NAME...";
    } else if (sub == "export") {
        // export takes FOLDER with --all, or NAME FILE with neither --all nor --format, since the
        // file's extension then picks the format. Example: 'tracks export --all out --format kml'
        // gives count 1 and fits.
        fits = options.all ? count == 1 : count == 2 && options.format.empty();
        synopsis = options.all ? "tracks export --all FOLDER [--format gpx|kml]" : "tracks export NAME FILE";
    } else {
        problem = "unknown tracks command '" + sub + "' (list, add, remove, export)";
        return false;
    }
    // Misplaced flags are reported before the count, so 'tracks list extra --replace' names the
    // flag rather than the synopsis.
    if ((options.all || !options.format.empty()) && sub != "export") {
        problem = "--all and --format belong to tracks export";
        return false;
    }
    if (options.replace && sub != "add") {
        problem = "--replace belongs to tracks add";
        return false;
    }
    if (!options.format.empty() && options.format != "gpx" && options.format != "kml") {
        problem = "--format takes gpx or kml";
        return false;
    }
    if (!fits) {
        problem = std::string("wrong arguments; the command is: ") + synopsis;
        return false;
    }
    return true;
}

bool IsHttpAddress(const std::string& address)
{
    std::string scheme = address.substr(0, address.find("://"));
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t rest = scheme.size() + 3;
    return (scheme == "http" || scheme == "https") && address.size() > rest
           && address.compare(scheme.size(), 3, "://") == 0;
}

// The whole text must be a number from 1 to 0xFFFF. from_chars takes no leading space or '+', and
// a '-' gives a negative value that the range test refuses. Example: '1033' gives 1033; '1033x',
// '0' and '70000' are refused.
bool ParseLcid(const std::string& text, int& lcid)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), lcid);
    return error == std::errc() && end == text.data() + text.size() && lcid > 0 && lcid <= 0xFFFF;
}

} // namespace

std::optional<CliOptions> ParseCommandLine(const std::vector<std::string>& argv, std::string& problem)
{
    CliOptions options;
    // Options that take the next argument as their value, each mapped to the field it fills.
    const std::map<std::string, std::string*> valued = {{"--work-dir", &options.workDir},
                                                        {"--server", &options.server},
                                                        {"--card", &options.card},
                                                        {"--device", &options.device}};
    // i is shared by all passes: after the options it points at the command, and after the flags
    // it points past the end.
    size_t i = 1;
    // Global options end at the first argument that does not start with '--'; an option after the
    // command goes through the command-flag pass instead.
    for (; i < argv.size() && argv[i].starts_with("--"); ++i) {
        const std::string& option = argv[i];
        // A valued option in last place has nothing to take; the test runs before ++i would read
        // past the end.
        if (i + 1 >= argv.size() && (valued.count(option) || option == "--lang")) {
            problem = option + " needs a value";
            return std::nullopt;
        }
        if (auto it = valued.find(option); it != valued.end()) {
            *it->second = argv[++i];
            // An empty value, such as --card '', is refused like a missing one.
            if (it->second->empty()) {
                problem = option + " needs a value";
                return std::nullopt;
            }
        } else if (option == "--lang") {
            if (!ParseLcid(argv[++i], options.lang)) {
                problem = "--lang takes a Windows language identifier such as 1033";
                return std::nullopt;
            }
        } else {
            problem = "unknown option " + option;
            return std::nullopt;
        }
    }
    // The transport speaks HTTP only; any other address would fail later as a server that did not answer.
    if (!options.server.empty() && !IsHttpAddress(options.server)) {
        problem = "--server takes an http:// or https:// address, not '" + options.server + "'";
        return std::nullopt;
    }
    if (!options.card.empty() && !options.device.empty()) {
        problem = "--card and --device exclude each other";
        return std::nullopt;
    }
    if (i >= argv.size()) {
        problem = "no command";
        return std::nullopt;
    }
    // Set before the lookup so that the error message can quote it.
    options.command = argv[i++];
    auto command = Commands().find(options.command);
    if (command == Commands().end()) {
        problem = "unknown command '" + options.command + "'";
        return std::nullopt;
    }
    // A command flag counts only for its own command and may stand anywhere among the arguments;
    // another command's flag is an unknown option, and any other text is positional. Example:
    // 'list a --installed' sets installedOnly and keeps 'a', which list's arity of 0 then refuses.
    for (; i < argv.size(); ++i) {
        if (options.command == "list" && argv[i] == "--installed")
            options.installedOnly = true;
        else if (options.command == "targets" && argv[i] == "--watch")
            options.watch = true;
        else if (options.command == "install" && argv[i] == "--no-verify")
            options.noVerify = true;
        else if (options.command == "tracks" && argv[i] == "--all")
            options.all = true;
        else if (options.command == "tracks" && argv[i] == "--replace")
            options.replace = true;
        else if (options.command == "tracks" && argv[i] == "--format") {
            // The value must be present and non-empty; any next argument is taken as it stands,
            // even one starting with '--'.
            if (i + 1 >= argv.size() || argv[i + 1].empty()) {
                problem = "--format needs a value";
                return std::nullopt;
            }
            options.format = argv[++i];
        } else if (argv[i].starts_with("--")) {
            problem = "unknown option " + argv[i] + " of " + options.command;
            return std::nullopt;
        } else
            options.arguments.push_back(argv[i]);
    }
    const Arity arity = command->second;
    const int count = static_cast<int>(options.arguments.size());
    // Example: 'install' with no name gives count 0, below min 1; 'fav-list a b' gives 2, above
    // max 1.
    if (count < arity.min || (arity.max >= 0 && count > arity.max)) {
        problem = std::string("wrong arguments; the command is: ") + arity.synopsis;
        return std::nullopt;
    }
    // The general arity check has already made sure the sub-command's name is there.
    if (options.command == "tracks" && !CheckTracksArguments(options, problem))
        return std::nullopt;
    // Checked last, so a usage error is reported before a missing target.
    if (arity.needsTarget && !options.HasTarget()) {
        problem = options.command + " needs --card PATH or --device MOUNT";
        return std::nullopt;
    }
    return options;
}

} // namespace quendelcli
