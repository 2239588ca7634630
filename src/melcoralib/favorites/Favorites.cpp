/*
 * Keeps the favourites categories of one folder. Load opens every category file plus home and
 * work, and rebuildMap sorts and renumbers them, then publishes their names to the shared
 * FavoritesIndex that other threads search. Add and Remove change the list and rebuild it.
 * _StartImport fills a shared ImportQueue and runs a FavoritesImportJob on the thread pool. Its
 * progress events arrive in OnFavImportProgressEvent, each finished category is copied from the
 * temp folder into the collection, and the job's end, delivered via m_notify to _OnJobFinished,
 * frees the job, rebuilds and emits m_changed. A process-wide pointer under g_instanceLock lets
 * CloseAllOfInstance reach the collection from any thread.
 */
#include "melcoralib/favorites/Favorites.h"

#include "libs/common/debug/Log.h"
#include "libs/common/eventloop/AsyncCall.h"
#include "libs/common/file/File.h"
#include "libs/common/file/FileSystem.h"
#include "libs/common/file/Path.h"
#include "libs/common/setting/ISetting.h"
#include "libs/common/thread/JobFinishedEvent.h"
#include "libs/common/thread/Thread.h"
#include "libs/common/thread/ThreadManager.h"
#include "melcoralib/favorites/FavCat.h"
#include "melcoralib/favorites/FavImportProgressEvent.h"
#include "melcoralib/favorites/FavoritesImportJob.h"
#include "melcoralib/favorites/FavoritesIndex.h"
#include "melcoralib/favorites/IconIdent.h"
#include "melcoralib/favorites/SearchFolding.h"
#include "platform/Ticks.h"
#include "platform/WaitHandle.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

QND_DEFINE_LOG_CHANNEL(Favorites)

