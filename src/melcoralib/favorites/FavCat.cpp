/*
 * Keeps one favourites category in its own SQLite file, opened with the safeguards for untrusted
 * files. Table opt holds one row of category options, images holds the category's icon blobs, and
 * fav holds the favourites in grid units with a folded name in sname for searches. Open or Create
 * must come first: Open checks the file, upgrades it, repairs missing options, then reads the
 * options and the image list into members that the setters keep in step with the file. Frequent
 * queries keep prepared statements in member slots, which are finalized before every close.
 * ImportFile runs a GPX or delimited import inside one transaction, posting progress through the
 * notifier and honouring StopImport through an atomic state.
 */
#include "melcoralib/favorites/FavCat.h"

#include "libs/common/debug/Log.h"
#include "libs/common/eventloop/Notifier.h"
#include "libs/common/file/File.h"
#include "libs/common/file/FileSystem.h"
#include "libs/common/file/Path.h"
#include "libs/data/sqlite/Command.h"
#include "melcoralib/favorites/DelimitedImport.h"
#include "melcoralib/favorites/FavImportGPX.h"
#include "melcoralib/favorites/FavImportProgressEvent.h"
#include "melcoralib/favorites/FavoritesIndex.h"
#include "melcoralib/favorites/GridUnits.h"
#include "melcoralib/favorites/IconImage.h"
#include "melcoralib/favorites/SearchFolding.h"
#include "platform/Paths.h"
#include "platform/Utf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

QND_DEFINE_LOG_CHANNEL(FavCat)

namespace melcoralib::favorites {

using common::debug::LogError;
using common::debug::LogWarning;
using data::sqlite::Command;

namespace {

// Every update of a single option targets the row with id 1, which _InsertOptions writes.
constexpr const char* kCreateOpt =
    "create table opt(id integer, icon_name varchar, icon_ident integer, icon blob, visible integer, "
    "audible integer, range integer, voice integer, catType integer, catName varchar, catPriority integer, "
    "version integer)";
constexpr const char* kCreateImages = "create table images(id integer primary key autoincrement, "
                                      "icon_name varchar, icon_ident integer, icon blob, icon_size integer)";
// lat and lon hold the record's y and x. sname holds FoldSearchName of name, and it is what the
// LIKE searches match against.
constexpr const char* kCreateFav =
    "create table fav(id integer primary key autoincrement, sname varchar, name varchar, comments varchar, "
    "lat integer, lon integer, address varchar, phone varchar, mail varchar, web varchar, type integer)";
// _ReadOptions reads these columns by position, from visible at 0 to icon_ident at 7. _HasOptions
// and _RestoreOptions prepare this statement as a probe, since SQLite refuses to prepare a
// statement that names a missing table or column.
constexpr const char* kSelectOptions =
    "select visible, audible, range, voice, catName, catPriority,icon_name, "
    "icon_ident from opt";
constexpr const char* kUpdateIconIdent = "update opt set icon_ident=? where id=1";
// Category files come from cards, devices and users; whatever triggers or
// views one carries never runs here (the category's statements use neither).
constexpr auto kCategoryTrust = data::sqlite::Connection::Trust::Untrusted;

// Icon names of old files and the identifiers that replace them.
const std::pair<const char*, uint32_t> kLegacyIcons[] = {
    {"ICON:FAV68", 0xC5F18C65},
    {"ICON:FAV69", 0x5CF8DDDF},
    {"ICON:FAV70", 0x2BFFED49},
};

// The length of one degree of latitude; it turns FindNearest's planar degrees into metres.
constexpr double kMetresPerDegree = 111320.0;
constexpr double kPi = 3.14159265358979323846;

// Identifiers are unsigned 32-bit values kept in SQLite's signed integers
// as the navigator writes them.
int32_t StoredIdent(uint32_t ident)
{
    // The cast keeps the bits: 0x80000000 is stored as -2147483648, and ReadIdent's cast back to
    // uint32_t restores 0x80000000.
    return static_cast<int32_t>(ident);
}

uint32_t ReadIdent(Command& command, int column)
{
    return static_cast<uint32_t>(command.GetInt64(column));
}

// The extension argument must be upper case, and only ASCII a to z in the path are raised. So
// "route.gpx" matches "GPX" and "route.gpx.bak" does not.
bool HasExtensionIgnoringCase(const std::string& path, const char* extension)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string ext = path.substr(dot + 1);
    if (ext.size() != std::strlen(extension))
        return false;
    for (size_t i = 0; i < ext.size(); ++i) {
        const char a = ext[i] >= 'a' && ext[i] <= 'z' ? static_cast<char>(ext[i] - 'a' + 'A') : ext[i];
        if (a != extension[i])
            return false;
    }
    return true;
}

// The text after the last "/", a trailing "/" ignored.
std::string LastPathPart(std::string path)
{
    // Trailing slashes are dropped first, so "a/b/" gives "b"; a path without "/" is returned
    // whole.
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameFile(const std::string& a, const std::string& b)
{
    std::error_code error;
    // The error_code overload never throws; a missing file or any error yields false.
    return std::filesystem::equivalent(platform::ToSystemPath(a), platform::ToSystemPath(b), error);
}

// Once the file is open, this succeeds even if reading stops early: bytes is trimmed to what was
// read, so a short read gives a shorter vector rather than a failure.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    common::file::File file(path);
    if (!file.Open(common::file::File::kRead))
        return false;
    const int64_t size = file.Size();
    if (size < 0) {
        file.Close();
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < bytes.size()) {
        size_t got = 0;
        if (!file.Read(bytes.data() + done, bytes.size() - done, &got) || got == 0)
            break;
        done += got;
    }
    file.Close();
    bytes.resize(done);
    return true;
}

} // namespace

