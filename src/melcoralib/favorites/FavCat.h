#pragma once

#include "libs/data/sqlite/Connection.h"
#include "melcoralib/favorites/FavRecord.h"
#include "melcoralib/favorites/IconIdent.h"
#include "melcoralib/favorites/ImportReport.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace common::eventloop {
template <class E> class NotifierOf;
}

namespace data::sqlite {
class Command;
}

namespace melcoralib::favorites {

class FavImportProgressEvent;

// One favourites category: a named group of favourite points kept in an
// SQLite file of its own (tables fav, opt and images, schema version 4 in
// PRAGMA user_version). It creates and upgrades the file, reads the options
// into memory, adds, changes, counts and searches the points, keeps the
// category's icons, renames the category together with its file and imports
// GPX and delimited-text files.
//
// Threads: a category is used by one thread at a time, its owner's, or the
// import job's while it fills a new category; StopImport and
// IsImportRunning may be called from any thread. Import progress events are
// posted to `notify` and reach its listeners on the notifier's dispatcher.
class FavCat
{
public:
    static constexpr int kSchemaVersion = 4;
    static constexpr uint32_t kImportVoice = 0x7858804A;
    // What a stored voice of 0 reads back as.
    static constexpr uint32_t kDefaultVoice = 0xABD37768;
    static constexpr int kDefaultRange = 500;
    static constexpr int kHomeIndex = 253;
    static constexpr int kWorkIndex = 254;
    static constexpr int kSpecialNone = 0;
    static constexpr int kSpecialHome = 1;
    static constexpr int kSpecialWork = 2;

    FavCat();
    // The import constructor: progress goes to `notify` (may be null) and
    // the voice of a new file is the import voice.
    explicit FavCat(common::eventloop::NotifierOf<FavImportProgressEvent>* notify);
    ~FavCat();
    FavCat(const FavCat&) = delete;
    FavCat& operator=(const FavCat&) = delete;

    // Opens an existing category file; false when it is no category (or no
    // database at all, which leaves no error in the log).
    bool Open(const std::string& path);
    // (Re)initialises the file at Path() with an empty category, named after
    // the file. Whatever the file held is lost.
    bool Create();
    bool Close();
    bool IsOpen() const { return m_db.IsOpen(); }

    // Favourites whose folded name contains the folded pattern; all of them
    // for an empty pattern; 0 on any failure.
    int GetCount(const std::string& pattern);
    // With a `highlight`, its first occurrence in the name (folded on both
    // sides) is enclosed in two U+0001 characters.
    bool GetFavorite(int id, FavRecord& record, const std::string& highlight = std::string());
    bool GetFirstFavorite(FavRecord& record);
    // Refused when x is negative; only the low 30 bits of y are stored.
    bool AddFavorite(const FavRecord& record);
    // AddFavorite, then the new row id into the record.
    bool AddFavoriteWithId(FavRecord& record);
    bool UpdateFavorite(int id, const FavRecord& record);
    bool DeleteFavorite(int id);
    // Favourites inside `box` (at most `limit`, those whose name contains
    // the pattern ordered by name); appends to `list` and, when given, the
    // mark ids to `seenIds`. Returns the number of rows.
    int FindInBox(const GridBox& box, int limit, const std::string& namePattern, std::vector<FoundMark>& list,
                  std::set<uint32_t>* seenIds = nullptr);
    // FindInBox, then the list ordered by distance from `reference`, nearest
    // first; equal distances keep their order.
    int FindNearest(const GridPoint& reference, const GridBox& box, int limit, const std::string& namePattern,
                    std::vector<FoundMark>& list);

    // Renames the category and moves its file to the folded new name in the
    // same folder (no extension). A name that differs only in letter case
    // changes nothing.
    bool SetName(const std::string& newName);
    bool SetIconIdent(uint32_t ident);
    // Resolves the icon from the category's images or the collection's
    // catalogue; an unknown icon is reset to the default one (false).
    bool CheckMissingIcon();
    bool SetVisible(bool visible);
    bool SetAudible(bool audible);
    bool SetVoice(int voice);

    bool LoadImages();
    // Enters every image name with this category; returns how many the map gained.
    int ListImageNames(std::map<std::string, FavCat*>& owners);
    bool FindImageIdByName(const std::string& name, int& id);
    // Whether the images table holds a row with this id.
    bool HasImage(int id);
    std::optional<Image> LoadImageByName(const std::string& name);
    // The stored bytes of an icon; empty when there is none.
    std::vector<uint8_t> LoadIconBlob(const std::string& name);
    // Stores (or replaces) an icon blob; the stored name, empty on failure.
    std::string AddIcon(const std::string& name, const void* blob, size_t size);
    // Stores a BMP, GIF, JPEG or PNG file as an icon named path + ".mlc".
    bool AddIconFromFile(const std::string& path);
    // Makes a picture beside an imported file (same name, .png, .bmp, .jpg or
    // .gif) the category icon, else the default icon.
    bool SetIconFromCompanionFile(const std::string& importPath);

