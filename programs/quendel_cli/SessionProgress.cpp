/*
 * Turns an install session's listener calls into updates of a shared progress line. Each progress
 * report is mapped to a short text. When the report's kind is one it knows, that text is shown
 * with the report's done and total counts. Finishing a task closes the line, and state changes
 * show nothing.
 */
#include "quendel_cli/SessionProgress.h"

#include "quendel_cli/ProgressLine.h"
#include "updaterlib/EngineRecords.h"

namespace quendelcli {

std::string SessionProgress::TextOf(const updaterlib::ProgressEvent& progress)
{
    // Sync, install and remove reports append the report's text after a space; an empty text adds
    // nothing, so no trailing space appears.
    const std::string detail = progress.text.empty() ? std::string() : " " + progress.text;
    switch (progress.kind) {
    case updaterlib::kProgressSync:
        return "Synchronising:" + detail;
    case updaterlib::kProgressInstall:
        return "Installing" + detail;
    case updaterlib::kProgressRemove:
        return "Removing" + detail;
    case updaterlib::kProgressDownload:
        return "Downloading";
    case updaterlib::kProgressCheck:
        return "Checking";
    default:
        return {};
    }
}

void SessionProgress::OnStateChanged(updaterlib::UpdaterState, updaterlib::UpdaterState) {}

void SessionProgress::OnTaskDone(const wizard::SessionTaskResult&)
{
    m_line.Finish();
}

void SessionProgress::OnProgress(const updaterlib::ProgressEvent& progress)
{
    // Kinds not handled by TextOf give an empty text and leave the line as it was.
    const std::string text = TextOf(progress);
    if (!text.empty())
        m_line.Update(text, progress.done, progress.total);
}

} // namespace quendelcli
