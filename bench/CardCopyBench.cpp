// Copying a package file onto a memory card: the installer's block copy
// against cp, its memory use and how often it reports progress.

#include "Bench.h"
#include "platform/Utf.h"
#include "tools/quendel_wizard/targets/InstCommon.h"

#include <cstdio>
#include <filesystem>

namespace {

constexpr long long kFileBytes = 128LL * 1024 * 1024;

bool CountCall(std::u16string_view, uint64_t, uint64_t, uint64_t, double, void* context)
{
    ++*static_cast<long long*>(context);
    return true;
}

std::vector<bench::Figure> CardCopy(const bench::Options& options)
{
    const std::string source = bench::EnsureDataFile(options, "card-copy-source.bin", kFileBytes);
    const std::string target = options.workDir + "/card-copy-target.bin";
    const std::u16string wideSource = platform::Utf8ToUtf16(source);
    const std::u16string wideTarget = platform::Utf8ToUtf16(target);

    std::vector<double> ours;
    std::vector<double> reference;
    long long calls = 0;
    const long long memoryBefore = bench::PeakResidentBytes();
    for (int run = 0; run < options.runs; ++run) {
        calls = 0;
        const double start = bench::Seconds();
        if (!InstCommon::CopyFileW(wideSource, wideTarget, &CountCall, &calls))
            return {};
        ours.push_back(bench::Seconds() - start);
        std::remove(target.c_str());
        reference.push_back(bench::TimeCommand("cp '" + source + "' '" + target + "'"));
        std::remove(target.c_str());
    }
    const double megabytes = static_cast<double>(kFileBytes) / (1024 * 1024);
    const double ourRate = megabytes / bench::Median(ours);
    const double cpRate = megabytes / bench::Median(reference);
    const double memoryMiB = static_cast<double>(bench::PeakResidentBytes() - memoryBefore) / (1024 * 1024);
    return {
        {"card copy 128 MiB: throughput", ourRate, "MB/s", "cp", cpRate, ourRate / cpRate, "≥ 0.8"},
        {"card copy 128 MiB: peak memory growth", memoryMiB, "MiB", "", 0, 0, "≤ 2"},
        {"card copy 128 MiB: progress calls per MiB", static_cast<double>(calls) / megabytes, "", "", 0, 0, "1"},
    };
}

QND_BENCHMARK("card-copy", CardCopy);

} // namespace
