// quendel-server: builds package catalogues and serves them to the installer.

#include "libs/common/debug/ConsoleSink.h"
#include "libs/common/debug/Log.h"
#include "libs/common/file/FileSystem.h"
#include "quendel_server/AccessLog.h"
#include "quendel_server/CatalogueBuilder.h"
#include "quendel_server/DemoContent.h"
#include "quendel_server/Languages.h"
#include "quendel_server/UpdateServer.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Parses the command line of quendel-server and runs one of three commands. build hands a packages
// folder to CatalogueBuilder. serve checks that the folder holds the default catalogue, then runs
// UpdateServer on it. demo-content calls WriteDemoContent. main picks the command from argv[1] and
// looks up the options that command knows; SplitArguments sorts the rest into positional
// arguments, valued options and flags, and each command function checks their count. A wrong
// command line ends with exit code 2 and the usage text on standard error; failed work ends with
// 1.
QND_DEFINE_LOG_CHANNEL(QuendelServer)

namespace {

using namespace common::debug;
using namespace quendelserver;

// Kept apart from kExitUsage, so a caller can tell failed work (1) from a wrong command line (2).
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char* const kUsage = "Usage:\n"
                           "  quendel-server build PACKAGES_DIR OUT_DIR --base-url URL\n"
                           "      Writes the catalogues (updates.xml and one per language) and the package\n"
                           "      files of PACKAGES_DIR into OUT_DIR, with file addresses below URL.\n"
                           "  quendel-server serve OUT_DIR [--host HOST] [--port N] [--quiet]\n"
                           "      Serves OUT_DIR (default http://127.0.0.1:8642/; port 0 picks a free one),\n"
                           "      one access log line per request on standard output unless --quiet.\n"
                           "  quendel-server demo-content SOURCE_DIR DEST_DIR\n"
                           "      Copies a packages folder and creates the files its manifests list but\n"
                           "      it does not hold, with placeholder content.\n";

int Usage(const std::string& problem)
{
    std::fprintf(stderr, "quendel-server: %s\n%s", problem.c_str(), kUsage);
    return kExitUsage;
}

// Positional arguments, "--name value" options and "--name" flags of one command.
struct Arguments
{
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    std::vector<std::string> flags;

    bool Has(const std::string& flag) const
    {
        return std::find(flags.begin(), flags.end(), flag) != flags.end();
    }
};

// The options a command knows: those that take a value and those that stand alone.
struct KnownOptions
{
    std::vector<std::string> withValue;
    std::vector<std::string> flags;
};

std::optional<Arguments> SplitArguments(int argc, char** argv, const KnownOptions& known,
                                        std::string& problem)
{
    Arguments arguments;
    const auto listed = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    // Starts at 2, because argv[0] is the program and argv[1] is the command main has already
    // chosen. Any argument not starting with "--" counts as positional, so "-x" or a lone "-" does
    // too.
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!argument.starts_with("--")) {
            arguments.positional.push_back(argument);
            continue;
        }
        if (listed(known.flags, argument)) {
            arguments.flags.push_back(argument);
            continue;
        }
        if (!listed(known.withValue, argument)) {
            problem = "unknown option " + argument;
            return std::nullopt;
        }
        if (i + 1 >= argc) {
            problem = argument + " needs a value";
            return std::nullopt;
        }
        // The next argument is taken as the value whatever it looks like, so "--host --port" sets
        // --host to "--port". A repeated option keeps its last value, and a repeated flag is
        // listed twice.
        arguments.options[argument] = argv[++i];
    }
    return arguments;
}

