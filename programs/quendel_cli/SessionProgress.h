#pragma once

#include "installer/install/InstallSession.h"

namespace quendelcli {

class ProgressLine;

// Shows a session's progress reports on the progress line: synchronisation
// steps, downloads, checks, installs and removals.
//
// Threads: the session calls it on the service's and the install jobs'
// threads; the line is safe to write from any thread and never waits for
// anything but its own lock, so nothing is passed on to another thread.
class SessionProgress : public wizard::InstallSessionListener
{
public:
    explicit SessionProgress(ProgressLine& line) : m_line(line) {}

    void OnStateChanged(updaterlib::UpdaterState state, updaterlib::UpdaterState previous) override;
    void OnTaskDone(const wizard::SessionTaskResult& result) override;
    void OnProgress(const updaterlib::ProgressEvent& progress) override;

    // The line's text for a report.
    static std::string TextOf(const updaterlib::ProgressEvent& progress);

private:
    ProgressLine& m_line;
};

} // namespace quendelcli
