// The MD5 job over a 1 GiB file against `openssl dgst -md5` on the same file,
// in alternating runs so that both meet the same page cache.

#include "Bench.h"
#include "libs/checksum/AsyncMd5.h"
#include "libs/common/eventloop/Notifier.h"
#include "libs/common/thread/ThreadManager.h"
#include "platform/WaitHandle.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using common::eventloop::Event;
using common::eventloop::Notifier;
using melcoralib::core::AsyncMd5;

std::string OpensslDigest(const std::string& path)
{
    std::string digest;
    if (FILE* pipe = popen(("openssl dgst -md5 -r '" + path + "'").c_str(), "r")) {
        char line[256] = {};
        if (std::fgets(line, sizeof line, pipe))
            digest.assign(line, std::min<size_t>(32, std::strlen(line)));
        pclose(pipe);
    }
    return digest;
}

// Seconds for one MD5 job through the pool, or a negative value when its digest is wrong.
double RunJob(common::thread::ThreadManager& manager, const std::string& path, const std::string& expected)
{
    // The job is deleted here on both paths, whether it finishes or is refused by the pool.
    auto* job = new AsyncMd5(path, nullptr);
    platform::WaitHandle finished;
    common::thread::JobNotifier done;
    // The callback only sets the handle. The locals it captures by reference stay alive because
    // this function waits before it returns.
    Connect(done, [&](Event&) { finished.Set(); });
    // The clock starts before submission, so the time spent queueing in the pool counts.
    const double start = bench::Seconds();
    if (!manager.RunJob(job, &done)) {
        delete job;
        return -1;
    }
    finished.Wait(-1);
    const double elapsed = bench::Seconds() - start;
    // The digest is checked after the clock stops, so the comparison is not timed.
    const bool correct = job->Error() == 0 && job->DigestText() == expected;
    delete job;
    return correct ? elapsed : -1;
}

std::vector<bench::Figure> Md5Job(const bench::Options& options)
{
    // 1LL << 30 is 1 073 741 824 bytes, the 1 GiB handed to options.Size.
    const long long bytes = options.Size(1LL << 30);
    const std::string path = bench::EnsureDataFile(options, "md5-source.bin", bytes);
    const std::string label = "MD5 job over " + bench::SizeText(bytes);
    // Without -r the output only goes to /dev/null; only openssl's hashing and start-up are timed.
    const std::string command = "openssl dgst -md5 '" + path + "' > /dev/null";
    const std::string expected = OpensslDigest(path); // also warms the page cache
    common::thread::ThreadManager manager;
    std::vector<double> ours, reference;
    // Each run times openssl first, then the job, so both meet the page cache in the same state.
    for (int run = 0; run < options.runs; ++run) {
        reference.push_back(bench::TimeCommand(command));
        ours.push_back(RunJob(manager, path, expected));
    }
    // A single wrong digest discards every figure.
    for (double seconds : ours) {
        if (seconds < 0) {
            std::fprintf(stderr, "md5: %s gave a wrong digest\n", label.c_str());
            return {};
        }
    }
    bench::Figure figure;
    figure.name = label + " (time)";
    figure.ours = bench::Median(ours);
    figure.unit = "s";
    figure.reference = "openssl dgst -md5";
    figure.referenceValue = bench::Median(reference);
    // This is the reference time over ours. For example, openssl at 2.0 s and the job at 2.1 s
    // give 0.952, which meets the "≥ 0.95" target.
    figure.ratio = figure.referenceValue / figure.ours;
    figure.target = "≥ 0.95";
    return {figure};
}

QND_BENCHMARK("md5", Md5Job);

} // namespace
