/*
 * Imports favourite files on a pool thread. The collection fills the shared ImportQueue, which
 * locks on each call, and the job reads and pops it. Each Run imports the queue's front file into
 * a fresh category in the temp folder and posts events through m_notify to the owner's loop: a
 * report per file, then either the finished category or, for an empty one, nothing, its file
 * deleted. Cancel may come from another thread; m_lock guards m_cancelled and m_current, the
 * category whose import StopImport interrupts.
 */
#include "melcoralib/favorites/FavoritesImportJob.h"

#include "libs/common/debug/Log.h"
#include "libs/common/file/FileSystem.h"
#include "libs/common/file/Path.h"
#include "melcoralib/favorites/FavCat.h"
#include "melcoralib/favorites/FavImportProgressEvent.h"
#include "melcoralib/favorites/FavoritesIndex.h"
#include "melcoralib/favorites/SearchFolding.h"

#include <algorithm>

QND_DECLARE_LOG_CHANNEL(Favorites)

namespace melcoralib::favorites {

using common::debug::LogError;

void ImportQueue::Push(const std::string& path)
{
    std::lock_guard lock(m_lock);
    m_files.push_back(path);
}

std::optional<std::string> ImportQueue::Front() const
{
    std::lock_guard lock(m_lock);
    if (m_files.empty())
        return std::nullopt;
    return m_files.front();
}

void ImportQueue::Pop()
{
    std::lock_guard lock(m_lock);
    if (!m_files.empty())
        m_files.pop_front();
}

void ImportQueue::Clear()
{
    std::lock_guard lock(m_lock);
    m_files.clear();
}

bool ImportQueue::Empty() const
{
    std::lock_guard lock(m_lock);
    return m_files.empty();
}

FavoritesImportJob::FavoritesImportJob(common::eventloop::NotifiedBase* dispatcher,
                                       std::shared_ptr<ImportQueue> queue, std::string tmpDir,
                                       std::shared_ptr<FavoritesIndex> names)
    : m_notify(dispatcher), m_queue(std::move(queue)), m_tmpDir(std::move(tmpDir)), m_names(std::move(names))
{}

FavoritesImportJob::~FavoritesImportJob() = default;

bool FavoritesImportJob::Run()
{
    if (IsCancelled())
        return false;
    // The file is popped only after a successful import, so a failed file stays at the front.
    const std::optional<std::string> file = m_queue->Front();
    if (!file)
        return false;
    if (ImportFromFile(*file) < 0)
        return false;
    m_queue->Pop();
    // The empty-named event tells the collection that the file is over.
    m_notify.Post(
        std::make_unique<FavImportProgressEvent>(FavImportProgressEvent::kFileStarted, std::string(), 0, 0));
    return true;
}

bool FavoritesImportJob::Cancel()
{
    std::lock_guard lock(m_lock);
    // A running import is stopped at once; otherwise the flag stops the next step.
    if (m_current)
        m_current->StopImport();
    m_cancelled = true;
    return true;
}

bool FavoritesImportJob::IsCancelled() const
{
    std::lock_guard lock(m_lock);
    return m_cancelled;
}

std::string FavoritesImportJob::_FreeName(const std::string& name) const
{
    // A name is taken if this job already handed it over or the collection's index knows it,
    // ignoring letter case either way.
    auto taken = [this](const std::string& candidate) {
        const bool handedOver =
            std::any_of(m_handedOver.begin(), m_handedOver.end(),
                        [&](const std::string& name) { return SameNameIgnoringCase(name, candidate); });
        return handedOver
               || (m_names
                   && (m_names->FindIndex(candidate) >= 0 || m_names->IsTakenIgnoringCase(candidate)));
    };
    std::string candidate = name;
    // Each try appends to the base name: "Trips" taken tries "Trips1", then "Trips2", never
    // "Trips12".
    for (int number = 1; taken(candidate); ++number)
        candidate = name + std::to_string(number);
    return candidate;
}

void FavoritesImportJob::_DiscardCategory()
{
    m_category->Close();
    common::file::DeleteFile(m_category->Path());
    m_category.reset();
}

int FavoritesImportJob::ImportFromFile(const std::string& file)
{
    // "/x/Trips.gpx" gives the stem "Trips".
    const std::string name = _FreeName(common::file::SplitPath(file).stem);
    if (IsCancelled())
        return -1;
    if (!common::file::CreateDirectories(m_tmpDir)) {
        QND_LOG(Favorites, LogError, "Failed to create temp import directory. %s", m_tmpDir);
        return -1;
    }
    m_category = std::make_unique<FavCat>(&m_notify);
    m_category->SetPath(common::file::ComposePath(m_tmpDir, name, ""));
    if (!m_category->Create()) {
        m_category.reset();
        return -1;
    }
    bool started = false;
    {
        std::lock_guard lock(m_lock);
        // Checking the flag and setting m_current under one lock means Cancel either stops this
        // import or is seen here before it starts.
        if (!m_cancelled) {
            m_current = m_category.get();
            started = true;
        }
    }
    if (!started) {
        _DiscardCategory();
        return -1;
    }
    const int result = m_category->ImportFile(file);
    {
        std::lock_guard lock(m_lock);
        m_current = nullptr;
    }
    // A file that could not be read (or broke off) has no report; its failure ends the job.
    if (!IsCancelled() && result >= 0)
        m_notify.Post(std::make_unique<FavImportProgressEvent>(file, m_category->LastImportReport()));
    if (result > 0) {
        // Both the free name and the category's own name are recorded, so later files of this job
        // avoid either.
        m_handedOver.insert(name);
        m_handedOver.insert(m_category->Name());
        m_notify.Post(std::make_unique<FavImportProgressEvent>(std::move(m_category)));
    } else if (result == 0) {
        // An import that stored nothing leaves no category: its temp file is deleted.
        _DiscardCategory();
    }
    return result;
}

} // namespace melcoralib::favorites