FavCat::FavCat()
{
    // Without a current index, the icon name keeps its default value.
    if (const auto index = FavoritesIndex::Current())
        m_iconName = index->DefaultIconName();
}

FavCat::FavCat(common::eventloop::NotifierOf<FavImportProgressEvent>* notify) : FavCat()
{
    // Only this constructor sets a notifier; without one, PostProgress and ReportProgress do
    // nothing.
    m_voice = kImportVoice;
    m_notify = notify;
}

FavCat::~FavCat()
{
    Close();
}

data::sqlite::Command* FavCat::_Cached(std::unique_ptr<Command>& slot, const char* sql)
{
    // A statement stays in its slot between calls, so each caller must Reset it after use before
    // the next Bind.
    if (slot && slot->IsPrepared())
        return slot.get();
    auto command = std::make_unique<Command>(m_db);
    // On failure the slot keeps whatever it held, and nullptr is returned.
    if (!command->Create(sql))
        return nullptr;
    slot = std::move(command);
    return slot.get();
}

void FavCat::_FinalizeStatements()
{
    // This must run before m_db.Close. Statements still prepared on the handle can make the close
    // refuse, and a refused close keeps the handle open.
    for (auto* slot : {&m_favoriteById, &m_imageById, &m_box, &m_boxNamed, &m_insert})
        slot->reset();
}

bool FavCat::Close()
{
    _FinalizeStatements();
    return m_db.Close();
}

bool FavCat::Open(const std::string& path)
{
    // Closing first finalizes the cached statements of any file opened before.
    Close();
    m_path = path;
    m_fileCode2.clear();
    m_fileCode3.clear();
    // Logging is enabled only for a file whose first 15 bytes are the SQLite header text. A
    // missing file leaves the earlier setting, and Create turns logging back on.
    if (common::file::FileExists(path)) {
        // Stray files in a favourites folder are no databases at all; their
        // failures are expected and stay out of the log.
        common::file::File file(path);
        file.SetLogErrors(false);
        char header[15] = {};
        size_t got = 0;
        const bool read = file.Open(common::file::File::kRead) && file.Read(header, sizeof header, &got);
        file.Close();
        m_db.SetLogErrors(read && got == sizeof header && std::memcmp(header, "SQLite format 3", 15) == 0);
    }
    // create is false, so a path that does not exist fails here.
    if (!m_db.Open(path, false, kCategoryTrust))
        return false;

    bool isCategory = false;
    {
        // A file without a fav table is not a category, and it is closed again.
        Command fav(m_db);
        isCategory =
            fav.Create("SELECT name FROM sqlite_master WHERE type='table' AND name='fav'") && fav.GetRow();
    }
    if (!isCategory) {
        Close();
        return false;
    }
    {
        Command version(m_db);
        if (version.Create("PRAGMA user_version") && version.GetRow()) {
            const int stored = version.GetInt(0);
            // The statement is finalized before _Upgrade writes, so no read statement of this
            // block stays open during the upgrade transaction.
            version.Finalize();
            if (!_Upgrade(stored)) {
                Close();
                return false;
            }
        }
    }
    // A file whose options are missing or unreadable gets them back; its
    // favourites stay.
    if ((!_HasOptions() || !m_db.TableExists("main", "images")) && !_RestoreOptions()) {
        Close();
        return false;
    }
    Command setIdent(m_db);
    // setIdent is prepared before the options are read, so a file whose opt table has no
    // icon_ident column is rejected here.
    if (!setIdent.Create("update opt set icon_ident=?") || !_ReadOptions() || !LoadImages()) {
        Close();
        return false;
    }

    const std::string fileName = LastPathPart(path);
    // A name like "CZ_PRG_cafes" gives the codes "CZ" and "PRG"; any other shape leaves both
    // empty.
    if (fileName.size() > 6 && fileName[2] == '_' && fileName[6] == '_') {
        m_fileCode2 = fileName.substr(0, 2);
        m_fileCode3 = fileName.substr(3, 3);
    }
    if (m_iconIdent != 0)
        return true;
    // A zero ident is derived from the icon name and written to every opt row, so the next open
    // skips this step.
    m_iconIdent = IconIdentOf(m_iconName);
    return setIdent.BindInt(1, StoredIdent(m_iconIdent)) && setIdent.Execute();
}