namespace melcoralib::favorites {

using common::debug::LogError;
using common::debug::LogWarning;
using common::eventloop::Event;
using common::eventloop::Notifier;
using common::file::ComposePath;

namespace {

// Guards g_instance only; the collection's own members are used on its owner's thread without it.
std::mutex g_instanceLock;
Favorites* g_instance = nullptr; // guarded by g_instanceLock

constexpr const char* kImportFolder = "Import";
constexpr const char* kTempFolder = "TMP";
constexpr const char* kSystemSection = "SYSTEM";
constexpr const char* kDebugModeKey = "DebugMode";

// Without the navigation engine's icon containers, the default icons are
// known by their identifiers alone.
IconRecord DefaultIconRecord(FavoritesIndex& index, uint32_t ident)
{
    // A catalogued icon is returned whole; otherwise the record carries the ident alone, with
    // empty names and zero size.
    if (auto catalogued = index.FindIcon(ident))
        return *catalogued;
    // Only a non-empty catalogue makes a missing default an error; with an empty one the
    // ident-only record is expected.
    if (index.HasIcons())
        QND_LOG(Favorites, LogError, "No default icon with ident %08X were found for favorites.", ident);
    IconRecord record;
    record.ident = ident;
    return record;
}

} // namespace

std::string Favorites::FolderIn(const std::string& baseDirectory)
{
    // The first matching entry that is a directory wins; when none exists, the name is composed as
    // kFolderName spells it.
    common::file::DirectoryList entries(baseDirectory, kFolderName);
    while (entries.Next()) {
        if (entries.IsDirectory())
            return entries.FullPath();
    }
    return ComposePath(baseDirectory, kFolderName, "");
}

Favorites::Favorites(common::setting::ISetting* settings, std::string folder, common::thread::Thread* owner)
    : m_folder(std::move(folder)), m_index(std::make_shared<FavoritesIndex>()), m_settings(settings),
      m_owner(owner), m_creatorThread(platform::CurrentThreadId()),
      m_notify(std::make_unique<common::thread::JobNotifier>(owner)), m_queue(std::make_shared<ImportQueue>())
{
    {
        // Each new collection takes the global pointer; the destructor gives it up only if it
        // still points here.
        std::lock_guard lock(g_instanceLock);
        g_instance = this;
    }
    FavoritesIndex::SetCurrent(m_index);
    common::file::CreateDirectories(m_folder);
    // Job ends that reach m_notify on the owner's loop go to _OnJobFinished.
    Connect(*this, *m_notify, &Favorites::_OnJobFinished);
}

Favorites::~Favorites()
{
    if (m_job) {
        // The job's end is still on its way to m_notify: both are handed to a
        // callback that frees them once it has arrived.
        m_job->Cancel();
        FavoritesImportJob* job = m_job;
        m_job = nullptr;
        common::thread::JobNotifier* notify = m_notify.release();
        common::thread::Thread* owner = m_owner;
        // The collection's listeners are dropped first, so the job's end can no longer reach
        // _OnJobFinished of a destroyed object; the lambda's captures keep job and notifier alive.
        Disconnect();
        Connect(*notify, [job, notify, owner](common::thread::JobFinishedEvent& event) {
            // Other jobs' ends on the same notifier are ignored; only this job's end frees it.
            if (event.job != job)
                return;
            delete job;
            // A notifier must not go inside its own delivery; without a
            // loop to take the call it stays until the process ends.
            common::eventloop::PostAsyncCall(*owner, [notify] { delete notify; });
        });
    }
    {
        std::lock_guard lock(g_instanceLock);
        if (g_instance == this)
            g_instance = nullptr;
    }
    FavoritesIndex::ClearCurrent(m_index.get());
}

Favorites* Favorites::Instance()
{
    std::lock_guard lock(g_instanceLock);
    return g_instance;
}

bool Favorites::_IsOwnerThread() const
{
    const uint32_t current = platform::CurrentThreadId();
    // With an owner thread, that thread counts; without one, the thread that constructed the
    // collection does.
    return m_owner ? m_owner->ThreadId() == current : m_creatorThread == current;
}

void Favorites::_EnterImages(FavCat& category)
{
    // Records which category owns each image name; each image then enters the shared catalogue as
    // kind 4, the kind SetCatIcon treats as a category's own image.
    category.ListImageNames(m_iconOwner);
    for (const IconRecord& image : category.Images()) {
        IconRecord entry = image;
        entry.kind = 4;
        m_index->AddIcon(entry);
    }
}

std::unique_ptr<FavCat> Favorites::_OpenSpecial(const char* subfolder, int special, int index,
                                                const char* failure)
{
    // The special file lives at F/sub/sub, e.g. F/home/home. The subfolder is made even when the
    // file is missing, and a missing file gives null without a log entry.
    const std::string folder = ComposePath(m_folder, subfolder, "");
    common::file::CreateDirectory(folder);
    const std::string path = ComposePath(folder, subfolder, "");
    if (!common::file::FileExists(path))
        return nullptr;
    auto category = std::make_unique<FavCat>();
    category->SetSpecial(special);
    category->SetIndex(index);
    // Only a file that exists but fails to open logs `failure`.
    if (!category->Open(path)) {
        QND_LOG(Favorites, LogError, "%s", failure);
        return nullptr;
    }
    return category;
}

int Favorites::Load()
{
    m_categories.clear();
    m_iconOwner.clear();
    // The catalogue holds the categories' images only: they are entered anew.
    m_index->ClearIcons();
    common::file::DirectoryList entries(m_folder, "*");
    while (entries.Next()) {
        if (entries.IsDirectory())
            continue;
        auto category = std::make_unique<FavCat>();
        // Files FavCat cannot open are skipped silently; directories such as home, work and Import
        // are never categories.
        if (!category->Open(entries.FullPath()))
            continue;
        _EnterImages(*category);
        m_categories.push_back(std::move(category));
    }
    if (m_categories.empty())
        Add(kDefaultCategory);

    common::file::CreateDirectory(ComposePath(m_folder, kImportFolder, ""));
    // Reset first, so the old category is destroyed before the new one opens the same file; a
    // plain assignment would destroy it only after _OpenSpecial.
    m_home.reset();
    m_home = _OpenSpecial("home", FavCat::kSpecialHome, kHomeIndex, "Home favorites failed to load.");
    m_work.reset();
    m_work = _OpenSpecial("work", FavCat::kSpecialWork, kWorkIndex, "Work favorites failed to load.");

    // Looked up after every category entered its images, so a default ident that a category image
    // carries is found in the catalogue.
    const IconRecord defaultIcon2 = DefaultIconRecord(*m_index, kSecondDefaultIcon);
    const IconRecord defaultIcon = DefaultIconRecord(*m_index, kDefaultCategoryIcon);
    m_index->SetDefaultIcons(defaultIcon, defaultIcon2);

    rebuildMap();
    // Home and work are not counted.
    return static_cast<int>(m_categories.size());
}

void Favorites::_PublishNames()
{
    std::optional<std::string> home;
    std::optional<std::string> work;
    // A missing special category is published as nullopt, so the index holds no home or work name.
    if (m_home)
        home = m_home->Name();
    if (m_work)
        work = m_work->Name();
    m_index->SetNames(m_nameIndex, home, work);
}

void Favorites::rebuildMap()
{
    m_nameIndex.clear();
    m_iconOwner.clear();
    std::stable_sort(m_categories.begin(), m_categories.end(),
                     [](const std::unique_ptr<FavCat>& a, const std::unique_ptr<FavCat>& b) {
                         // Priority decides first, then the names bytewise, so "Zoo" comes before
                         // "apple"; stable_sort keeps the order of ties.
                         if (a->Priority() != b->Priority())
                             return a->Priority() < b->Priority();
                         return a->Name() < b->Name();
                     });
    for (size_t i = 0; i < m_categories.size(); ++i) {
        FavCat& category = *m_categories[i];
        // If two categories share a name, the later index is the one kept.
        m_nameIndex[category.Name()] = static_cast<int>(i);
        category.SetIndex(static_cast<int>(i));
        category.ListImageNames(m_iconOwner);
        if (!category.CheckMissingIcon())
            QND_LOG(Favorites, LogWarning, "Favorites category %s had invalid icon.", category.Name());
    }
    // Home and work keep their fixed 253/254 indexes and stay out of m_nameIndex; FindCategory
    // checks them separately.
    for (FavCat* special : {m_home.get(), m_work.get()}) {
        if (!special)
            continue;
        special->CheckMissingIcon();
        special->ListImageNames(m_iconOwner);
    }
    _PublishNames();
}

FavCat* Favorites::FindCategory(const std::string& name)
{
    const auto it = m_nameIndex.find(name);
    // The stored index is range-checked before use.
    if (it != m_nameIndex.end() && it->second >= 0 && static_cast<size_t>(it->second) < m_categories.size())
        return m_categories[static_cast<size_t>(it->second)].get();
    if (m_home && m_home->Name() == name)
        return m_home.get();
    if (m_work && m_work->Name() == name)
        return m_work.get();
    return nullptr;
}

int Favorites::FindCategoryIndex(const std::string& name) const
{
    return m_index->FindIndex(name);
}

FavCat* Favorites::CategoryAt(int index) const
{
    if (index == kHomeIndex)
        return m_home.get();
    if (index == kWorkIndex)
        return m_work.get();
    if (index < 0 || static_cast<size_t>(index) >= m_categories.size())
        return nullptr;
    return m_categories[static_cast<size_t>(index)].get();
}

FavCat* Favorites::Add(const std::string& name)
{
    // A name containing ':' is refused outright.
    if (name.find(':') != std::string::npos)
        return nullptr;
    // Debug mode is switched on even when the category already exists.
    if (name == kDebugCategory && m_settings)
        m_settings->SetInt(kSystemSection, kDebugModeKey, 1);
    if (FavCat* existing = FindCategory(name))
        return existing;
    // On a card that ignores letter case "TRIPS" is the file of "Trips": it is that category.
    for (const auto& category : m_categories)
        if (SameNameIgnoringCase(category->Name(), name))
            return category.get();

    const std::string path = ComposePath(m_folder, name, "");
    // A file of that name that FavCat did not open as a category is left untouched.
    if (common::file::FileExists(path)) {
        // Some other file: making a category there would destroy it.
        QND_LOG(Favorites, LogError, "New category add failed. %s", name);
        return nullptr;
    }
    {
        // A name the file system will not take is no category name.
        common::file::File probe(path);
        // An empty file is written and deleted only to test the name: Open for writing fails for a
        // name the file system refuses.
        if (!probe.Open(common::file::File::kWrite))
            return nullptr;
        probe.Close();
        common::file::DeleteFile(path);
    }
    auto category = std::make_unique<FavCat>();
    category->SetPath(path);
    if (!category->Create()) {
        QND_LOG(Favorites, LogError, "New category add failed. %s", name);
        return nullptr;
    }
    // Kept as a pointer, because rebuildMap re-sorts and the position changes.
    FavCat* added = category.get();
    m_categories.push_back(std::move(category));
    rebuildMap();
    return added;
}

bool Favorites::Remove(int index)
{
    if (!CategoryAt(index))
        return false;
    for (auto it = m_selectedMarks.begin(); it != m_selectedMarks.end();) {
        // The index sits in the top byte of a mark id: removing index 2 drops 0x02000007 but keeps
        // 0x03000007.
        if (static_cast<int>(*it >> 24) == index)
            it = m_selectedMarks.erase(it);
        else
            ++it;
    }
    std::unique_ptr<FavCat> removed;
    if (index == kHomeIndex) {
        removed = std::move(m_home);
    } else if (index == kWorkIndex) {
        removed = std::move(m_work);
    } else {
        removed = std::move(m_categories[static_cast<size_t>(index)]);
        m_categories.erase(m_categories.begin() + index);
    }
    // Closed before its file is deleted.
    removed->Close();
    common::file::DeleteFile(removed->Path());
    // Removing the debug category switches debug mode off again.
    if (removed->Name() == kDebugCategory && m_settings)
        m_settings->SetInt(kSystemSection, kDebugModeKey, 0);
    removed.reset();
    rebuildMap();
    return true;
}

bool Favorites::GetMark(int index, int rowId, FavRecord& record)
{
    FavCat* category = CategoryAt(index);
    if (!category || !category->GetFavorite(rowId, record))
        return false;
    // Index 1 and row 5 give 0x01000005; only the low 24 bits of the row id survive.
    record.id = static_cast<int32_t>(MarkId(index, rowId));
    return true;
}

bool Favorites::DeleteMark(int index, int rowId)
{
    FavCat* category = CategoryAt(index);
    FavRecord record;
    // The favourite is read first to make sure it exists before its selection is dropped.
    if (!category || !category->GetFavorite(rowId, record))
        return false;
    m_selectedMarks.erase(MarkId(index, rowId));
    const bool deleted = category->DeleteFavorite(rowId);
    if (index == kHomeIndex || index == kWorkIndex)
        return Remove(index) && deleted;
    return deleted;
}

bool Favorites::SetCatIcon(const std::string& identText, FavCat& category)
{
    // Read as hexadecimal, so "1A2B" gives 0x1A2B. Text with no leading hex digits gives 0 and
    // returns before the category is touched.
    const uint32_t ident = static_cast<uint32_t>(std::strtoul(identText.c_str(), nullptr, 16));
    if (ident == 0)
        return false;
    // The ident is set even when no icon is catalogued for it.
    const bool set = category.SetIconIdent(ident);
    const std::optional<IconRecord> catalogued = m_index->FindIcon(ident);
    if (!catalogued) {
        if (!IsDefaultIcon(ident))
            QND_LOG(Favorites, LogError, "Could not found icon with name %s, ident %08X", identText, ident);
        return set;
    }
    const auto owner = m_iconOwner.find(catalogued->name);
    // An image owned by another category is copied into this one. If the copy fails the result is
    // false, although the ident is already set.
    if (catalogued->kind == 4 && owner != m_iconOwner.end() && owner->second != &category) {
        const std::vector<uint8_t> blob = owner->second->LoadIconBlob(catalogued->name);
        if (category.AddIcon(catalogued->name, blob.data(), blob.size()).empty())
            return false;
    }
    return set;
}

bool Favorites::_StartImport(const std::vector<std::string>& files)
{
    common::thread::ThreadManager* pool = common::thread::ThreadManager::Instance();
    // One import at a time, and it needs both the pool and an owner loop to receive the events.
    if (m_job || !pool || !m_owner) {
        QND_LOG(Favorites, LogError, "Failed to start import.");
        return false;
    }
    // Counters and reports start afresh, so they describe this import only.
    m_queue->Clear();
    m_overallDone = 0;
    m_overallTotal = 0;
    m_fileDone = 0;
    m_fileTotal = 0;
    m_currentFile.clear();
    m_importReports.clear();

    const std::string importFolder = ComposePath(m_folder, kImportFolder, "");
    for (const std::string& file : files) {
        const std::string path = ComposePath(importFolder, file, "");
        common::file::File input(path);
        // Unreadable files are left out of both the queue and the total.
        if (!input.Open(common::file::File::kRead))
            continue;
        // The sum of all queued files' sizes is the base of the overall percentage.
        m_overallTotal += input.Size();
        input.Close();
        m_queue->Push(path);
    }

    // The job shares the queue and the index with the collection and works in Import/TMP.
    auto job = std::make_unique<FavoritesImportJob>(m_owner, m_queue,
                                                    ComposePath(importFolder, kTempFolder, ""), m_index);
    Connect(*this, job->Notify(), &Favorites::OnFavImportProgressEvent);
    m_job = job.release();
    // On a refused run the job is deleted here, because no end will arrive to free it.
    if (!pool->RunJob(m_job, m_notify.get())) {
        delete m_job;
        m_job = nullptr;
        QND_LOG(Favorites, LogError, "Failed to start import.");
        return false;
    }
    return true;
}

void Favorites::CancelImport()
{
    // The job stays in m_job until its end arrives in _OnJobFinished.
    if (m_job)
        m_job->Cancel();
}

void Favorites::OnFavImportProgressEvent(FavImportProgressEvent& event)
{
    switch (event.state) {
    case FavImportProgressEvent::kProgress:
        m_fileTotal = event.total;
        // delta is the bytes since the last progress event: deltas 100 and 250 make 350 done.
        m_fileDone += event.delta;
        m_overallDone += event.delta;
        break;
    case FavImportProgressEvent::kFileStarted:
        // Between files the name is empty, which makes ImportStatusText show "Importing...", and
        // the per-file count restarts.
        m_currentFile = event.name;
        m_fileDone = 0;
        break;
    case FavImportProgressEvent::kCategoryDone:
        _TakeImportedCategory(event);
        break;
    case FavImportProgressEvent::kFileReport:
        m_importReports.emplace_back(event.name, event.report);
        break;
    default:
        break;
    }
}

void Favorites::_TakeImportedCategory(FavImportProgressEvent& event)
{
    std::unique_ptr<FavCat> imported = std::move(event.category);
    if (!imported)
        return;
    const std::string name = imported->Name();
    const std::string tempPath = imported->Path();
    // A category of the same name is replaced: Remove deletes its file first.
    if (FavCat* existing = FindCategory(name))
        Remove(existing->Index());
    // Closed and destroyed before the copy, so its temp file is released and can be copied and
    // deleted.
    imported->Close();
    imported.reset();

    const std::string destination = ComposePath(m_folder, name, "");
    if (common::file::CopyFile(destination, tempPath)) {
        if (!common::file::DeleteFile(tempPath))
            QND_LOG(Favorites, LogError, "Failed to delete temp category. %s", tempPath);
    } else {
        QND_LOG(Favorites, LogError, "Failed to copy category from temp dir. %s %s", destination, tempPath);
    }
    auto category = std::make_unique<FavCat>(nullptr);
    if (!category->Open(destination))
        return;
    _EnterImages(*category);
    // Entered at once, so that the name is taken before the import ends.
    m_nameIndex[name] = static_cast<int>(m_categories.size());
    category->SetIndex(static_cast<int>(m_categories.size()));
    m_categories.push_back(std::move(category));
    _PublishNames();
}

void Favorites::_OnJobFinished(common::thread::JobFinishedEvent& event)
{
    if (!m_job || event.job != m_job)
        return;
    const bool cancelled = m_job->IsCancelled();
    delete m_job;
    m_job = nullptr;
    // Nothing queued survives for a later import.
    m_queue->Clear();
    // Done or stopped, the import is over: a delimited file that ends at a
    // short line, or a failed file, leaves bytes that were never read.
    if (cancelled) {
        m_overallTotal = 0;
        m_fileTotal = 0;
        m_currentFile.clear();
    }
    // A cancelled import ends with 0 of 0, shown as "Finished."; a finished one that read 1000 of
    // 1200 bytes ends at 1200 of 1200.
    m_overallDone = m_overallTotal;
    m_fileDone = m_fileTotal;
    rebuildMap();
    // Emitted after rebuildMap, so listeners see the sorted, renumbered list.
    m_changed.Emit(std::make_unique<Event>());
}

std::string Favorites::ImportStatusText() const
{
    // 600 of 1200 bytes gives 50 and shows the file name, while 1200 of 1200 gives 100 and
    // "Finished."; a zero total returns before any division.
    if (m_overallTotal == 0 || m_overallDone * 100 / m_overallTotal >= 100)
        return "Finished.";
    if (!m_currentFile.empty())
        return common::file::PathFileName(m_currentFile);
    return "Importing...";
}

void Favorites::CloseAll()
{
    for (auto& category : m_categories)
        category->Close();
    m_categories.clear();
    m_home.reset();
    m_work.reset();
    m_nameIndex.clear();
    m_iconOwner.clear();
    // Empty names are published, so the shared index no longer finds the closed categories.
    _PublishNames();
}

bool Favorites::CloseAllOfInstance(int32_t timeoutMs)
{
    bool onOwnerThread = false;
    common::thread::Thread* owner = nullptr;
    {
        std::lock_guard lock(g_instanceLock);
        if (!g_instance)
            return true;
        // Both are read under the lock, because another thread may be destroying the collection.
        onOwnerThread = g_instance->_IsOwnerThread();
        owner = g_instance->m_owner;
    }
    // On the owner's thread the collection cannot go away meanwhile: it is
    // destroyed on that thread.
    if (onOwnerThread) {
        if (Favorites* collection = Instance())
            collection->CloseAll();
        return true;
    }
    if (!owner) {
        QND_LOG(Favorites, LogWarning, "Favorites are open on another thread; category files stay open.");
        return false;
    }
    auto done = std::make_shared<platform::WaitHandle>(true);
    // Looked up again there: the collection may be gone by then.
    const bool posted = common::eventloop::PostAsyncCall(*owner, [done] {
        Favorites* current = Instance();
        if (current && current->_IsOwnerThread())
            current->CloseAll();
        done->Set();
    });
    // False when the post fails or the call does not finish within timeoutMs. A late call still
    // sets the handle, which the shared pointer keeps alive.
    return posted && done->Wait(timeoutMs);
}

Favorites::PreparationHook Favorites::CloseAllHook()
{
    // Uses the default timeout and discards the result.
    return [] { CloseAllOfInstance(); };
}

} // namespace melcoralib::favorites
