// Copying a package file onto a memory card: the installer's block copy,
// which ends only once the copy is on the storage, against cp followed by
// sync; its memory use and how often it reports progress.

#include "Bench.h"
#include "installer/targets/InstCommon.h"
#include "platform/Utf.h"

#include <cstdio>
#include <filesystem>

namespace {

// Progress callback: counts each call in the long long that context points to, and answers true
// every time.
bool CountCall(std::u16string_view, uint64_t, uint64_t, uint64_t, double, void* context)
{
    ++*static_cast<long long*>(context);
    return true;
}

std::vector<bench::Figure> CardCopy(const bench::Options& options)
{
    // The 1 GiB input divided by the scale: 64 MiB with --quick.
    const long long bytes = options.Size(1LL << 30);
    const std::string label = "card copy " + bench::SizeText(bytes);
    const std::string source = bench::EnsureDataFile(options, "card-copy-source.bin", bytes);
    const std::string target = options.workDir + "/card-copy-target.bin";
    const std::u16string wideSource = platform::Utf8ToUtf16(source);
    const std::u16string wideTarget = platform::Utf8ToUtf16(target);

    std::vector<double> ours;
    std::vector<double> reference;
    long long calls = 0;
    // PeakResidentBytes is the process's high-water mark, so the growth shows only what the copies
    // add above the highest point reached before them.
    const long long memoryBefore = bench::PeakResidentBytes();
    for (int run = 0; run < options.runs; ++run) {
        // The count is reset each run, so the reported figure is the last run's.
        calls = 0;
        // Dirty pages from earlier writes are written back first, so the timed copy does not pay
        // for them; the reference gets the same before cp.
        bench::Settle();
        const double start = bench::Seconds();
        if (!InstCommon::CopyFileW(wideSource, wideTarget, &CountCall, &calls)) {
            std::fprintf(stderr, "card-copy: the copy failed\n");
            return {};
        }
        ours.push_back(bench::Seconds() - start);
        // The target is removed so that cp writes a new file rather than overwriting the one just
        // copied.
        std::remove(target.c_str());
        bench::Settle();
        reference.push_back(
            bench::TimeCommand("cp '" + source + "' '" + target + "' && sync '" + target + "'"));
        std::remove(target.c_str());
    }
    const double megabytes = static_cast<double>(bytes) / (1024 * 1024);
    const double ourRate = megabytes / bench::Median(ours);
    const double cpRate = megabytes / bench::Median(reference);
    const double memoryMiB = static_cast<double>(bench::PeakResidentBytes() - memoryBefore) / (1024 * 1024);
    // Rates are MiB over median seconds. At 1 GiB, 1024 progress calls give 1 call per MiB, and a
    // ratio of 0.9 means our rate is nine tenths of cp + sync.
    return {
        {label + ": throughput", ourRate, "MiB/s", "cp + sync", cpRate, ourRate / cpRate, "≥ 0.9"},
        {label + ": peak memory growth", memoryMiB, "MiB", "", 0, 0, "≤ 2"},
        {label + ": progress calls per MiB", static_cast<double>(calls) / megabytes, "", "", 0, 0, "1"},
    };
}

QND_BENCHMARK("card-copy", CardCopy);

} // namespace