    // Imports a GPX (by its extension) or delimited-text file in one
    // transaction; the number of favourites added, or -1. Records without a
    // position on earth or a name are skipped and the import goes on (see
    // ImportReport). A stopped import deletes the category file. The
    // category is closed afterwards.
    int ImportFile(const std::string& path);
    // What the last import stored and skipped; the readers fill it.
    const ImportReport& LastImportReport() const { return m_report; }
    ImportReport& Report() { return m_report; }
    // Any thread: stops a running import at its next check, or the next one to start.
    void StopImport();
    bool IsImportRunning() const { return m_importState.load(std::memory_order_acquire) == kImportRunning; }

    // For the readers of import files, on the importing thread.
    void PostProgress(std::unique_ptr<FavImportProgressEvent> event);
    // Reports `delta` more bytes of a file of `total` bytes in a progress
    // event. While the previous one has not reached its listeners yet, the
    // bytes wait for the next report instead (`flush` sends them at once),
    // so that a busy listener is not flooded with one event per chunk.
    void ReportProgress(int64_t total, int64_t delta, bool flush = false);
    bool BeginImportTransaction();

    const std::string& Path() const { return m_path; }
    void SetPath(const std::string& path) { m_path = path; }
    const std::string& Name() const { return m_name; }
    const std::string& IconName() const { return m_iconName; }
    const std::string& FileCode2() const { return m_fileCode2; }
    const std::string& FileCode3() const { return m_fileCode3; }
    uint32_t IconIdent() const { return m_iconIdent; }
    bool Visible() const { return m_visible; }
    bool Audible() const { return m_audible; }
    int Range() const { return m_range; }
    uint32_t Voice() const { return m_voice; }
    int Priority() const { return m_priority; }
    int Index() const { return m_index; }
    void SetIndex(int index) { m_index = index; }
    int Special() const { return m_special; }
    void SetSpecial(int special) { m_special = special; }
    int IconWidth() const { return m_iconWidth; }
    int IconHeight() const { return m_iconHeight; }
    const std::vector<IconRecord>& Images() const { return m_images; }
    common::eventloop::NotifierOf<FavImportProgressEvent>* Notify() const { return m_notify; }
    data::sqlite::Connection& Db() { return m_db; }

private:
    static constexpr int kImportIdle = 0;
    static constexpr int kImportRunning = 1;
    static constexpr int kImportStopped = 2;

    bool _Upgrade(int version);
    bool _HasOptions();
    bool _RestoreOptions();
    bool _InsertOptions();
    bool _ReadOptions();
    void _FinalizeStatements();
    data::sqlite::Command* _Cached(std::unique_ptr<data::sqlite::Command>& slot, const char* sql);
    bool _BindFavorite(data::sqlite::Command& command, const FavRecord& record);
    bool _SetOption(const char* sql, int value);
    void _TakeIcon(const IconRecord& icon);

    data::sqlite::Connection m_db;
    std::string m_path;
    std::string m_name;
    std::string m_iconName;
    std::string m_fileCode2;
    std::string m_fileCode3;
    uint32_t m_iconIdent = kDefaultCategoryIcon;
    bool m_visible = true;
    bool m_audible = false;
    int m_range = kDefaultRange;
    uint32_t m_voice = 0;
    int m_priority = 0;
    int m_index = -1;
    int m_iconWidth = 0;
    int m_iconHeight = 0;
    // Prepared on first use, finalized by Close.
    std::unique_ptr<data::sqlite::Command> m_favoriteById;
    std::unique_ptr<data::sqlite::Command> m_imageById;
    std::unique_ptr<data::sqlite::Command> m_box;
    std::unique_ptr<data::sqlite::Command> m_boxNamed;
    std::unique_ptr<data::sqlite::Command> m_insert; // imports add many rows
    common::eventloop::NotifierOf<FavImportProgressEvent>* m_notify = nullptr;
    // Idle, running or stopped: a stop that comes before the import starts
    // is not lost when the import sets itself running.
    std::atomic<int> m_importState{kImportIdle};
    std::shared_ptr<std::atomic<bool>> m_progressPending;
    int64_t m_unreportedBytes = 0;
    int m_special = kSpecialNone;
    std::vector<IconRecord> m_images;
    ImportReport m_report;
};

} // namespace melcoralib::favorites
