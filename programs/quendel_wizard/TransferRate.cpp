/*
 * Measures a count's growth over a sliding window of samples: Add records (time, count) pairs,
 * PerSecond divides the count gained by the time spanned, and SecondsFor and IdleMs build on
 * these.
 */
#include "quendel_wizard/TransferRate.h"

#include <cmath>

namespace wizard {

void TransferRate::Add(uint64_t count, int64_t nowMs)
{
    // The count went back, so older samples would give a negative gain; measuring starts anew.
    if (!m_samples.empty() && count < m_samples.back().second)
        m_samples.clear();
    if (m_samples.empty() || count > m_samples.back().second)
        m_lastGrowthMs = nowMs;
    m_samples.emplace_back(nowMs, count);
    // Keep one sample at or before the window's start, so that the span
    // covers the whole window.
    while (m_samples.size() > 2 && m_samples[1].first <= nowMs - kWindowMs)
        m_samples.pop_front();
}

void TransferRate::Reset()
{
    m_samples.clear();
}

std::optional<double> TransferRate::PerSecond() const
{
    if (m_samples.size() < 2)
        return std::nullopt;
    const auto& [firstMs, firstCount] = m_samples.front();
    const auto& [lastMs, lastCount] = m_samples.back();
    const int64_t span = lastMs - firstMs;
    if (span < kMinimumSpanMs)
        return std::nullopt;
    // Samples (0, 0) and (2000, 4000) give 4000 × 1000 / 2000 = 2000 per second.
    return static_cast<double>(lastCount - firstCount) * 1000.0 / static_cast<double>(span);
}

std::optional<int64_t> TransferRate::SecondsFor(uint64_t remaining) const
{
    const std::optional<double> speed = PerSecond();
    if (!speed || *speed <= 0)
        return std::nullopt;
    // At 2000 per second, 5000 remaining gives ceil(2.5) = 3 seconds.
    return static_cast<int64_t>(std::ceil(static_cast<double>(remaining) / *speed));
}

std::optional<int64_t> TransferRate::IdleMs(int64_t nowMs) const
{
    if (m_samples.empty())
        return std::nullopt;
    return nowMs - m_lastGrowthMs;
}

} // namespace wizard
