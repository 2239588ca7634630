#pragma once

#include "libs/common/eventloop/ListenerBase.h"
#include "libs/common/eventloop/Notifier.h"
#include "libs/common/thread/JobRequest.h"
#include "melcoralib/favorites/FavRecord.h"
#include "melcoralib/favorites/ImportReport.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace common::setting {
class ISetting;
}

namespace common::thread {
class JobFinishedEvent;
class Thread;
} // namespace common::thread

namespace melcoralib::favorites {

class FavCat;
class FavImportProgressEvent;
class FavoritesImportJob;
class FavoritesIndex;
class ImportQueue;

// The collection of the favourites categories of one favourites folder F:
// every category file in F, the home category (F/home/home) and the work
// category (F/work/work). It assigns each category its index (its position
// in name order; 253 home, 254 work), creates and removes categories, and
// imports GPX and delimited-text files from F/Import into new categories on
// a job of the thread pool. One collection exists at a time; it is the
// process-wide instance while it lives.
//
// Threads: everything runs on the owner's thread, the thread given as
// `owner` (its loop delivers the import's events) or, for a collection that
// never imports, the thread that made it. CloseAllOfInstance may be called
// from any thread. The collection must be destroyed on the owner's thread.
class Favorites : public common::eventloop::ListenerBase
{
public:
    static constexpr const char* kFolderName = "Favorites";
    static constexpr const char* kDefaultCategory = "My POI";
    // Naming a category so switches the navigator's debug mode on.
    static constexpr const char* kDebugCategory = "ZEP TRACE GO";
    static constexpr int kHomeIndex = 253;
    static constexpr int kWorkIndex = 254;

    // The favourites folder inside a base folder (the settings store's
    // directory): "Favorites". Windows matches names without regard to
    // letter case, and the installer names this folder both "Favorites" and
    // "favorites"; an existing folder spelt either way is the one.
    static std::string FolderIn(const std::string& baseDirectory);

    // Creates `folder` with its parents. `owner` is the thread whose loop
    // runs this collection; without one there are no imports.
    Favorites(common::setting::ISetting* settings, std::string folder,
              common::thread::Thread* owner = nullptr);
    // A running import is cancelled; its job is freed when its end arrives.
    ~Favorites() override;
    Favorites(const Favorites&) = delete;
    Favorites& operator=(const Favorites&) = delete;

    static Favorites* Instance();

    // Opens every category file of the folder (adding "My POI" when there is
    // none), the home and the work category; the number of ordinary categories.
    int Load();
    FavCat* FindCategory(const std::string& name);
    // The same search by index: the category's, 253, 254 or -1. Any thread.
    int FindCategoryIndex(const std::string& name) const;
    // The category of that name, created when missing; null for a name with
    // ":" or one whose file cannot be made.
    FavCat* Add(const std::string& name);
    bool Remove(int index);
    // Sorts the categories by priority and name (bytewise), renumbers them
    // and resolves their icons.
    void rebuildMap();
    // An ordinary category by index, or the home (253) or work (254) one.
    FavCat* CategoryAt(int index) const;
    bool GetMark(int index, int rowId, FavRecord& record);
    // Deletes a favourite; the home and the work category hold a single
    // point, so deleting theirs removes the category.
    bool DeleteMark(int index, int rowId);
    // `identText` is a hexadecimal icon identifier; 0 does nothing.
    bool SetCatIcon(const std::string& identText, FavCat& category);

    // Starts importing the files (names in F/Import, or absolute paths) into
    // new categories. False when no import can start.
    bool _StartImport(const std::vector<std::string>& files);
    void CancelImport();
    bool IsImporting() const { return m_job != nullptr; }
    // "Finished.", the current file's name, or "Importing...".
    std::string ImportStatusText() const;

    // Closes every category so that no category file stays open; the
    // collection is empty afterwards.
    void CloseAll();
    // Any thread: CloseAll of the process-wide collection, if there is one,
    // run on its owner's thread; waits up to `timeoutMs` for it. The updater
    // service calls this before preparing packages (see PreparationHook).
    static bool CloseAllOfInstance(int32_t timeoutMs = 5000);
    // What the updater service runs before every package preparation, so
    // that no category file on the target stays open while packages change.
    using PreparationHook = std::function<void()>;
    static PreparationHook CloseAllHook();

    const std::string& Folder() const { return m_folder; }
    const std::vector<std::unique_ptr<FavCat>>& Categories() const { return m_categories; }
    FavCat* Home() const { return m_home.get(); }
    FavCat* Work() const { return m_work.get(); }
    const std::map<std::string, FavCat*>& IconOwners() const { return m_iconOwner; }
    const std::shared_ptr<FavoritesIndex>& Index() const { return m_index; }

    // The favourite marks handed to the map, by mark id.
    void SelectMark(uint32_t markId) { m_selectedMarks.insert(markId); }
    const std::set<uint32_t>& SelectedMarks() const { return m_selectedMarks; }

    int64_t OverallTotal() const { return m_overallTotal; }
    int64_t OverallDone() const { return m_overallDone; }
    int64_t FileTotal() const { return m_fileTotal; }
    int64_t FileDone() const { return m_fileDone; }
    const std::string& CurrentFile() const { return m_currentFile; }
    // What each file of the last import stored and skipped, in their order.
    const std::vector<std::pair<std::string, ImportReport>>& ImportReports() const { return m_importReports; }

    // Emits an event (of the Event base class) on the owner's thread
    // whenever an import has ended and the category list may have changed.
    common::eventloop::Notifier& ChangedNotifier() { return m_changed; }

private:
    void OnFavImportProgressEvent(FavImportProgressEvent& event);
    void _OnJobFinished(common::thread::JobFinishedEvent& event);
    void _TakeImportedCategory(FavImportProgressEvent& event);
    void _EnterImages(FavCat& category);
    std::unique_ptr<FavCat> _OpenSpecial(const char* subfolder, int special, int index, const char* failure);
    bool _IsOwnerThread() const;
    void _PublishNames();

    std::string m_folder;
    std::map<std::string, int> m_nameIndex;
    std::vector<std::unique_ptr<FavCat>> m_categories;
    std::unique_ptr<FavCat> m_home;
    std::unique_ptr<FavCat> m_work;
    // The names and the icon catalogue (empty: the navigation engine's icon
    // containers are not part of this program), shared with other threads.
    std::shared_ptr<FavoritesIndex> m_index;
    std::map<std::string, FavCat*> m_iconOwner;
    common::setting::ISetting* m_settings;
    common::thread::Thread* m_owner;
    uint32_t m_creatorThread;
    std::unique_ptr<common::thread::JobNotifier> m_notify; // job ends
    common::eventloop::Notifier m_changed;
    std::shared_ptr<ImportQueue> m_queue;
    FavoritesImportJob* m_job = nullptr; // owned from the start until its end arrives
    int64_t m_overallTotal = 0;
    int64_t m_overallDone = 0;
    int64_t m_fileTotal = 0;
    int64_t m_fileDone = 0;
    std::string m_currentFile;
    std::vector<std::pair<std::string, ImportReport>> m_importReports;
    std::set<uint32_t> m_selectedMarks;
};

} // namespace melcoralib::favorites