bool FavCat::_ReadOptions()
{
    Command options(m_db);
    if (!options.Create(kSelectOptions) || !options.GetRow())
        return false;
    // Columns follow kSelectOptions, and column 6 (icon_name) is not read here. A stored voice of
    // zero becomes kDefaultVoice, and the lower-case names "home" and "work" are shown
    // capitalized.
    m_visible = options.GetInt(0) != 0;
    m_audible = options.GetInt(1) != 0;
    m_range = options.GetInt(2);
    m_voice = ReadIdent(options, 3);
    if (m_voice == 0)
        m_voice = kDefaultVoice;
    m_name = options.GetString(4);
    if (m_name == "home")
        m_name = "Home";
    else if (m_name == "work")
        m_name = "Work";
    m_priority = options.GetInt(5);
    m_iconIdent = ReadIdent(options, 7);
    options.Reset();
    return true;
}

bool FavCat::_HasOptions()
{
    Command options(m_db);
    // A missing table or column is what this asks about, not an error.
    const bool logging = m_db.LogErrors();
    m_db.SetLogErrors(false);
    // Logging is silenced only for this probe and put back afterwards. A true result needs both a
    // prepared statement and at least one row.
    const bool found = options.Create(kSelectOptions) && options.GetRow();
    m_db.SetLogErrors(logging);
    return found;
}

bool FavCat::_RestoreOptions()
{
    // Everything below commits together or is rolled back together.
    if (!m_db.ExecuteNonQuery("begin transaction"))
        return false;
    bool readable = false;
    {
        Command probe(m_db);
        const bool logging = m_db.LogErrors();
        m_db.SetLogErrors(false);
        readable = probe.Create(kSelectOptions);
        m_db.SetLogErrors(logging);
    }
    // An opt table that can prepare kSelectOptions keeps its data. One that cannot is dropped and
    // made anew, losing its old values.
    bool ok =
        readable || (m_db.ExecuteNonQuery("drop table if exists opt") && m_db.ExecuteNonQuery(kCreateOpt));
    if (ok && !m_db.TableExists("main", "images"))
        ok = m_db.ExecuteNonQuery(kCreateImages);
    // The options row is written only when none can be read, named after SplitPath's stem of the
    // file path and given the default category icon.
    if (ok && !_HasOptions()) {
        m_name = common::file::SplitPath(m_path).stem;
        m_iconIdent = kDefaultCategoryIcon;
        ok = _InsertOptions();
    }
    if (ok)
        ok = m_db.ExecuteNonQuery("commit");
    // Connection::Rollback undoes the open transaction; on success, the commit has already closed
    // it.
    if (!ok)
        m_db.Rollback();
    return ok;
}

bool FavCat::_InsertOptions()
{
    Command insert(m_db);
    // catType and catPriority start at 0, version is kSchemaVersion, and the icon blob stays null.
    return insert.Create("insert into opt(id, icon_name, icon_ident, visible, audible, range, voice,\n"
                         "   catType, catName, catPriority, version) values(1, ?, ?,\n"
                         "   ?, ?, ?, ?, 0, ?, 0, ?)")
           && insert.BindText(1, m_iconName) && insert.BindInt(2, StoredIdent(m_iconIdent))
           && insert.BindInt(3, m_visible ? 1 : 0) && insert.BindInt(4, m_audible ? 1 : 0)
           && insert.BindInt(5, m_range) && insert.BindInt(6, StoredIdent(m_voice))
           && insert.BindText(7, m_name) && insert.BindInt(8, kSchemaVersion) && insert.Execute();
}

