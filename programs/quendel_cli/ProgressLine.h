#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace quendelcli {

// Shows how far a piece of work has got: on a terminal one bar redrawn in
// place, otherwise a plain line whenever the step text changes or another
// tenth is done, so that logs stay short.
//
// Threads: Update from any thread (the engine reports from its threads);
// the lock guards every field.
class ProgressLine
{
public:
    // `terminal` decides the form; the program passes whether `stream` is one.
    ProgressLine(std::FILE* stream, bool terminal);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // `done` of `total` (any unit; total 0 shows no figure) for `text`.
    void Update(const std::string& text, uint64_t done, uint64_t total);
    // Ends a bar's line so that what follows starts on a fresh one.
    void Finish();

    // The bar's text for a terminal, 60 columns at most.
    static std::string BarText(const std::string& text, int percent);

private:
    std::mutex m_lock;
    std::FILE* m_stream;
    const bool m_terminal;
    bool m_open = false;    // a bar is drawn and its line not ended
    std::string m_lastText; // what the last plain line or bar said
    int m_lastTenth = -1;
    int m_lastPercent = -1;
};

} // namespace quendelcli
