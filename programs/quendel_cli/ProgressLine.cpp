/*
 * Draws progress for ProgressLine. Update turns done and total into a percent and, under the lock,
 * does one of two things: on a terminal it redraws one bar in place after a carriage return;
 * otherwise it prints a new line only when the text or the tenth changes. Finish ends an open
 * bar's line and resets the remembered text, tenth and percent, so the next Update draws afresh.
 * The destructor calls Finish, so a bar left open still gets its newline.
 */
#include "quendel_cli/ProgressLine.h"

#include <algorithm>

namespace quendelcli {
namespace {

constexpr int kBarWidth = 24;
constexpr size_t kTextWidth = 28;

// Gives -1 for a total of 0, meaning no figure. Done beyond total counts as total, so 150 of 100
// gives 100, and 37 of 100 gives 37.
int PercentOf(uint64_t done, uint64_t total)
{
    if (total == 0)
        return -1;
    return static_cast<int>(std::min<uint64_t>(done, total) * 100 / total);
}

} // namespace

ProgressLine::ProgressLine(std::FILE* stream, bool terminal) : m_stream(stream), m_terminal(terminal) {}

ProgressLine::~ProgressLine()
{
    Finish();
}

std::string ProgressLine::BarText(const std::string& text, int percent)
{
    const int shown = std::clamp(percent, 0, 100);
    // For example, 50 percent fills 50 * 24 / 100 = 12 cells and leaves 12 blank, and 3 percent
    // fills none.
    const int filled = shown * kBarWidth / 100;
    std::string bar = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, ' ') + "] ";
    char figure[8];
    std::snprintf(figure, sizeof figure, "%3d%% ", shown);
    std::string label = text.size() > kTextWidth ? text.substr(0, kTextWidth - 3) + "..." : text;
    return bar + figure + label;
}

void ProgressLine::Update(const std::string& text, uint64_t done, uint64_t total)
{
    const int percent = PercentOf(done, total);
    std::lock_guard lock(m_lock);
    if (m_terminal) {
        // Once a bar is up, an update that changes neither the figure nor the text draws nothing.
        if (m_open && percent == m_lastPercent && text == m_lastText)
            return;
        // A missing figure (-1) is drawn as an empty bar at 0%.
        const std::string bar = BarText(text, std::max(percent, 0));
        // Pads over what a longer previous bar left on the line.
        std::fprintf(m_stream, "\r%-60s", bar.c_str());
        std::fflush(m_stream);
        m_open = true;
    } else {
        // Plain lines come at most once per tenth: 37% and 39% both give 3, so the second is
        // skipped unless the text changed. A missing figure counts as tenth -1.
        const int tenth = percent < 0 ? -1 : percent / 10;
        if (text == m_lastText && tenth == m_lastTenth)
            return;
        if (percent < 0)
            std::fprintf(m_stream, "%s\n", text.c_str());
        else
            std::fprintf(m_stream, "%s: %d%%\n", text.c_str(), percent);
        std::fflush(m_stream);
        m_lastTenth = tenth;
    }
    m_lastText = text;
    m_lastPercent = percent;
}

void ProgressLine::Finish()
{
    std::lock_guard lock(m_lock);
    if (m_open) {
        std::fputc('\n', m_stream);
        std::fflush(m_stream);
    }
    m_open = false;
    m_lastText.clear();
    m_lastTenth = -1;
    m_lastPercent = -1;
}

} // namespace quendelcli