bool FavCat::_Upgrade(int version)
{
    // Files already at kSchemaVersion or newer are left as they are.
    if (version >= kSchemaVersion)
        return true;
    if (!m_db.ExecuteNonQuery("begin transaction"))
        return false;
    // Each failure rolls back the whole upgrade and returns false, which makes Open reject the
    // file.
    auto fail = [this] {
        m_db.ExecuteNonQuery("rollback");
        return false;
    };
    // The names are read before the first update: in a damaged file (two
    // rows under one key) a scan that sees its own updates can revisit rows
    // without end.
    std::vector<std::pair<int64_t, std::string>> names;
    {
        Command rows(m_db);
        if (!rows.Create("SELECT id, name FROM fav"))
            return fail();
        while (rows.GetRow())
            names.emplace_back(rows.GetInt64(0), FoldSearchName(rows.GetText(1)));
    }
    Command update(m_db);
    if (!update.Create("UPDATE fav SET sname=? WHERE id=?"))
        return fail();
    // Every sname is rewritten from FoldSearchName of its name, so searches match the current
    // folding.
    for (const auto& [id, searchName] : names) {
        if (!update.BindText(1, searchName) || !update.BindInt64(2, id) || !update.Execute())
            return fail();
    }
    {
        Command icon(m_db);
        // opt can be missing at this point; Open restores it after the upgrade.
        if (m_db.TableExists("main", "opt") && icon.Create("select icon_name from opt") && icon.GetRow()) {
            const std::string iconName = icon.GetString(0);
            icon.Finalize();
            // The three legacy names differ, so at most one update runs; any other icon name keeps
            // its ident.
            for (const auto& [legacy, ident] : kLegacyIcons) {
                if (iconName != legacy)
                    continue;
                Command set(m_db);
                if (!set.Create("UPDATE opt SET icon_ident = ?") || !set.BindInt(1, StoredIdent(ident))
                    || !set.Execute())
                    return fail();
            }
        }
    }
    // user_version is raised last, inside the transaction, so a failed upgrade keeps the old
    // number and runs again on the next open.
    const std::string pragma = "PRAGMA user_version=" + std::to_string(kSchemaVersion);
    if (!m_db.ExecuteNonQuery(pragma) || !m_db.ExecuteNonQuery("commit"))
        return fail();
    return true;
}

bool FavCat::Create()
{
    // This works on m_path, which must already hold the file's path. Any existing opt, images and
    // fav tables in that file are dropped and made anew.
    Close();
    // A file made here is a database: its failures are worth logging.
    m_db.SetLogErrors(true);
    if (!m_db.Open(m_path, true, kCategoryTrust))
        return false;
    // Each table is made only if the one before it was, so favMade being true means all three
    // tables exist.
    const bool optMade = m_db.ExecuteNonQuery("drop table if exists opt") && m_db.ExecuteNonQuery(kCreateOpt);
    const bool imagesMade =
        m_db.ExecuteNonQuery("drop table if exists images") && optMade && m_db.ExecuteNonQuery(kCreateImages);
    const bool favMade =
        m_db.ExecuteNonQuery("drop table if exists fav") && imagesMade && m_db.ExecuteNonQuery(kCreateFav);
    // The indexes are dropped by name regardless of earlier failures, and recreating them depends
    // on fav.
    m_db.ExecuteNonQuery("DROP INDEX if exists id");
    m_db.ExecuteNonQuery("DROP INDEX if exists name");
    m_db.ExecuteNonQuery("DROP INDEX if exists pos");
    const bool indexed = favMade && m_db.ExecuteNonQuery("create index id on fav(id)")
                         && m_db.ExecuteNonQuery("create index name on fav(name)")
                         && m_db.ExecuteNonQuery("create index pos on fav(lat, lon)");

    // Backslashes become slashes so that LastPathPart sees every folder: "C:\x\cafes.db" gives the
    // name "cafes".
    std::replace(m_path.begin(), m_path.end(), '\\', '/');
    std::string fileName = LastPathPart(m_path);
    const size_t dot = fileName.rfind('.');
    m_name = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    m_iconIdent = kDefaultCategoryIcon;

    const bool inserted = _InsertOptions();
    // A failed insert removes the opt table, which a later Open rebuilds through _RestoreOptions.
    if (!inserted)
        m_db.ExecuteNonQuery("DROP TABLE if exists opt");
    m_db.ExecuteNonQuery("update opt set icon=null where id = 1");
    if (!inserted || !indexed)
        return false;
    // user_version is set only when both the options row and the indexes were made.
    return m_db.ExecuteNonQuery("PRAGMA user_version=" + std::to_string(kSchemaVersion));
}

int FavCat::GetCount(const std::string& pattern)
{
    Command count(m_db);
    // The pattern is wrapped in % before folding, so it matches anywhere in sname, and any % or _
    // inside it also acts as a LIKE wildcard. Any failure counts as 0.
    if (!count.Create("select count(*) from fav\nwhere sname like ?")
        || !count.BindText(1, FoldSearchName("%" + pattern + "%")) || !count.GetRow())
        return 0;
    return count.GetInt(0);
}

bool FavCat::GetFavorite(int id, FavRecord& record, const std::string& highlight)
{
    // lat fills y and lon fills x below. Reset on both paths leaves the cached statement ready for
    // the next id.
    Command* select = _Cached(m_favoriteById, "select name, lat, lon, comments, address,\n"
                                              "phone, mail, web from fav where id = ?");
    if (!select || !select->BindInt(1, id))
        return false;
    if (!select->GetRow()) {
        select->Reset();
        return false;
    }
    record.id = id;
    record.category = this;
    record.name = select->GetString(0);
    record.y = select->GetInt(1);
    record.x = select->GetInt(2);
    record.comments = select->GetString(3);
    record.address = select->GetString(4);
    record.phone = select->GetString(5);
    record.mail = select->GetString(6);
    record.web = select->GetString(7);
    select->Reset();

    // The first place where the folded highlight occurs in the folded name is wrapped in U+0001
    // marks. The closing mark goes in first so that `at` still points at the start.
    if (!highlight.empty()) {
        std::u16string name = platform::Utf8ToUtf16(record.name);
        const std::u16string wanted = FoldSearchName(platform::Utf8ToUtf16(highlight));
        const size_t at = FoldSearchName(std::u16string_view(name)).find(wanted);
        if (at != std::u16string::npos && !wanted.empty()) {
            name.insert(at + wanted.size(), 1, u'\x01');
            name.insert(at, 1, u'\x01');
            record.name = platform::Utf16ToUtf8(name);
        }
    }
    return true;
}

