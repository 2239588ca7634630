// The event loop: what an idle loop costs, and how many events one thread
// can carry to another.

#include "Bench.h"
#include "libs/common/eventloop/AsyncCall.h"
#include "libs/common/eventloop/Notifier.h"
#include "libs/common/thread/Thread.h"
#include "platform/WaitHandle.h"

#include <chrono>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace {

using common::eventloop::Event;
using common::eventloop::Notifier;
using common::thread::Thread;

// CPU seconds the loop's thread has used so far, read on that thread.
double ThreadCpuSeconds(Thread& thread)
{
    double seconds = -1;
    platform::WaitHandle read;
    // The clock reads the calling thread's CPU time, so the read runs as an async call on the
    // loop's thread. The wait handle blocks this function until the lambda has stored the value,
    // which is why capturing the locals by reference holds.
    common::eventloop::PostAsyncCall(thread, [&] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        seconds = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
        read.Set();
    });
    read.Wait(-1);
    return seconds;
}

std::vector<bench::Figure> IdleLoop(const bench::Options&)
{
    constexpr int kIdleSeconds = 3;
    Thread thread;
    thread.CreateThread();
    const double before = ThreadCpuSeconds(thread);
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    // The difference covers the three seconds of sleep plus the async call that took the first
    // reading. Each CPU second becomes 1000 ms in the figure, e.g. 0.0004 s is reported as 0.4 ms.
    const double used = ThreadCpuSeconds(thread) - before;
    thread.HardStop();
    bench::Figure figure;
    figure.name = "Idle loop CPU over 3 s";
    figure.ours = used * 1000;
    figure.unit = "ms";
    figure.target = "< 1 ms";
    return {figure};
}

struct Tick : Event
{};

// Events per second from one posting thread to a dispatcher that emits them.
double DeliveryRate(int events)
{
    Thread dispatcher;
    dispatcher.CreateThread();
    Notifier notifier(&dispatcher);
    platform::WaitHandle all;
    int delivered = 0;
    platform::WaitHandle connected;
    // Connect runs inside an async call on the dispatcher's loop, and waiting on connected keeps
    // the first Post from coming before the connection exists.
    common::eventloop::PostAsyncCall(dispatcher, [&] {
        Connect(notifier, [&](Event&) {
            // The handler call that brings the count to events sets all, which ends the timed
            // wait.
            if (++delivered == events)
                all.Set();
        });
        connected.Set();
    });
    connected.Wait(-1);
    const double start = bench::Seconds();
    for (int i = 0; i < events; ++i)
        notifier.Post(std::make_unique<Tick>());
    all.Wait(-1);
    const double elapsed = bench::Seconds() - start;
    dispatcher.HardStop();
    // E.g. 1 000 000 events in 2.5 s give 400 000 ev/s.
    return events / elapsed;
}

std::vector<bench::Figure> CrossThreadEvents(const bench::Options& options)
{
    constexpr int kEvents = 1000000;
    std::vector<double> rates;
    for (int run = 0; run < options.runs; ++run)
        rates.push_back(DeliveryRate(kEvents));
    bench::Figure figure;
    figure.name = "Cross-thread event delivery";
    // The median of options.runs rates, each measured with a fresh dispatcher thread.
    figure.ours = bench::Median(rates);
    figure.unit = "ev/s";
    figure.target = "≥ 200000";
    return {figure};
}

QND_BENCHMARK("idle-loop", IdleLoop);
QND_BENCHMARK("event-delivery", CrossThreadEvents);

} // namespace
