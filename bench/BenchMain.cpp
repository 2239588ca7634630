/*
 * Holds the benchmark registry, which QND_BENCHMARK objects fill during static initialisation, the
 * shared timing, memory and file helpers, and main. main parses the options and checks every
 * requested name against the registry before anything runs. It then creates the work folder and
 * calls each selected benchmark in name order. Each benchmark prints one tab-separated row per
 * figure, or a FAILED row when it answers no figures. The exit status is the number of failed
 * benchmarks, or 2 for an unknown name.
 */
#include "Bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sys/resource.h>
#include <vector>

namespace bench {
namespace {

// A function-local static is built on first use, so Registrar objects in other files reach it
// whatever order those files are initialised in.
std::map<std::string, BenchmarkFn>& Registry()
{
    static std::map<std::string, BenchmarkFn> registry;
    return registry;
}

} // namespace

Registrar::Registrar(const char* name, BenchmarkFn fn)
{
    // A second registration under the same name replaces the first.
    Registry()[name] = std::move(fn);
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // An odd count takes the middle element and an even count the mean of the two middle ones: {3,
    // 1, 2, 10} sorts to {1, 2, 3, 10} and gives 2.5; an empty list gives 0.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double TimeCommand(const std::string& command)
{
    const double start = Seconds();
    const int rc = std::system(command.c_str());
    const double elapsed = Seconds() - start;
    // Any nonzero status from std::system counts as failure, including a command that ran but
    // exited with an error.
    return rc == 0 ? elapsed : -1;
}

long long PeakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in kilobytes.
    return static_cast<long long>(usage.ru_maxrss) * 1024;
}

std::string EnsureDataFile(const Options& options, const std::string& name, long long bytes)
{
    const std::string path = options.workDir + "/" + name;
    std::error_code ec;
    // Only the length is compared, so a file of the right size is reused whatever it holds.
    if (std::filesystem::exists(path, ec)
        && static_cast<long long>(std::filesystem::file_size(path, ec)) == bytes)
        return path;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The fixed seed gives every file of a given size the same bytes. Each block is 2^17 words, 1
    // MiB, and the last write is cut to what is left: 64 MiB takes 64 full blocks.
    std::mt19937_64 random(42);
    std::vector<uint64_t> block(1 << 17);
    long long left = bytes;
    while (left > 0) {
        for (uint64_t& word : block)
            word = random();
        const long long n =
            std::min<long long>(left, static_cast<long long>(block.size() * sizeof(uint64_t)));
        out.write(reinterpret_cast<const char*>(block.data()), n);
        left -= n;
    }
    out.close();
    Settle();
    return path;
}

void Settle()
{
    if (std::system("sync") != 0)
        std::fprintf(stderr, "quendel-bench: sync failed\n");
}

std::string SizeText(long long bytes)
{
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    size_t unit = 0;
    // Divides only while the value is an exact multiple of 1024: 1536 stays "1536 B", and 0 gives
    // "0 B".
    while (unit + 1 < std::size(kUnits) && bytes >= 1024 && bytes % 1024 == 0) {
        bytes /= 1024;
        ++unit;
    }
    return std::to_string(bytes) + " " + kUnits[unit];
}

long long ResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    }
    return 0;
}

ResidentSampler::ResidentSampler()
    : m_thread([this] {
          while (!m_stop) {
              m_peak = std::max(m_peak.load(), ResidentBytes());
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
      })
{}

ResidentSampler::~ResidentSampler()
{
    Stop();
}

long long ResidentSampler::Stop()
{
    m_stop = true;
    // After the first join the thread is no longer joinable, so the destructor's call after an
    // explicit Stop only reads the resident set again.
    if (m_thread.joinable())
        m_thread.join();
    // A last reading covers what happened after the thread's final sample.
    return std::max(m_peak.load(), ResidentBytes());
}

} // namespace bench

int main(int argc, char** argv)
{
    bench::Options options;
    options.workDir = std::filesystem::temp_directory_path().string() + "/quendel-bench";
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // --work, --runs and --scale take the next argument; as the last argument they fall
        // through and become a benchmark name, which then fails the name check. --runs and --scale
        // are held at 1 or more, so a non-numeric value gives 1.
        if (arg == "--work" && i + 1 < argc)
            options.workDir = argv[++i];
        else if (arg == "--runs" && i + 1 < argc)
            options.runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--quick")
            options.scale = 16;
        else if (arg == "--scale" && i + 1 < argc)
            options.scale = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--list") {
            // --list prints the names in sorted order and exits at once, ignoring any later
            // arguments.
            for (const auto& [name, fn] : bench::Registry())
                std::printf("%s\n", name.c_str());
            return 0;
        } else
            names.push_back(arg);
    }
    for (const std::string& name : names) {
        // Every name is checked before any benchmark runs, so a wrong name costs no benchmark
        // time.
        if (!bench::Registry().contains(name)) {
            std::fprintf(stderr, "quendel-bench: no benchmark named %s (see --list)\n", name.c_str());
            return 2;
        }
    }
    std::filesystem::create_directories(options.workDir);
    int failures = 0;
    // Runs follow the registry's sorted name order, not the command line's, and a name given twice
    // runs once.
    for (const auto& [name, fn] : bench::Registry()) {
        if (!names.empty() && std::find(names.begin(), names.end(), name) == names.end())
            continue;
        const std::vector<bench::Figure> figures = fn(options);
        if (figures.empty()) {
            // The benchmark said why on stderr; the table shows that it failed.
            std::printf("%s: FAILED\t0\t\t\t0\t0\t\n", name.c_str());
            ++failures;
        }
        for (const bench::Figure& f : figures) {
            // Columns: name, our value, unit, reference tool, reference value, ratio, target.
            std::printf("%s\t%.4g\t%s\t%s\t%.4g\t%.3f\t%s\n", f.name.c_str(), f.ours, f.unit.c_str(),
                        f.reference.c_str(), f.referenceValue, f.ratio, f.target.c_str());
            std::fflush(stdout);
        }
    }
    // The exit status counts the benchmarks that answered no figures.
    return failures;
}