int Build(const Arguments& arguments)
{
    if (arguments.positional.size() != 2)
        return Usage("build takes PACKAGES_DIR and OUT_DIR");
    auto url = arguments.options.find("--base-url");
    if (url == arguments.options.end())
        return Usage("build needs --base-url");
    const std::string& outDir = arguments.positional[1];
    CatalogueBuilder builder;
    // Write runs only when Load succeeded. Either one failing gives exit code 1 with no message
    // printed here.
    if (!builder.Load(arguments.positional[0]) || !builder.Write(outDir, url->second))
        return kExitFailure;
    std::string catalogues;
    // One indented line per catalogue language, naming its file, its tag and the lang value that
    // selects it.
    for (const Language& language : builder.CatalogueLanguages())
        catalogues += "\n  " + CatalogueFileName(language) + " (" + language.tag
                      + ", lang=" + std::to_string(language.lcid) + ")";
    std::printf("Wrote %zu packages in %zu groups to %s:%s\n", builder.Packages().size(),
                builder.Groups().size(), outDir.c_str(), catalogues.c_str());
    return 0;
}

int Serve(const Arguments& arguments)
{
    if (arguments.positional.size() != 1)
        return Usage("serve takes OUT_DIR");
    const std::string& root = arguments.positional[0];
    std::string host = kDefaultHost;
    int port = kDefaultPort;
    if (auto it = arguments.options.find("--host"); it != arguments.options.end())
        host = it->second;
    if (auto it = arguments.options.find("--port"); it != arguments.options.end()) {
        const std::string& text = it->second;
        // from_chars accepts a leading minus and stops at the first non-digit. The end check
        // therefore rejects "80x", the range check rejects "-1" and "70000", and an empty value
        // fails with an error.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
        if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535)
            return Usage("--port takes a number from 0 to 65535");
    }
    // Checked before binding, so a wrong folder ends the program before any port is opened.
    if (!common::file::FileExists(root + "/" + CatalogueFileName(kDefaultLanguage))) {
        QND_LOG(QuendelServer, LogError, "%s holds no updates.xml; run quendel-server build first", root);
        return kExitFailure;
    }
    // The access log has a thread of its own, so that an output nobody reads
    // (a full pipe) never holds up an answer.
    std::optional<AccessLogWriter> accessLog;
    // accessLog is declared before server, so the server is destroyed first and its callback never
    // reaches a destroyed writer. With --quiet, settings.accessLog is never set.
    ServerSettings settings;
    if (!arguments.Has("--quiet")) {
        accessLog.emplace(stdout);
        settings.accessLog = [&accessLog](const std::string& line) { accessLog->Write(line); };
    }
    UpdateServer server(root, settings);
    const int bound = server.Bind(host, port);
    if (bound < 0)
        return kExitFailure;
    const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    // Whoever started the server waits for this line to learn the port.
    std::printf("Listening on http://%s:%d/\n", shownHost.c_str(), bound);
    std::fflush(stdout);
    // Run blocks until Stop. The exit code is 0 only when it returns true.
    return server.Run() ? 0 : kExitFailure;
}

int DemoContent(const Arguments& arguments)
{
    if (arguments.positional.size() != 2)
        return Usage("demo-content takes SOURCE_DIR and DEST_DIR");
    return WriteDemoContent(arguments.positional[0], arguments.positional[1]) ? 0 : kExitFailure;
}

} // namespace

int main(int argc, char** argv)
{
    // Attached before any command runs, so the log lines of every command reach standard error.
    ConsoleSink console("quendel-server", stderr);
    AttachSink(console, "ALL", LogInfo);
    if (argc < 2)
        return Usage("no command");
    const std::string command = argv[1];
    // Help is checked before the command table, so these words never reach SplitArguments. The
    // usage then goes to standard output with exit code 0.
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Each command's known options. demo-content knows none, so any "--" argument given to it is
    // an unknown option.
    const std::map<std::string, KnownOptions> optionsOf = {{"build", {{"--base-url"}, {}}},
                                                           {"serve", {{"--host", "--port"}, {"--quiet"}}},
                                                           {"demo-content", {}}};
    auto known = optionsOf.find(command);
    if (known == optionsOf.end())
        return Usage("unknown command '" + command + "'");
    std::string problem;
    const std::optional<Arguments> arguments = SplitArguments(argc, argv, known->second, problem);
    if (!arguments)
        return Usage(problem);
    if (command == "build")
        return Build(*arguments);
    if (command == "serve")
        return Serve(*arguments);
    // Only demo-content can be left here: the table holds three commands and the other two
    // returned above.
    return DemoContent(*arguments);
}
