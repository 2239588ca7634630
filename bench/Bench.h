#pragma once

// A tiny harness: each benchmark registers a function under a name and
// reports figures; `quendel-bench [--work DIR] [--runs N] [--quick | --scale N] [NAME...]`
// runs them and prints one tab-separated row per figure for bench/run.sh to
// tabulate.

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace bench {

struct Options
{
    std::string workDir; // scratch space for large files
    int runs = 5;        // repetitions; figures are medians
    // The large inputs are this fraction of their size: 16 for a quick check
    // (--quick), 4 for a machine that cannot spare the time for 1 GiB runs.
    int scale = 1;

    long long Size(long long bytes) const { return bytes / scale; }
};

// One row of the table. For comparisons `ratio` is reference time / our time
// (or our rate / reference rate): 1.0 means as fast as the reference tool.
struct Figure
{
    std::string name;
    double ours = 0;
    std::string unit;
    std::string reference; // tool compared against, empty when absolute
    double referenceValue = 0;
    double ratio = 0;
    std::string target; // "≥ 0.95", "< 2 s", ...
};

using BenchmarkFn = std::function<std::vector<Figure>(const Options&)>;

struct Registrar
{
    Registrar(const char* name, BenchmarkFn fn);
};

double Median(std::vector<double> values);
// Seconds since an arbitrary start, from a monotonic clock.
double Seconds();
// Runs a shell command; returns its wall time in seconds, or a negative value on failure.
double TimeCommand(const std::string& command);
// Peak resident memory of this process so far, in bytes.
long long PeakResidentBytes();
// A file of `bytes` pseudo-random bytes (created once, reused while its size
// matches; a new one is written out to the disk before it is handed back).
std::string EnsureDataFile(const Options& options, const std::string& name, long long bytes);
// Writes out what the page cache still holds for the disk, so that a run
// does not pay for the writes of the one before it.
void Settle();
// "1 GiB", "64 MiB", "512 KiB" or "100 B": the largest unit that divides `bytes`.
std::string SizeText(long long bytes);
// The resident set of this process now, from /proc; 0 when unknown.
long long ResidentBytes();

// The highest resident set seen while it runs, sampled every 10 ms from a
// thread of its own: unlike PeakResidentBytes, it starts from nothing, so that
// what ran before in the same process does not count.
class ResidentSampler
{
public:
    ResidentSampler();
    ~ResidentSampler();
    ResidentSampler(const ResidentSampler&) = delete;
    ResidentSampler& operator=(const ResidentSampler&) = delete;
    // Ends the sampling; the peak in bytes.
    long long Stop();

private:
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_peak{0};
    std::thread m_thread;
};

} // namespace bench

#define QND_BENCHMARK_CONCAT2(a, b) a##b
#define QND_BENCHMARK_CONCAT(a, b) QND_BENCHMARK_CONCAT2(a, b)
#define QND_BENCHMARK(name, fn)                                                                              \
    static ::bench::Registrar QND_BENCHMARK_CONCAT(qndBenchmark_, __LINE__)(name, fn)
