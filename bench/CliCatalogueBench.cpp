// A large catalogue as a user meets it through the command line: quendel-cli
// synchronises a card folder with the generated 10 000-package catalogue
// (30 000 files, 500 groups) served by quendel-server on loopback, lists it,
// and installs one small package of it; each command is a process of its
// own, timed from start to exit. A catalogue of junk far over the size
// limit: how much memory the synchronisation that refuses it takes. And
// the largest catalogue the limit lets through: the memory of its merge.

#include "Bench.h"
#include "CatalogueGenerator.h"
#include "Processes.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The one package an install can fetch; its single file is served from the site's files folder.
constexpr const char* kSmallName = "small";
constexpr long long kSmallBytes = 5000;

// Answers the whole file as bytes, or an empty string when it cannot be opened.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The generated catalogue with one more package whose one file the server
// holds. Mandatory packages go with every install, and the generated ones'
// addresses lead nowhere: here none is mandatory.
bool WriteSite(const bench::Options& options, const std::string& site, const std::string& serverUrl,
               const std::string& digest)
{
    const std::string generated = options.workDir + "/catalogue-10000.xml";
    bench::WriteCatalogue(generated, bench::CatalogueShape{});
    std::string xml = ReadAll(generated);
    const std::string mandatory = "required=\"true\"";
    // Each search resumes where the last replacement was made; the replaced text no longer
    // matches, so the loop moves on to the next occurrence.
    for (size_t at = 0; (at = xml.find(mandatory, at)) != std::string::npos;)
        xml.replace(at, mandatory.size(), "required=\"false\"");
    // The extra package goes just before the end of the package list, in g20, the first lower
    // group; without that marker nothing is written and false comes back.
    const size_t end = xml.find("</packages>");
    if (end == std::string::npos)
        return false;
    xml.insert(end, "<package name=\"" + std::string(kSmallName) + "\" version=\"1\" type=\"map\">\n<size>"
                        + std::to_string(kSmallBytes)
                        + "</size>\n<in-group>g20</in-group>\n<file><path dstdir=\"maps\">small.dat</path>"
                          "<checksum>"
                        + digest + "</checksum><url>" + serverUrl
                        + "files/small.dat</url></file>\n</package>\n");
    std::ofstream out(site + "/updates.xml", std::ios::binary | std::ios::trunc);
    out << xml;
    // False when the file could not be opened or written.
    return static_cast<bool>(out);
}