bool FavCat::GetFirstFavorite(FavRecord& record)
{
    Command first(m_db);
    // MIN(id) is NULL on an empty table, which gives false here. The statement is finalized before
    // GetFavorite runs its own.
    if (!first.Create("select MIN(id) from fav") || !first.GetRow() || first.IsNull(0))
        return false;
    const int id = first.GetInt(0);
    first.Finalize();
    return GetFavorite(id, record);
}

bool FavCat::_BindFavorite(Command& command, const FavRecord& record)
{
    // Named parameters let the insert and the update share this binding. Latitude is masked with
    // kLatitudeMask, as are the box bounds in FindInBox.
    return command.BindText(":sname", FoldSearchName(record.name)) && command.BindText(":name", record.name)
           && command.BindText(":comments", record.comments)
           && command.BindInt(":lat", record.y & kLatitudeMask) && command.BindInt(":lon", record.x)
           && command.BindText(":address", record.address) && command.BindText(":phone", record.phone)
           && command.BindText(":mail", record.mail) && command.BindText(":web", record.web);
}

bool FavCat::AddFavorite(const FavRecord& record)
{
    // A record with a negative x is not stored.
    if (record.x < 0)
        return false;
    Command* insert =
        _Cached(m_insert, "insert into fav(sname, name, comments, lat, lon, address,phone, mail, "
                          "web, type) values(:sname, :name, :comments,:lat, :lon, :address, "
                          ":phone, :mail, :web, 0)");
    return insert && _BindFavorite(*insert, record) && insert->Execute();
}

bool FavCat::AddFavoriteWithId(FavRecord& record)
{
    const bool added = AddFavorite(record);
    Command last(m_db);
    // The id is that of this connection's last insert.
    if (last.Create("SELECT last_insert_rowid()") && last.GetRow())
        record.id = last.GetInt(0);
    record.category = this;
    return added;
}

bool FavCat::UpdateFavorite(int id, const FavRecord& record)
{
    Command update(m_db);
    return update.Create("update fav set sname=:sname, name=:name, comments=:comments, lat=:lat, lon=:lon, "
                         "address=:address,\n  phone=:phone, mail=:mail, web=:web where id=:id")
           && _BindFavorite(update, record) && update.BindInt(":id", id) && update.Execute();
}

bool FavCat::DeleteFavorite(int id)
{
    Command erase(m_db);
    return erase.Create("delete from fav where id = ?") && erase.BindInt(1, id) && erase.Execute();
}

int FavCat::FindInBox(const GridBox& box, int limit, const std::string& namePattern,
                      std::vector<FoundMark>& list, std::set<uint32_t>* seenIds)
{
    Command* select = nullptr;
    // There are two cached statements. Without a pattern, rows come in table order; with one, they
    // are filtered on the folded sname and ordered by name. The limit is the last parameter in
    // both.
    if (namePattern.empty()) {
        select = _Cached(m_box, "select id, lat, lon from fav where lat>=? and lat<=? and\n"
                                " lon>=? and lon<=? limit 0, ?");
        if (!select || !select->BindInt(5, limit))
            return 0;
    } else {
        select = _Cached(m_boxNamed, "SELECT id, lat, lon FROM fav WHERE lat>=? and lat<=? and\n"
                                     "lon>=? and lon<=? and (sname LIKE ?) ORDER BY name\nLIMIT 0, ?");
        if (!select || !select->BindText(5, FoldSearchName("%" + namePattern + "%"))
            || !select->BindInt(6, limit))
            return 0;
    }
    // The box edges go through the same latitude mask as the stored rows, so bottom and top
    // compare against the masked lat.
    if (!select->BindInt(1, box.bottom & kLatitudeMask) || !select->BindInt(2, box.top & kLatitudeMask)
        || !select->BindInt(3, box.left) || !select->BindInt(4, box.right))
        return 0;
    int rows = 0;
    while (select->GetRow()) {
        FoundMark mark;
        // Each id goes through MarkId with this category's index, and seenIds, when given,
        // collects the same values.
        mark.markId = MarkId(m_index, select->GetInt64(0));
        mark.category = this;
        mark.y = select->GetInt(1);
        mark.x = select->GetInt(2);
        list.push_back(mark);
        if (seenIds)
            seenIds->insert(mark.markId);
        ++rows;
    }
    // The count of rows appended to list.
    return rows;
}

