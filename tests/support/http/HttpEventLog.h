#pragma once

#include "libs/common/network/http/HttpDownloadManager.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

namespace testsupport {

// Records what a download manager reports, in delivery order, from whatever
// thread delivers it. The record outlives this object for as long as the
// manager's notifiers hold it, so a late event never meets a dead listener.
class HttpEventLog
{
public:
    struct Entry
    {
        enum Kind
        {
            Progress,
            Finished,
        };
        Kind kind;
        uint64_t taskId;
        int64_t value;     // bytes received, or the status
        uint32_t tick = 0; // when it was delivered (platform::TickCount); not compared
        int extra = 0;     // the completion's `extra`; not compared

        bool operator==(const Entry& other) const
        {
            return kind == other.kind && taskId == other.taskId && value == other.value;
        }
    };

    static constexpr auto kPatience = std::chrono::seconds(10);

    explicit HttpEventLog(common::network::http::HttpDownloadManager& manager);

    std::vector<Entry> Entries() const;
    // One task's entries.
    std::vector<Entry> EntriesOf(uint64_t taskId) const;
    // The statuses reported for one task (exactly one when all is well).
    std::vector<int> Statuses(uint64_t taskId) const;
    // The `extra` of a task's first completion, or -1.
    int Extra(uint64_t taskId) const;
    // The tasks in the order they finished.
    std::vector<uint64_t> FinishOrder() const;
    // Waits until `taskId` has finished; answers its first status, or -1.
    int WaitStatus(uint64_t taskId, std::chrono::milliseconds patience = kPatience) const;
    // Waits until `count` completion reports have arrived.
    bool WaitFinishedCount(size_t count, std::chrono::milliseconds patience = kPatience) const;

private:
    struct Record
    {
        mutable std::mutex lock;
        mutable std::condition_variable changed;
        std::vector<Entry> entries;
    };
    std::shared_ptr<Record> m_record;
};

std::ostream& operator<<(std::ostream& out, const HttpEventLog::Entry& entry);

} // namespace testsupport