// Builds the argv for one quendel-cli command: the program from ProgramFolder, the common options,
// then the command words.
std::vector<std::string> Cli(const std::string& folder, const std::string& serverUrl,
                             std::vector<std::string> command)
{
    // Every command gets the same work and card folders under `folder`, so list and install see
    // what sync stored.
    std::vector<std::string> argv = {platform::ProgramFolder() + "quendel-cli",
                                     "--work-dir",
                                     folder + "/work",
                                     "--card",
                                     folder + "/card",
                                     "--server",
                                     serverUrl};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

std::vector<bench::Figure> CliCatalogue(const bench::Options& options)
{
    const std::string site = options.workDir + "/cli-site";
    std::error_code ec;
    // EnsureDataFile opens its file inside this folder without creating it, so the folder must
    // exist first.
    std::filesystem::create_directories(site + "/files", ec);
    const std::string small = bench::EnsureDataFile(options, "cli-site/files/small.dat", kSmallBytes);
    const std::string digest = bench::Md5Sum(small);
    // The server starts on a placeholder catalogue, because the real one holds the server's
    // address in the small package's URL; WriteSite replaces it once that address is known.
    std::ofstream(site + "/updates.xml") << "<updates/>\n";
    bench::ServerProcess server(site);
    // Short-circuit: WriteSite runs only when there is a digest and the server has an address.
    if (digest.empty() || server.Url().empty() || !WriteSite(options, site, server.Url(), digest)) {
        std::fprintf(stderr, "cli-catalogue: no digest, no server or no catalogue (%s)\n",
                     server.Url().c_str());
        return {};
    }

    const std::string folder = options.workDir + "/cli-run";
    const std::string log = options.workDir + "/cli-run.log";
    std::vector<double> sync, list, install;
    long long peak = 0;
    for (int run = 0; run < options.runs; ++run) {
        // Each run starts from an empty card and work folder, so no sync builds on an earlier
        // run's state.
        std::filesystem::remove_all(folder, ec);
        std::filesystem::create_directories(folder + "/card", ec);
        const std::vector<std::vector<std::string>> commands = {{"sync"}, {"list"}, {"install", kSmallName}};
        // times[step] collects the durations of commands[step].
        std::vector<double>* const times[] = {&sync, &list, &install};
        for (size_t step = 0; step < commands.size(); ++step) {
            const bench::ProcessRun ran = bench::RunProcess(Cli(folder, server.Url(), commands[step]), log);
            if (ran.status != 0) {
                std::fprintf(stderr, "cli-catalogue: quendel-cli %s ended with %d (see %s)\n",
                             commands[step][0].c_str(), ran.status, log.c_str());
                return {};
            }
            times[step]->push_back(ran.seconds);
            // The peak is the highest over every command of every run.
            peak = std::max(peak, ran.peakBytes);
        }
        bool installed = false;
        // Any file named small.dat anywhere under the card counts as the install.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder + "/card", ec))
            installed = installed || entry.path().filename() == "small.dat";
        if (!installed) {
            std::fprintf(stderr, "cli-catalogue: the small package is not on the card\n");
            return {};
        }
    }
    // The last run's folders are deleted once all the figures are in.
    std::filesystem::remove_all(folder, ec);
    const std::string of = " of 10 000 packages";
    return {
        {"quendel-cli sync" + of, bench::Median(sync), "s", "", 0, 0, "< 3 s"},
        {"quendel-cli list" + of, bench::Median(list), "s", "", 0, 0, "< 1 s"},
        {"quendel-cli install of one 5 kB package" + of, bench::Median(install), "s", "", 0, 0, "< 3 s"},
        {"quendel-cli" + of + ": peak resident memory", static_cast<double>(peak) / (1024.0 * 1024.0), "MiB",
         "", 0, 0, "< 128"},
    };
}

QND_BENCHMARK("cli-catalogue", CliCatalogue);

// 300 MiB of random bytes where the catalogue should be: the download stops
// at the size limit, and nothing of it stays in the working folder.
std::vector<bench::Figure> JunkCatalogue(const bench::Options& options)
{
    // 300 MiB divided by the scale; with --quick that is 19 660 800 bytes, which SizeText gives as
    // "19200 KiB".
    const long long bytes = options.Size(300LL << 20);
    const std::string site = options.workDir + "/junk-site";
    std::error_code ec;
    std::filesystem::create_directories(site, ec);
    // Reused across invocations while its size matches, like any data file.
    bench::EnsureDataFile(options, "junk-site/updates.xml", bytes);
    bench::ServerProcess server(site);
    if (server.Url().empty()) {
        std::fprintf(stderr, "junk-catalogue: no server\n");
        return {};
    }
    const std::string folder = options.workDir + "/junk-run";
    const std::string log = options.workDir + "/junk-run.log";
    std::vector<double> times;
    long long peak = 0;
    for (int run = 0; run < options.runs; ++run) {
        std::filesystem::remove_all(folder, ec);
        std::filesystem::create_directories(folder + "/card", ec);
        const bench::ProcessRun ran = bench::RunProcess(Cli(folder, server.Url(), {"sync"}), log);
        // Here an exit status of 0 means the benchmark failed: the sync must refuse the catalogue
        // with a positive status, and a negative status also stops the benchmark.
        if (ran.status == 0 || ran.status < 0) {
            std::fprintf(stderr, "junk-catalogue: the synchronisation ended with %d (see %s)\n", ran.status,
                         log.c_str());
            return {};
        }
        long long left = 0;
        // Takes the largest regular file left in the work folder; it must not exceed 1 MiB.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder + "/work", ec))
            if (entry.is_regular_file(ec))
                left = std::max(left, static_cast<long long>(entry.file_size(ec)));
        if (left > (1LL << 20)) {
            std::fprintf(stderr, "junk-catalogue: a file of %lld bytes stayed in %s/work\n", left,
                         folder.c_str());
            return {};
        }
        times.push_back(ran.seconds);
        peak = std::max(peak, ran.peakBytes);
    }
    std::filesystem::remove_all(folder, ec);
    const std::string label = "quendel-cli sync of a " + bench::SizeText(bytes) + " junk catalogue";
    return {
        {label + " (refused)", bench::Median(times), "s", "", 0, 0, ""},
        {label + ": peak resident memory", static_cast<double>(peak) / (1024.0 * 1024.0), "MiB", "", 0, 0,
         "< 128"},
    };
}

QND_BENCHMARK("junk-catalogue", JunkCatalogue);

// The largest catalogue the default limit lets through (69 000 packages,
// 64 MiB): the peak memory of its parse and merge into an empty database.
std::vector<bench::Figure> LargeCatalogue(const bench::Options& options)
{
    bench::CatalogueShape shape;
    // Only the package count changes from the defaults: 69 000 packages, 3 files each, 500 groups.
    shape.packages = 69000;
    const std::string catalogue = options.workDir + "/catalogue-69000.xml";
    const long long bytes = bench::WriteCatalogue(catalogue, shape);
    const std::string folder = options.workDir + "/large-run";
    const std::string log = options.workDir + "/large-run.log";
    std::vector<double> times;
    long long peak = 0;
    std::error_code ec;
    for (int run = 0; run < options.runs; ++run) {
        std::filesystem::remove_all(folder, ec);
        std::filesystem::create_directories(folder + "/db", ec);
        // No server here: quendel-cli is given the local catalogue file and a fresh database
        // folder, so the figures cover its parse and merge.
        const bench::ProcessRun ran =
            bench::RunProcess({platform::ProgramFolder() + "quendel-cli", "--work-dir", folder + "/work",
                               "catalogue-merge", folder + "/db", catalogue},
                              log);
        if (ran.status != 0) {
            std::fprintf(stderr, "large-catalogue: the merge ended with %d (see %s)\n", ran.status,
                         log.c_str());
            return {};
        }
        times.push_back(ran.seconds);
        peak = std::max(peak, ran.peakBytes);
    }
    std::filesystem::remove_all(folder, ec);
    const std::string label =
        "quendel-cli catalogue-merge of " + std::to_string(bytes / 1000000) + " MB (69 000 packages)";
    return {
        {label, bench::Median(times), "s", "", 0, 0, ""},
        {label + ": peak resident memory", static_cast<double>(peak) / (1024.0 * 1024.0), "MiB", "", 0, 0,
         "< 128"},
    };
}

QND_BENCHMARK("large-catalogue", LargeCatalogue);

} // namespace