int FavCat::FindNearest(const GridPoint& reference, const GridBox& box, int limit,
                        const std::string& namePattern, std::vector<FoundMark>& list)
{
    std::vector<FoundMark> found;
    const int rows = FindInBox(box, limit, namePattern, found);
    // Metres on a plane tangent at the reference point: exact enough within
    // the boxes a map shows.
    const double cosLat = std::cos(GridToLatitude(reference.y) * kPi / 180.0);
    for (FoundMark& mark : found) {
        // At latitude 60, cosLat is 0.5. A mark 0.001 degree east is then 0.0005 degree away,
        // which is 0.0005 × 111320 = 55.66 m.
        const double dx = (mark.x - reference.x) / kGridUnitsPerDegree * cosLat;
        const double dy = ((mark.y & kLatitudeMask) - (reference.y & kLatitudeMask)) / kGridUnitsPerDegree;
        mark.distance = std::sqrt(dx * dx + dy * dy) * kMetresPerDegree;
    }
    // The sort is stable, so marks at equal distance keep the order FindInBox gave them. Only the
    // new marks are sorted, and they are appended after what list already held.
    std::stable_sort(found.begin(), found.end(),
                     [](const FoundMark& a, const FoundMark& b) { return a.distance < b.distance; });
    list.insert(list.end(), found.begin(), found.end());
    return rows;
}

bool FavCat::SetName(const std::string& newName)
{
    if (newName.empty())
        return false;
    // A change of letter case alone is not applied at all.
    if (SameNameIgnoringCase(newName, m_name))
        return true;
    const size_t slash = m_path.rfind('/');
    // The new file name is FoldSearchName of the new name, in the same folder as the current file.
    const std::string newPath =
        (slash == std::string::npos ? std::string() : m_path.substr(0, slash + 1)) + FoldSearchName(newName);
    // Moving onto another file or a folder would destroy what is there
    // (another category, or the import folder on a card that ignores letter case).
    if (common::file::FileExists(newPath) && !SameFile(newPath, m_path)) {
        QND_LOG(FavCat, LogError, "Failed to rename file '%s' to '%s'!", m_path, newPath);
        return false;
    }
    // m_name changes before the file does, and a failed update of catName is only logged.
    m_name = newName;
    {
        Command update(m_db);
        if (!update.Create("update opt set catName=? where id=1") || !update.BindText(1, newName)
            || !update.Execute())
            QND_LOG(FavCat, LogError, "Failed to update name of category to '%s'", newName);
    }
    // The file must be closed before it is moved. m_path keeps the old path until the moved file
    // is open again.
    if (!Close()) {
        QND_LOG(FavCat, LogError, "Failed to close db '%s'", m_path);
        return false;
    }
    if (!common::file::MoveFile(newPath, m_path)) {
        QND_LOG(FavCat, LogError, "Failed to rename file '%s' to '%s'!", m_path, newPath);
        return false;
    }
    // Only the connection is reopened; none of Open's checks run again.
    if (!m_db.Open(newPath, false, kCategoryTrust)) {
        QND_LOG(FavCat, LogError, "Failed to open db '%s'", newPath);
        return false;
    }
    m_path = newPath;
    return true;
}

void FavCat::_TakeIcon(const IconRecord& icon)
{
    m_iconName = icon.name;
    m_iconWidth = icon.width;
    m_iconHeight = icon.height;
}

bool FavCat::SetIconIdent(uint32_t ident)
{
    // The catalogue's icon, if any, is taken over before the ident is checked.
    const auto index = FavoritesIndex::Current();
    const std::optional<IconRecord> catalogued = index ? index->FindIcon(ident) : std::nullopt;
    m_iconIdent = ident;
    if (catalogued)
        _TakeIcon(*catalogued);
    const bool own = std::any_of(m_images.begin(), m_images.end(),
                                 [ident](const IconRecord& image) { return image.ident == ident; });
    // The ident is accepted when it is one of this file's images, in the index's catalogue, or a
    // default icon; otherwise the opt row is not touched.
    if (!own && !catalogued && !IsDefaultIcon(ident)) {
        QND_LOG(FavCat, LogError, "Configured icon not found.");
        return false;
    }
    Command update(m_db);
    return update.Create(kUpdateIconIdent) && update.BindInt(1, StoredIdent(ident)) && update.Execute();
}

