/*
 * Subscribes to a download manager's progress and finished notifiers and appends each report,
 * stamped with the tick it arrived, to a shared Record. The listeners capture the Record's
 * shared_ptr rather than this, so they stay valid after the log is destroyed. Each append notifies
 * the condition variable that WaitStatus and WaitFinishedCount sleep on. The other queries copy
 * the entries under the lock and then filter the copy.
 */
#include "support/http/HttpEventLog.h"

#include "libs/common/network/http/HttpEvent.h"
#include "libs/common/network/http/HttpProgressEvent.h"
#include "platform/Ticks.h"

#include <algorithm>

namespace testsupport {

using common::network::http::HttpEvent;
using common::network::http::HttpProgressEvent;

HttpEventLog::HttpEventLog(common::network::http::HttpDownloadManager& manager)
    : m_record(std::make_shared<Record>())
{
    // The lock is released before notify_all, so woken waiters can take it at once.
    auto add = [record = m_record](Entry entry) {
        {
            std::lock_guard lock(record->lock);
            record->entries.push_back(entry);
        }
        record->changed.notify_all();
    };
    common::eventloop::Connect(manager.progress, [add](HttpProgressEvent& progress) {
        // Progress stores the bytes received as value and a completion stores its status, so what
        // value means depends on kind.
        add({Entry::Progress, progress.taskId, progress.received, platform::TickCount()});
    });
    common::eventloop::Connect(manager.finished, [add](HttpEvent& finished) {
        add({Entry::Finished, finished.taskId, finished.status, platform::TickCount(), finished.extra});
    });
}

std::vector<HttpEventLog::Entry> HttpEventLog::Entries() const
{
    std::lock_guard lock(m_record->lock);
    return m_record->entries;
}

int HttpEventLog::Extra(uint64_t taskId) const
{
    // Only the first Finished entry counts; a task reported twice keeps the extra of its first
    // report.
    for (const Entry& entry : EntriesOf(taskId))
        if (entry.kind == Entry::Finished)
            return entry.extra;
    return -1;
}

std::vector<HttpEventLog::Entry> HttpEventLog::EntriesOf(uint64_t taskId) const
{
    std::vector<Entry> entries = Entries();
    // Filtering works on a copy, so the lock is not held while it runs.
    std::erase_if(entries, [taskId](const Entry& entry) { return entry.taskId != taskId; });
    return entries;
}

std::vector<int> HttpEventLog::Statuses(uint64_t taskId) const
{
    std::vector<int> statuses;
    for (const Entry& entry : EntriesOf(taskId))
        if (entry.kind == Entry::Finished)
            statuses.push_back(static_cast<int>(entry.value));
    return statuses;
}

std::vector<uint64_t> HttpEventLog::FinishOrder() const
{
    std::vector<uint64_t> order;
    for (const Entry& entry : Entries())
        if (entry.kind == Entry::Finished)
            order.push_back(entry.taskId);
    return order;
}

int HttpEventLog::WaitStatus(uint64_t taskId, std::chrono::milliseconds patience) const
{
    std::unique_lock lock(m_record->lock);
    int status = -1;
    // The predicate is checked before any wait, so a task that has already finished answers at
    // once; status is set only when a report is found and so stays -1 on timeout.
    m_record->changed.wait_for(lock, patience, [&] {
        const auto found =
            std::find_if(m_record->entries.begin(), m_record->entries.end(), [&](const Entry& entry) {
                return entry.kind == Entry::Finished && entry.taskId == taskId;
            });
        if (found == m_record->entries.end())
            return false;
        status = static_cast<int>(found->value);
        return true;
    });
    return status;
}

bool HttpEventLog::WaitFinishedCount(size_t count, std::chrono::milliseconds patience) const
{
    std::unique_lock lock(m_record->lock);
    // Completions of all tasks are counted, repeats included, so two reports for one task meet a
    // count of two.
    return m_record->changed.wait_for(lock, patience, [&] {
        return static_cast<size_t>(
                   std::count_if(m_record->entries.begin(), m_record->entries.end(),
                                 [](const Entry& entry) { return entry.kind == Entry::Finished; }))
               >= count;
    });
}

std::ostream& operator<<(std::ostream& out, const HttpEventLog::Entry& entry)
{
    // Only kind, task and value are printed, the fields operator== compares, so gtest failure
    // messages show what was compared.
    return out << (entry.kind == HttpEventLog::Entry::Progress ? "progress(" : "finished(") << entry.taskId
               << ", " << entry.value << ")";
}

} // namespace testsupport
