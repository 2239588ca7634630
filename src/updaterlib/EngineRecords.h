#pragma once

// The records that travel along the engine's chain of owners: updater
// service → transaction → package task → file task.

#include "libs/common/eventloop/Event.h"
#include "updaterlib/EngineValues.h"

#include <cstdint>
#include <memory>
#include <string>

namespace updaterlib {

inline constexpr int32_t kCodeCancelled = 1028;
inline constexpr int32_t kCodeChecksum = 1027;
inline constexpr int32_t kCodeInstallJob = 1029;
inline constexpr int32_t kCodeRemovalJob = 1030;

// What failed. The empty record (category Cancelled, failed 0) means success.
struct TaskError
{
    ErrorCategory category = ErrorCategory::Cancelled;
    int32_t failed = 0; // 1 in every error record
    int32_t code = 0;
    int32_t extra = 0; // always 0 in records the engine makes

    static TaskError Make(ErrorCategory errorCategory, int32_t errorCode)
    {
        return {errorCategory, 1, errorCode, 0};
    }
    bool IsError() const { return failed != 0; }
    bool operator==(const TaskError&) const = default;
};

// The step a package task is in; the names appear in log messages.
enum class TaskStep : int32_t
{
    Undefined = 0,
    Download = 1,
    Check = 2,
    Install = 3,
    Uninstall = 4,
};

// "UNDEFINED", "DOWNLOAD", "CHECK", "INSTALL", "UNINSTALL".
inline const char* TaskStepName(TaskStep step)
{
    switch (step) {
    case TaskStep::Download:
        return "DOWNLOAD";
    case TaskStep::Check:
        return "CHECK";
    case TaskStep::Install:
        return "INSTALL";
    case TaskStep::Uninstall:
        return "UNINSTALL";
    default:
        return "UNDEFINED";
    }
}

// How a step ended, reported by a task to its owner.
enum ReportResult : int32_t
{
    kReportDone = 0,
    kReportRetry = 1,  // failed, may be retried
    kReportFailed = 2, // failed, no retry
};

enum ProgressKind : uint32_t
{
    kProgressSync = 0,      // synchronisation step: text, done of 100
    kProgressInstall = 1,   // installation: done of total, text = file being installed, item = that file
    kProgressRemove = 2,    // removal, as installation
    kProgressDownload = 3,  // download progress of a transaction
    kProgressCheck = 4,     // check progress of a transaction
    kProgressPrepare = 5,   // a preparation was requested; all zero
    kProgressCancel = 6,    // a cancellation was requested; all zero
    kProgressRetryWait = 7, // a failed download waits: total = the wait in ms, text = the file
};

// Kinds 0, 3, 4 and 7 are dropped while a cancellation is requested.
inline bool IsSuppressible(uint32_t kind)
{
    return kind == kProgressSync || kind == kProgressDownload || kind == kProgressCheck
           || kind == kProgressRetryWait;
}

class ProgressEvent : public common::eventloop::Event
{
public:
    ProgressEvent() = default;
    ProgressEvent(uint32_t eventKind, uint64_t eventDone, uint64_t eventTotal, std::string eventText = {})
        : kind(eventKind), done(eventDone), total(eventTotal), text(std::move(eventText))
    {}
    // Events are posted once; progress is re-published as a fresh copy.
    std::unique_ptr<ProgressEvent> Copy() const
    {
        auto copy = std::make_unique<ProgressEvent>(kind, done, total, text);
        copy->itemDone = itemDone;
        copy->itemTotal = itemTotal;
        copy->bytesDone = bytesDone;
        copy->bytesTotal = bytesTotal;
        copy->fileDone = fileDone;
        copy->fileTotal = fileTotal;
        return copy;
    }

    uint32_t kind = kProgressSync;
    uint64_t done = 0;
    uint64_t itemDone = 0;
    uint64_t total = 0;
    uint64_t itemTotal = 0;
    std::string text;
    // Kinds 3 and 4: the bytes of the run's packages that are downloaded (a
    // checked package is downloaded whole) of all their sizes, which a
    // window shows as bytes and as their percentage; done and total above
    // count the check as a second half of the work.
    uint64_t bytesDone = 0;
    uint64_t bytesTotal = 0;
    // Kinds 1, 3 and 4: the file at work, its bytes downloaded, checked or
    // installed of its size (0 when the catalogue gives none).
    uint64_t fileDone = 0;
    uint64_t fileTotal = 0;
};

// Carried by the service's command notifier to the current transaction.
class PrepareCommandEvent : public common::eventloop::Event
{
public:
    static constexpr int32_t kAbort = 0;
    explicit PrepareCommandEvent(int32_t value) : command(value) {}
    int32_t command;
};

} // namespace updaterlib