bool FavCat::CheckMissingIcon()
{
    // Sources are tried in order: the file's own images, the index's catalogue, then the default
    // icons.
    for (const IconRecord& image : m_images) {
        if (image.ident == m_iconIdent) {
            _TakeIcon(image);
            return true;
        }
    }
    const auto index = FavoritesIndex::Current();
    if (const auto catalogued = index ? index->FindIcon(m_iconIdent) : std::nullopt) {
        _TakeIcon(*catalogued);
        return true;
    }
    if (IsDefaultIcon(m_iconIdent))
        return true;
    QND_LOG(FavCat, LogWarning, "Resetting icon of category %s to default icon.", m_name);
    // Any other ident is replaced by the default that matches the category's index, and false
    // reports that a reset happened.
    SetIconIdent(m_index == kHomeIndex   ? kDefaultHomeIcon
                 : m_index == kWorkIndex ? kDefaultWorkIcon
                                         : kDefaultCategoryIcon);
    return false;
}

bool FavCat::_SetOption(const char* sql, int value)
{
    Command update(m_db);
    // sql must hold exactly one parameter.
    return update.Create(sql) && update.BindInt(1, value) && update.Execute();
}

bool FavCat::SetVisible(bool visible)
{
    // An unchanged value causes no write; SetAudible and SetVoice behave the same.
    if (visible == m_visible)
        return true;
    m_visible = visible;
    return _SetOption("update opt set visible=? where id=1", visible ? 1 : 0);
}

bool FavCat::SetAudible(bool audible)
{
    if (audible == m_audible)
        return true;
    m_audible = audible;
    return _SetOption("update opt set audible=? where id=1", audible ? 1 : 0);
}

bool FavCat::SetVoice(int voice)
{
    // The comparison is unsigned because m_voice holds an identifier, while the int is stored as
    // given.
    if (static_cast<uint32_t>(voice) == m_voice)
        return true;
    m_voice = static_cast<uint32_t>(voice);
    return _SetOption("update opt set voice=? where id=1", voice);
}

bool FavCat::LoadImages()
{
    Command select(m_db);
    // If the prepare fails, the previous list stays; the list is cleared only once the statement
    // exists.
    if (!select.Create("SELECT id,icon_name,icon_ident FROM images"))
        return false;
    m_images.clear();
    while (select.GetRow()) {
        IconRecord icon;
        icon.name = select.GetString(1);
        icon.resource = icon.name;
        // The ident comes from the name through IconIdentOf; the stored icon_ident column is not
        // read.
        icon.ident = IconIdentOf(icon.name);
        if (icon.ident == m_iconIdent)
            m_iconName = icon.name;
        m_images.push_back(std::move(icon));
    }
    return true;
}

int FavCat::ListImageNames(std::map<std::string, FavCat*>& owners)
{
    const size_t before = owners.size();
    Command select(m_db);
    if (select.Create("select icon_name,icon_ident from images")) {
        // emplace keeps an owner already in the map, so a name that another category listed
        // earlier stays with that category.
        while (select.GetRow())
            owners.emplace(select.GetString(0), this);
    }
    // Only names new to the map are counted: a map holding "a" from another file, plus this file's
    // "a" and "b", gives 1.
    return static_cast<int>(owners.size() - before);
}

bool FavCat::FindImageIdByName(const std::string& name, int& id)
{
    Command select(m_db);
    if (!select.Create("select id from images where icon_name=?") || !select.BindText(1, name)
        || !select.GetRow())
        return false;
    id = select.GetInt(0);
    return true;
}

bool FavCat::HasImage(int id)
{
    // The statement is Reset after the step, found or not, so the cached statement can be bound
    // again.
    Command* select = _Cached(m_imageById, "select id from images where id=?");
    if (!select || !select->BindInt(1, id))
        return false;
    const bool found = select->GetRow();
    select->Reset();
    return found;
}

std::vector<uint8_t> FavCat::LoadIconBlob(const std::string& name)
{
    Command select(m_db);
    if (!select.Create("select id, icon_name, icon, icon_ident from images where icon_name=?")
        || !select.BindText(1, name) || !select.GetRow())
        return {};
    // The blob is copied while the statement is still alive, because its bytes belong to the
    // statement. A missing name yields an empty vector.
    const auto [data, size] = select.GetData(2);
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

std::optional<Image> FavCat::LoadImageByName(const std::string& name)
{
    const std::vector<uint8_t> blob = LoadIconBlob(name);
    // A missing icon reaches DecodeIconBlob as an empty blob.
    std::optional<Image> image = DecodeIconBlob(name, blob.data(), blob.size());
    if (image)
        image->ident = IconIdentOf(name);
    return image;
}

std::string FavCat::AddIcon(const std::string& name, const void* blob, size_t size)
{
    const uint32_t ident = IconIdentOf(name);
    const int length = static_cast<int>(size);
    int id = 0;
    Command store(m_db);
    // An existing name only gets its blob replaced, and icon_ident and icon_size keep their old
    // values. Either way the name is added to m_images and returned; an empty string means
    // failure.
    if (FindImageIdByName(name, id)) {
        if (!store.Create("update images set icon=? where id = ?") || !store.BindBlob(1, blob, length)
            || !store.BindInt(2, id) || !store.Execute())
            return std::string();
    } else {
        if (!store.Create("insert into images(icon_name, icon_ident, icon_size, icon) \nvalues (?, ?, ?, ?)")
            || !store.BindText(1, name) || !store.BindInt(2, StoredIdent(ident)) || !store.BindInt(3, length)
            || !store.BindBlob(4, blob, length) || !store.Execute())
            return std::string();
    }
    IconRecord icon;
    icon.name = name;
    icon.resource = name;
    icon.ident = ident;
    m_images.push_back(std::move(icon));
    return name;
}

bool FavCat::AddIconFromFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    // The picture is decoded, re-encoded into the icon stream, and stored under the source path
    // plus ".mlc".
    const std::optional<Image> image = DecodeImageFile(bytes.data(), bytes.size());
    if (!image)
        return false;
    const std::vector<uint8_t> stream = EncodeIconStream(*image);
    if (stream.empty())
        return false;
    return !AddIcon(path + ".mlc", stream.data(), stream.size()).empty();
}

