#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace wizard {

// How fast a count (bytes downloaded, copied) grows over the last few
// seconds, what the rest will take at that speed, and how long it has not
// grown. Fed with samples of the count and the caller's clock in
// milliseconds, so that the arithmetic needs no real waiting. A count that
// goes back (a download that starts again) starts the measurement anew.
// One thread at a time.
class TransferRate
{
public:
    // The samples that make the speed: the last five seconds.
    static constexpr int64_t kWindowMs = 5000;
    // The shortest span that gives a speed.
    static constexpr int64_t kMinimumSpanMs = 1000;

    void Add(uint64_t count, int64_t nowMs);
    void Reset();

    // Units per second; none until the samples span a second.
    std::optional<double> PerSecond() const;
    // Seconds that `remaining` units take at that speed (rounded up); none
    // without a speed above 0.
    std::optional<int64_t> SecondsFor(uint64_t remaining) const;
    // Milliseconds since the count last grew (or was first seen); none before a sample.
    std::optional<int64_t> IdleMs(int64_t nowMs) const;

private:
    std::deque<std::pair<int64_t, uint64_t>> m_samples; // (time, count), oldest first
    int64_t m_lastGrowthMs = 0;
};

} // namespace wizard
