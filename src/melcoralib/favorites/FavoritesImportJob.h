#pragma once

#include "libs/common/eventloop/Notifier.h"
#include "libs/common/thread/IJob.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace common::eventloop {
class NotifiedBase;
}

namespace melcoralib::favorites {

class FavCat;
class FavImportProgressEvent;
class FavoritesIndex;

// The files waiting for an import, shared by the collection (which fills and
// empties it) and the running job (which reads the front and pops a file
// once it is done). Any thread; its lock guards `m_files`.
class ImportQueue
{
public:
    void Push(const std::string& path);
    std::optional<std::string> Front() const;
    void Pop();
    void Clear();
    bool Empty() const;

private:
    mutable std::mutex m_lock;
    std::deque<std::string> m_files;
};

// Imports the queued files, one a Step, each into a new category: the
// category is created in `tmpDir` under the file's name (made unique against
// the collection's names, trip, trip1, trip2 ...), filled, and handed to the
// collection in a FavImportProgressEvent of state 2, after the file's
// import report (state 3). Progress events of the
// category and of the job itself go to Notify(), whose listeners run on the
// dispatcher given at construction.
//
// Threads: construction, Notify() and connecting to it on the owner's
// thread; Run/Step on the pool thread; Cancel and IsCancelled from any
// thread. The lock guards `m_current` and `m_cancelled`, so that a
// cancellation reaches the category that is being filled, or stops the next
// one before it starts.
class FavoritesImportJob : public common::thread::IJob
{
public:
    static constexpr uint32_t kKind = 0x20000;

    FavoritesImportJob(common::eventloop::NotifiedBase* dispatcher, std::shared_ptr<ImportQueue> queue,
                       std::string tmpDir, std::shared_ptr<FavoritesIndex> names);
    ~FavoritesImportJob() override;
    FavoritesImportJob(const FavoritesImportJob&) = delete;
    FavoritesImportJob& operator=(const FavoritesImportJob&) = delete;

    // Imports the first queued file; false when the job is complete (queue
    // empty, cancelled, or a file failed, which stays queued).
    bool Run();
    bool Step() override { return Run(); }
    bool Cancel() override;
    bool IsCancelled() const override;
    uint32_t Kind() const override { return kKind; }

    common::eventloop::NotifierOf<FavImportProgressEvent>& Notify() { return m_notify; }

    // The number of favourites imported from `file`, or -1.
    int ImportFromFile(const std::string& file);

private:
    std::string _FreeName(const std::string& name) const;
    // Closes the temporary category and deletes its file.
    void _DiscardCategory();

    bool m_cancelled = false;
    FavCat* m_current = nullptr;
    mutable std::mutex m_lock;
    common::eventloop::NotifierOf<FavImportProgressEvent> m_notify;
    std::shared_ptr<ImportQueue> m_queue;
    std::unique_ptr<FavCat> m_category;
    std::string m_tmpDir;
    std::shared_ptr<FavoritesIndex> m_names;
    // Names handed over by this job: the collection may not have entered
    // them yet when the next file picks its name.
    std::set<std::string> m_handedOver;
};

} // namespace melcoralib::favorites