bool FavCat::SetIconFromCompanionFile(const std::string& importPath)
{
    const size_t dot = importPath.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    const std::string stem = importPath.substr(0, dot);
    // For "dir/cafes.csv", the files dir/cafes.png, .bmp, .jpg and .gif are tried in turn. The
    // first that exists is used, and if it cannot be added, no later one is tried.
    for (const char* suffix : {".png", ".bmp", ".jpg", ".gif"}) {
        const std::string candidate = stem + suffix;
        if (!common::file::FileExists(candidate))
            continue;
        if (AddIconFromFile(candidate))
            return SetIconIdent(IconIdentOf(candidate + ".mlc"));
        break;
    }
    // With no usable companion picture, the category gets the default category icon.
    return SetIconIdent(kDefaultCategoryIcon);
}

void FavCat::PostProgress(std::unique_ptr<FavImportProgressEvent> event)
{
    if (m_notify)
        m_notify->Post(std::move(event));
}

void FavCat::ReportProgress(int64_t total, int64_t delta, bool flush)
{
    if (!m_notify)
        return;
    // Bytes accumulate here until an event carries them.
    m_unreportedBytes += delta;
    if (!m_progressPending)
        m_progressPending = std::make_shared<std::atomic<bool>>(false);
    // While the shared flag is set, an event is still outstanding, so only a flush posts another.
    // The flag travels in the event and stays set until something clears it. Deltas of 100 and 200
    // made while pending go out together as 300 in the next event.
    if (m_progressPending->load(std::memory_order_acquire) && !flush)
        return;
    // A flush with nothing accumulated posts nothing.
    if (flush && m_unreportedBytes == 0)
        return;
    auto event = std::make_unique<FavImportProgressEvent>(FavImportProgressEvent::kProgress, std::string(),
                                                          total, m_unreportedBytes);
    m_unreportedBytes = 0;
    m_progressPending->store(true, std::memory_order_release);
    event->pending = m_progressPending;
    m_notify->Post(std::move(event));
}

bool FavCat::BeginImportTransaction()
{
    // A plain begin: ImportFile either commits the transaction or, after a stop, closes the file.
    return m_db.ExecuteNonQuery("begin transaction");
}

void FavCat::StopImport()
{
    // This may be called from another thread; ImportDelimited checks IsImportRunning before each
    // line.
    m_importState.store(kImportStopped, std::memory_order_release);
}

int FavCat::ImportFile(const std::string& path)
{
    int expected = kImportIdle;
    // Only idle becomes running, so a stop stored before the import started is kept.
    m_importState.compare_exchange_strong(expected, kImportRunning, std::memory_order_acq_rel);
    // Each import starts with an empty report.
    m_report = ImportReport();

    int result = -1;
    // ImportDelimited posts its own kFileStarted event and begins its own transaction; for GPX,
    // both happen here first.
    if (HasExtensionIgnoringCase(path, "GPX")) {
        PostProgress(
            std::make_unique<FavImportProgressEvent>(FavImportProgressEvent::kFileStarted, path, 0, 0));
        if (BeginImportTransaction())
            result = ImportGpx(*this, path);
    } else {
        result = ImportDelimited(*this, path);
    }

    // A stopped import closes the file, which rolls back the open transaction, and then deletes
    // the category file.
    if (!IsImportRunning()) {
        Close();
        common::file::DeleteFile(m_path);
        result = -1;
    } else if (!m_db.InTransaction() || !m_db.ExecuteNonQuery("commit")) {
        // Success needs the transaction still open and a commit that succeeds.
        result = -1;
    }
    m_importState.store(kImportIdle, std::memory_order_release);
    m_report.imported = std::max(result, 0);
    // The companion icon is looked for only after a successful import.
    if (result >= 0)
        SetIconFromCompanionFile(path);
    // The category is closed after every import and must be opened again before use.
    Close();
    return result;
}

} // namespace melcoralib::favorites
