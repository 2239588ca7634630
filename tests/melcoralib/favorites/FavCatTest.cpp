/*
 * Tests the FavCat category store against real SQLite files in temporary folders. NewCategory and
 * Point build a fresh category file and a favourite in grid units, and an Inspector opens a second
 * connection to read back what the category wrote. The tests cover the version 4 schema and its
 * single options row, the files Open refuses, the upgrade of older files, the rebuilding of
 * damaged option tables, triggers carried in a file, favourite round trips, box and nearest
 * searches, and renaming. Each test uses its own TempDir, and a category is mostly closed or
 * destroyed before its file is inspected.
 */
#include "melcoralib/favorites/FavCat.h"

#include "FavTestSupport.h"
#include "libs/common/debug/Log.h"
#include "libs/common/file/FileSystem.h"
#include "melcoralib/favorites/GridUnits.h"
#include "melcoralib/favorites/IconIdent.h"
#include "melcoralib/favorites/SearchFolding.h"
#include "support/CaptureSink.h"
#include "support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace melcoralib::favorites;
using common::debug::LogError;
using common::debug::LogWarning;
using favtest::Inspector;
using testsupport::CaptureSink;
using testsupport::TempDir;

// A new category file at dir/name.
std::unique_ptr<FavCat> NewCategory(const TempDir& dir, const std::string& name)
{
    // The path must be set before Create, which builds the file at that path.
    auto category = std::make_unique<FavCat>();
    category->SetPath(dir / name);
    // A helper that returns a value cannot use a gtest ASSERT, so a failed Create is recorded with
    // the file name and the category is still returned.
    EXPECT_TRUE(category->Create()) << name;
    return category;
}

// Degrees go through LongitudeToGrid and LatitudeToGrid, so every test stores positions in the
// same grid units; the other fields keep their defaults.
FavRecord Point(const std::string& name, double lon, double lat)
{
    FavRecord record;
    record.name = name;
    record.x = LongitudeToGrid(lon);
    record.y = LatitudeToGrid(lat);
    return record;
}

TEST(FavCatTest, CreateWritesTheVersionFourSchemaAndOptions)
{
    TempDir dir;
    {
        // The name comes from the file name without its extension: "Restaurants.db" gives
        // "Restaurants".
        auto category = NewCategory(dir, "Restaurants.db");
        EXPECT_EQ(category->Name(), "Restaurants");
        EXPECT_EQ(category->IconIdent(), kDefaultCategoryIcon);
    }
    // The category's block has ended, so the file is closed before this second connection reads
    // it.
    Inspector db(dir / "Restaurants.db");
    EXPECT_EQ(db.Int("PRAGMA user_version"), 4);
    EXPECT_EQ(
        db.Rows(
            "select name from sqlite_master where type='table' and name not like 'sqlite%' order by name"),
        (std::vector<std::string>{"fav", "images", "opt"}));
    // Each row joins the index name and its table name with ':', which lets one string vector hold
    // both.
    EXPECT_EQ(db.Rows("select name || ':' || tbl_name from sqlite_master where type='index' order by name"),
              (std::vector<std::string>{"id:fav", "name:fav", "pos:fav"}));
    EXPECT_EQ(db.Rows("select name from pragma_table_info('fav')"),
              (std::vector<std::string>{"id", "sname", "name", "comments", "lat", "lon", "address", "phone",
                                        "mail", "web", "type"}));
    // Create writes exactly one options row, and catName repeats the name taken from the file.
    EXPECT_EQ(
        db.Rows("select id || '|' || icon_ident || '|' || typeof(icon) || '|' || visible || '|' || audible "
                "|| '|' || range || '|' || voice || '|' || catType || '|' || catName || '|' || catPriority "
                "|| '|' || version from opt"),
        (std::vector<std::string>{"1|895059237|null|1|0|500|0|0|Restaurants|0|4"}));

    // The import constructor stores the import voice.
    TempDir other;
    // Built with a null argument; it is set up and closed like the file above before its voice is
    // read.
    FavCat imported(nullptr);
    imported.SetPath(other / "trip");
    ASSERT_TRUE(imported.Create());
    imported.Close();
    EXPECT_EQ(Inspector(other / "trip").Int("select voice from opt"), 0x7858804A);
}

TEST(FavCatTest, CreateStartsAgainFromAnEmptyFile)
{
    TempDir dir;
    auto category = NewCategory(dir, "list");
    ASSERT_TRUE(category->AddFavorite(Point("one", 14, 50)));
    // Create on a file that already holds a favourite empties it: afterwards the count is 0 and
    // opt holds one row, not two.
    ASSERT_TRUE(category->Create());
    EXPECT_EQ(category->GetCount(""), 0);
    EXPECT_EQ(Inspector(dir / "list").Int("select count(*) from opt"), 1);
}

// Covers a text file, an empty file, a file shorter than any database header, and a real SQLite
// file without the category tables.
TEST(FavCatTest, OpenRefusesFilesThatAreNoCategoryAndLogsNoErrorForStrayFiles)
{
    TempDir dir;
    testsupport::WriteFile(dir / "notes.txt", "shopping list: bread, milk, eggs and a long line of text\n");
    testsupport::WriteFile(dir / "empty", "");
    testsupport::WriteFile(dir / "short", "SQLite");
    {
        data::sqlite::Connection other;
        ASSERT_TRUE(other.Open(dir / "other.db", true));
        ASSERT_TRUE(other.ExecuteNonQuery("create table poi(id integer)"));
    }
    // Warnings on these three channels are captured, so a refused file that logs anything fails
    // the test.
    CaptureSink sink("Sqlite,FavCat,File", LogWarning);
    for (const char* name : {"notes.txt", "empty", "short", "other.db"}) {
        FavCat category;
        EXPECT_FALSE(category.Open(dir / name)) << name;
        EXPECT_FALSE(category.IsOpen()) << name;
    }
    // gtest evaluates the streamed message only when the expectation fails, so front() is read
    // only when an entry exists.
    EXPECT_TRUE(sink.Entries().empty()) << sink.Entries().front().message;
    // The files are left as they were.
    EXPECT_EQ(testsupport::ReadFile(dir / "short"), "SQLite");
    // One table is still all that exists, so Open did not add the category schema to a foreign
    // database.
    EXPECT_EQ(Inspector(dir / "other.db").Int("select count(*) from sqlite_master"), 1);
}

TEST(FavCatTest, OpenReadsTheOptions)
{
    struct Case
    {
        std::string catName;
        int64_t voice;
        std::string name;
        uint32_t readVoice;
    };
    // Exactly "home" and "work" are shown capitalised, while "HOME" and "homes" keep their
    // spelling; a stored voice of 0 reads back as kDefaultVoice and any other value is kept.
    const Case cases[] = {
        {"home", 0, "Home", FavCat::kDefaultVoice},   {"work", 17, "Work", 17},
        {"Home", 0x7858804A, "Home", 0x7858804A},     {"HOME", 0, "HOME", FavCat::kDefaultVoice},
        {"homes", 0, "homes", FavCat::kDefaultVoice},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // The returned category is discarded, so it closes at once, and Create starts the file
        // over from empty on each pass.
        NewCategory(dir, "cat");
        {
            Inspector db(dir / "cat");
            // One update sets the case's name and voice along with fixed values for the other
            // options, which every case then checks.
            ASSERT_TRUE(db.Execute("update opt set catName='" + c.catName
                                   + "', voice=" + std::to_string(c.voice)
                                   + ", visible=0, audible=1, range=250, catPriority=3"));
        }
        FavCat category;
        ASSERT_TRUE(category.Open(dir / "cat")) << c.catName;
        EXPECT_EQ(category.Name(), c.name);
        EXPECT_EQ(category.Voice(), c.readVoice) << c.catName;
        EXPECT_FALSE(category.Visible());
        EXPECT_TRUE(category.Audible());
        EXPECT_EQ(category.Range(), 250);
        EXPECT_EQ(category.Priority(), 3);
    }
}

TEST(FavCatTest, FileCodesComeFromNamesOfTheTwoThreeForm)
{
    // A code pair needs two letters, an underscore, three letters and a further underscore.
    // "DE_BER_" still counts with nothing after it, while "CZ_PRG" lacks the second underscore and
    // "CZPRG_x_y" has no two-letter part.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"CZ_PRG_restaurants", "CZ", "PRG"},
        {"DE_BER_", "DE", "BER"},
        {"CZ_PRG", "", ""},
        {"CZPRG_x_y", "", ""},
        {"plain", "", ""},
    };
    TempDir dir;
    for (const auto& [file, code2, code3] : cases) {
        NewCategory(dir, file);
        FavCat category;
        ASSERT_TRUE(category.Open(dir / file));
        EXPECT_EQ(category.FileCode2(), code2) << file;
        EXPECT_EQ(category.FileCode3(), code3) << file;
    }
}

TEST(FavCatTest, OpenGivesAMissingIconIdentifierTheIdentifierOfTheIconName)
{
    TempDir dir;
    NewCategory(dir, "cat");
    {
        Inspector db(dir / "cat");
        // 0 stands for a missing identifier here.
        ASSERT_TRUE(db.Execute("update opt set icon_ident=0"));
    }
    FavCat category;
    ASSERT_TRUE(category.Open(dir / "cat"));
    EXPECT_EQ(category.IconIdent(), IconIdentOf(category.IconName()));
    category.Close();
    // The computed identifier is stored back, so it is in the file once the category is closed.
    EXPECT_EQ(static_cast<uint32_t>(Inspector(dir / "cat").Int("select icon_ident from opt")),
              IconIdentOf(category.IconName()));
}

// A category file as version 3 wrote it: no search names yet.
void WriteVersion3File(const std::string& path, const std::string& iconName)
{
    // The true argument is how the test creates a new database file here, as the stray SQLite file
    // in the Open test is created.
    data::sqlite::Connection db;
    ASSERT_TRUE(db.Open(path, true));
    ASSERT_TRUE(db.ExecuteNonQuery(
        "create table opt(id integer, icon_name varchar, icon_ident integer, icon blob, visible integer, "
        "audible integer, range integer, voice integer, catType integer, catName varchar, catPriority "
        "integer, "
        "version integer)"));
    ASSERT_TRUE(
        db.ExecuteNonQuery("create table images(id integer primary key autoincrement, icon_name varchar, "
                           "icon_ident integer, icon blob, icon_size integer)"));
    ASSERT_TRUE(db.ExecuteNonQuery("create table fav(id integer primary key autoincrement, sname varchar, "
                                   "name varchar, comments varchar, "
                                   "lat integer, lon integer, address varchar, phone varchar, mail varchar, "
                                   "web varchar, type integer)"));
    // The stored identifier 1234 lets the tests tell whether the upgrade replaced it.
    ASSERT_TRUE(db.ExecuteNonQuery("insert into opt values(1, '" + iconName
                                   + "', 1234, null, 1, 0, 500, 0, 0, 'Old', 0, 3)"));
    // The names carry accents and a hyphen, so the upgrade's search-name folding has something to
    // fold.
    ASSERT_TRUE(db.ExecuteNonQuery("insert into fav(name, lat, lon, type) values('Café Slavia', 1, 2, 0), "
                                   "('Hrad-Karlštejn', 3, 4, 0), ('ok', 5, 6, 0)"));
    // A wrong search name on one row shows that the upgrade recomputes existing values and does
    // not only fill empty ones.
    ASSERT_TRUE(db.ExecuteNonQuery("update fav set sname='stale' where name='ok'"));
    // user_version 3 is what marks the file as the older format for Open.
    ASSERT_TRUE(db.ExecuteNonQuery("PRAGMA user_version=3"));
}

TEST(FavCatTest, VersionThreeFilesGetSearchNamesAndNewIconIdentifiers)
{
    // Only the three upper-case FAV68 to FAV70 names get new identifiers; FAV71 and the lower-case
    // spelling keep 1234, so the match is exact and case-sensitive.
    const std::pair<std::string, int64_t> cases[] = {
        {"ICON:FAV68", 0xC5F18C65}, {"ICON:FAV69", 0x5CF8DDDF}, {"ICON:FAV70", 0x2BFFED49},
        {"ICON:FAV71", 1234},       {"icon:fav68", 1234},
    };
    TempDir dir;
    for (const auto& [iconName, ident] : cases) {
        // substr(5) drops the five-character "ICON:" prefix, which gives "v3FAV68", "v3fav68" and
        // so on, one file per case.
        const std::string path = dir / ("v3" + iconName.substr(5));
        WriteVersion3File(path, iconName);
        FavCat category;
        ASSERT_TRUE(category.Open(path)) << iconName;
        EXPECT_EQ(category.IconIdent(), static_cast<uint32_t>(ident)) << iconName;
        // "karlstejn" finds "Hrad-Karlštejn" only through the folded search name that the upgrade
        // wrote.
        EXPECT_EQ(category.GetCount("karlstejn"), 1);
        category.Close();
        Inspector db(path);
        EXPECT_EQ(db.Int("PRAGMA user_version"), 4);
        EXPECT_EQ(static_cast<uint32_t>(db.Int("select icon_ident from opt")), static_cast<uint32_t>(ident));
        // Folding upper-cases, strips accents and turns the hyphen into a space; the stale "stale"
        // becomes "OK".
        EXPECT_EQ(db.Rows("select sname from fav order by id"),
                  (std::vector<std::string>{"CAFE SLAVIA", "HRAD KARLSTEJN", "OK"}));
    }
}

// A damaged file of an old version whose table holds two rows under one
// key (a scan reads both, a look-up by key finds one): the upgrade ends and
// loses no row, where a scan that saw its own updates went on for ever.
TEST(FavCatTest, AnOldFileWithTwoRowsUnderOneKeyIsUpgradedAndOpened)
{
    TempDir dir;
    const std::string path = dir / "damaged";
    testsupport::WriteFile(path, testsupport::ReadFile(favtest::DataFile("duplicate-keys.qfv")));
    {
        Inspector db(path);
        // user_version 0 makes this file older than every format Open accepts without an upgrade.
        ASSERT_EQ(db.Int("PRAGMA user_version"), 0);
        ASSERT_EQ(db.Rows("select id from fav"), (std::vector<std::string>{"0", "0"}));
    }
    FavCat category;
    ASSERT_TRUE(category.Open(path));
    category.Close();
    Inspector db(path);
    EXPECT_EQ(db.Int("PRAGMA user_version"), 4);
    EXPECT_EQ(db.Rows("select id from fav"), (std::vector<std::string>{"0", "0"}));
}

TEST(FavCatTest, VersionFourFilesAreLeftAsTheyAre)
{
    TempDir dir;
    const std::string path = dir / "v4";
    // The file is written as version 3 and then relabelled 4, so it carries an icon name that the
    // upgrade would remap and a stale search name.
    WriteVersion3File(path, "ICON:FAV68");
    {
        Inspector db(path);
        ASSERT_TRUE(db.Execute("PRAGMA user_version=4"));
    }
    FavCat category;
    ASSERT_TRUE(category.Open(path));
    // 1234 is kept although FAV68 gets a new identifier in an upgrade, so no upgrade ran.
    EXPECT_EQ(category.IconIdent(), 1234u);
    category.Close();
    Inspector db(path);
    EXPECT_EQ(db.Text("select sname from fav where name='ok'"), "stale");
    // The other two rows still have no search name, as version 3 left them.
    EXPECT_EQ(db.Int("select count(*) from fav where sname is null"), 2);
}

TEST(FavCatTest, TriggersThatACategoryFileCarriesDoNotRun)
{
    // A category prepared elsewhere: adding, renaming or counting through it
    // would empty another table, or copy every favourite's name away.
    TempDir dir;
    // The temporary unique_ptr is destroyed at the end of this statement, which closes the file
    // before the triggers are added; only the copied path is kept.
    const std::string path = NewCategory(dir, "Trips")->Path();
    {
        Inspector db(path);
        // spy fires on each insert into fav and empties images; on_rename fires on any update of
        // opt. A seen row or an empty images table after the calls below would show that a trigger
        // ran.
        for (const char* sql : {"create table seen(what text)",
                                "create trigger spy after insert on fav begin "
                                "insert into seen values(new.name); delete from images; end",
                                "create trigger on_rename after update on opt begin "
                                "insert into seen values('renamed'); end"})
            ASSERT_TRUE(db.Execute(sql)) << sql;
    }
    FavCat category;
    ASSERT_TRUE(category.Open(path));
    // A non-empty returned name means the icon row went into images.
    ASSERT_FALSE(category.AddIcon("mine.mlc", "x", 1).empty());
    ASSERT_TRUE(category.AddFavorite(Point("Home", 14.5, 50.5)));
    // SetVisible updates opt, which is what on_rename listens to.
    ASSERT_TRUE(category.SetVisible(false));
    EXPECT_EQ(category.GetCount(""), 1);
    category.Close();
    Inspector db(path);
    EXPECT_EQ(db.Int("select count(*) from seen"), 0);
    // The single icon row survived the insert into fav, so spy's delete did not run either.
    EXPECT_EQ(db.Int("select count(*) from images"), 1);
}

TEST(FavCatTest, MissingOrUnreadableOptionsAreRestoredWithoutLosingFavourites)
{
    struct Case
    {
        const char* what;
        const char* damage;
    };
    // Each case damages opt, images or both after two favourites are stored.
    const Case cases[] = {
        {"row missing", "delete from opt"},
        {"table missing", "drop table opt"},
        {"table unreadable", "drop table opt; create table opt(id integer, note varchar)"},
        {"images missing", "drop table images"},
        {"options and images missing", "drop table opt; drop table images"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        {
            // The category is scoped so that it is closed before the damage is applied through the
            // Inspector.
            auto category = NewCategory(dir, "Trips.v2");
            ASSERT_TRUE(category->AddFavorite(Point("Karlštejn", 14.188, 49.939)));
            ASSERT_TRUE(category->AddFavorite(Point("Konopiště", 14.657, 49.779)));
        }
        {
            Inspector db(dir / "Trips.v2");
            ASSERT_TRUE(db.Execute(c.damage)) << c.what;
        }
        CaptureSink sink("Sqlite,FavCat", LogWarning);
        FavCat category;
        ASSERT_TRUE(category.Open(dir / "Trips.v2")) << c.what;
        // Recovery must be quiet; the message is evaluated only on failure, so front() is not read
        // on an empty list.
        EXPECT_TRUE(sink.Entries().empty()) << c.what << ": " << sink.Entries().front().message;
        EXPECT_EQ(category.GetCount(""), 2) << c.what;
        // With the options gone, the name is rebuilt from the file name without its extension, as
        // "Restaurants.db" gave "Restaurants".
        EXPECT_EQ(category.Name(), "Trips") << c.what;
        EXPECT_TRUE(category.Visible());
        // Visible and range 500 are the defaults that Create writes.
        EXPECT_EQ(category.Range(), 500);
        // The icon is stored under its own name, so the images table exists again even where it
        // was dropped.
        EXPECT_EQ(category.AddIcon("pin.bmp", "BM", 2), "pin.bmp") << c.what;
        category.Close();
        Inspector db(dir / "Trips.v2");
        // Exactly one options row after the recovery, and both favourites are still there.
        EXPECT_EQ(db.Int("select count(*) from opt"), 1) << c.what;
        EXPECT_EQ(db.Int("select count(*) from fav"), 2) << c.what;
    }
}

TEST(FavCatTest, CountsByFoldedNamePattern)
{
    TempDir dir;
    auto category = NewCategory(dir, "food");
    for (const char* name : {"Café", "Cafe-bar", "Kavárna", "Bar U Cafeterie", "CAFÉ NOIR", "Caffè"})
        ASSERT_TRUE(category->AddFavorite(Point(name, 14, 50)));
    // Patterns are folded like the names and matched anywhere in them. "cafe" hits Café, Cafe-bar,
    // Bar U Cafeterie and CAFÉ NOIR but not Caffè, and "r" hits the same count through Cafe-bar,
    // Kavárna, Bar U Cafeterie and CAFÉ NOIR. "%" and "_" act as wildcards, so "c_fe" finds the
    // same four as "cafe".
    const std::pair<std::string, int> cases[] = {
        {"", 6},  {"cafe", 4}, {"CAFÉ", 4},  {"café-bar", 1}, {"cafe bar", 1}, {"kavarna", 1},
        {"r", 4}, {"x", 0},    {"caffe", 1}, {"%", 6},        {"c_fe", 4},
    };
    for (const auto& [pattern, count] : cases)
        EXPECT_EQ(category->GetCount(pattern), count) << pattern;
    category->Close();
    // Closed, the category reports 0 instead of failing.
    EXPECT_EQ(category->GetCount(""), 0) << "a closed category counts nothing";
}

TEST(FavCatTest, FavouritesRoundTripWithTheirFields)
{
    TempDir dir;
    auto category = NewCategory(dir, "cat");
    FavRecord record = Point("Národní divadlo", 14.4134, 50.0811);
    record.y |= 0x40000000; // not part of the value
    record.comments = "opera";
    record.address = "Národní 2";
    record.phone = "+420 224 901 448";
    record.mail = "info@narodni-divadlo.cz";
    record.web = "www.narodni-divadlo.cz";
    // The WithId variant writes the new row id and the owning category back into the record.
    ASSERT_TRUE(category->AddFavoriteWithId(record));
    EXPECT_GT(record.id, 0);
    EXPECT_EQ(record.category, category.get());

    FavRecord read;
    ASSERT_TRUE(category->GetFavorite(record.id, read));
    EXPECT_EQ(read.name, record.name);
    EXPECT_EQ(read.x, record.x);
    // Only the low 30 bits of y come back, so the extra bit set above is dropped on the way
    // through.
    EXPECT_EQ(read.y, record.y & 0x3FFFFFFF);
    EXPECT_EQ(read.comments, "opera");
    EXPECT_EQ(read.address, "Národní 2");
    EXPECT_EQ(read.phone, "+420 224 901 448");
    EXPECT_EQ(read.mail, "info@narodni-divadlo.cz");
    EXPECT_EQ(read.web, "www.narodni-divadlo.cz");
    EXPECT_EQ(read.category, category.get());
    // An id with no row gives false.
    EXPECT_FALSE(category->GetFavorite(record.id + 1, read));
    // The cached statement was reset: the same row reads again.
    ASSERT_TRUE(category->GetFavorite(record.id, read));

    FavRecord changed = Point("Nová scéna", 14.4140, 50.0815);
    // Every stored field is replaced, so the address that `changed` does not set reads back empty.
    ASSERT_TRUE(category->UpdateFavorite(record.id, changed));
    ASSERT_TRUE(category->GetFirstFavorite(read));
    EXPECT_EQ(read.name, "Nová scéna");
    EXPECT_EQ(read.address, "");
    EXPECT_EQ(category->GetCount("nova scena"), 1);
    // The update also rewrote the folded search name, and type is 0.
    EXPECT_EQ(Inspector(dir / "cat").Text("select sname || '|' || type from fav"), "NOVA SCENA|0");

    ASSERT_TRUE(category->DeleteFavorite(record.id));
    EXPECT_FALSE(category->GetFirstFavorite(read));
    EXPECT_EQ(category->GetCount(""), 0);
}

TEST(FavCatTest, PositionsWestOfTheGridAreRefusedWithoutTouchingTheFile)
{
    TempDir dir;
    auto category = NewCategory(dir, "cat");
    // Half a degree west of -180 gives a negative grid x, which the first assertion checks before
    // the refusals rely on it.
    FavRecord west = Point("beyond", -180.5, 10);
    ASSERT_LT(west.x, 0);
    EXPECT_FALSE(category->AddFavorite(west));
    EXPECT_FALSE(category->AddFavoriteWithId(west));
    // Both refusals happen before anything is written.
    EXPECT_EQ(Inspector(dir / "cat").Int("select count(*) from fav"), 0);
    // -180, -90 is the corner itself and is accepted.
    EXPECT_TRUE(category->AddFavorite(Point("edge", -180, -90)));
}

TEST(FavCatTest, HighlightEnclosesTheFirstMatchInTheOriginalName)
{
    TempDir dir;
    auto category = NewCategory(dir, "cat");
    FavRecord record = Point("Café Louvre, Café", 14, 50);
    ASSERT_TRUE(category->AddFavoriteWithId(record));
    // \x01 marks both ends of the first match, and the match is found in the folded name but set
    // at the same letters of the original. "cafe" encloses the two-byte "Café" and "E L" starts
    // before the é. The literal is split after "\x01" because a hex escape consumes every hex
    // digit that follows, and "Caf" would join it. An empty or unmatched highlight leaves the name
    // as it is.
    const std::pair<std::string, std::string> cases[] = {
        {"louv", "Café \x01Louv\x01re, Café"},
        {"cafe", "\x01"
                 "Café\x01 Louvre, Café"},
        {"E L", "Caf\x01é L\x01ouvre, Café"},
        {"re,", "Café Louv\x01re,\x01 Café"},
        {"tea", "Café Louvre, Café"},
        {"", "Café Louvre, Café"},
    };
    for (const auto& [highlight, name] : cases) {
        FavRecord read;
        ASSERT_TRUE(category->GetFavorite(record.id, read, highlight));
        EXPECT_EQ(read.name, name) << highlight;
    }
}

TEST(FavCatTest, FindInBoxAndFindNearest)
{
    TempDir dir;
    auto category = NewCategory(dir, "cat");
    // The index becomes the top byte of each mark id: (5 << 24) | row id.
    category->SetIndex(5);
    struct P
    {
        const char* name;
        double lon, lat;
    };
    const P points[] = {
        {"Zoo", 14.4100, 50.1170},     {"Castle", 14.4000, 50.0900},   {"Bridge", 14.4110, 50.0865},
        {"Airport", 14.2600, 50.1000}, {"Brno Zoo", 16.5300, 49.2300},
    };
    std::vector<int> ids;
    for (const P& p : points) {
        FavRecord record = Point(p.name, p.lon, p.lat);
        ASSERT_TRUE(category->AddFavoriteWithId(record));
        ids.push_back(record.id);
    }
    // Only Zoo, Castle and Bridge lie inside 14.3–14.5 east and 50.0–50.2 north. The upper
    // latitude carries the 0x40000000 bit, as record.y did in the round-trip test, and the three
    // points are still found.
    const GridBox prague{LongitudeToGrid(14.3), LatitudeToGrid(50.0), LongitudeToGrid(14.5),
                         LatitudeToGrid(50.2) | static_cast<int32_t>(0x40000000)};

    std::vector<FoundMark> found;
    std::set<uint32_t> seen;
    // The call returns the number of marks it appended and also adds their ids to `seen`.
    EXPECT_EQ(category->FindInBox(prague, 10, "", found, &seen), 3);
    std::vector<uint32_t> marks;
    for (const FoundMark& mark : found) {
        marks.push_back(mark.markId);
        EXPECT_EQ(mark.category, category.get());
        // A box search gives every mark a distance of 0.
        EXPECT_EQ(mark.distance, 0.0);
    }
    std::sort(marks.begin(), marks.end());
    const std::vector<uint32_t> expected = {(5u << 24) | ids[0], (5u << 24) | ids[1], (5u << 24) | ids[2]};
    EXPECT_EQ(marks, expected);
    EXPECT_EQ(seen, std::set<uint32_t>(expected.begin(), expected.end()));

    found.clear();
    // A limit of 2 stops the search at two of the three points.
    EXPECT_EQ(category->FindInBox(prague, 2, "", found), 2) << "the limit";
    found.clear();
    // A name pattern orders by name.
    EXPECT_EQ(category->FindInBox(prague, 10, "E", found), 2);
    ASSERT_EQ(found.size(), 2u);
    // The low 24 bits of the mark id are the row id. "E" matches Bridge and Castle but not Zoo,
    // and name order puts Bridge first.
    EXPECT_EQ(found[0].markId & 0xFFFFFF, static_cast<uint32_t>(ids[2])) << "Bridge";
    EXPECT_EQ(found[1].markId & 0xFFFFFF, static_cast<uint32_t>(ids[1])) << "Castle";

    found.clear();
    const GridPoint oldTown{LongitudeToGrid(14.4213), LatitudeToGrid(50.0875)};
    const GridBox czechia{LongitudeToGrid(12), LatitudeToGrid(48), LongitudeToGrid(19), LatitudeToGrid(51.5)};
    // Within the country box all five points are found and returned nearest first.
    EXPECT_EQ(category->FindNearest(oldTown, czechia, 10, "", found), 5);
    std::vector<std::string> order;
    for (const FoundMark& mark : found) {
        FavRecord read;
        // The row id is recovered from the mark by masking off the index byte.
        ASSERT_TRUE(category->GetFavorite(static_cast<int>(mark.markId & 0xFFFFFF), read));
        order.push_back(read.name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Bridge", "Castle", "Zoo", "Airport", "Brno Zoo"}));
    // Metres: the bridge is about 745 m from the square, the Brno zoo 178 km.
    EXPECT_NEAR(found[0].distance, 745, 20);
    EXPECT_NEAR(found[4].distance, 178000, 3000);
}

TEST(FavCatTest, SetNameMovesTheFileToTheFoldedName)
{
    TempDir dir;
    auto category = NewCategory(dir, "My places");
    ASSERT_TRUE(category->AddFavorite(Point("kept", 14, 50)));
    // The file is renamed to the folded name in the same folder, while the stored name keeps its
    // accents and case.
    ASSERT_TRUE(category->SetName("Moje místa"));
    EXPECT_EQ(category->Name(), "Moje místa");
    EXPECT_EQ(category->Path(), dir / "MOJE MISTA");
    EXPECT_FALSE(common::file::FileExists(dir / "My places"));
    // The category stays open on the moved file and keeps its favourite.
    EXPECT_TRUE(category->IsOpen());
    EXPECT_EQ(category->GetCount(""), 1);
    category->Close();
    EXPECT_EQ(Inspector(dir / "MOJE MISTA").Text("select catName from opt"), "Moje místa");

    FavCat reopened;
    ASSERT_TRUE(reopened.Open(dir / "MOJE MISTA"));
    EXPECT_EQ(reopened.Name(), "Moje místa");
    // The same name in other letters changes nothing; an empty one neither.
    EXPECT_TRUE(reopened.SetName("MOJE MÍSTA"));
    EXPECT_EQ(reopened.Name(), "Moje místa");
    EXPECT_FALSE(reopened.SetName(""));
    // The refused empty name left the file where it was.
    EXPECT_EQ(reopened.Path(), dir / "MOJE MISTA");
}

TEST(FavCatTest, SetNameNeverReplacesAnotherFileOrFolder)
{
    TempDir dir;
    // "Café" folds to the name of this existing category's file, "CAFE".
    auto other = NewCategory(dir, "CAFE");
    ASSERT_TRUE(other->AddFavorite(Point("theirs", 14, 50)));
    other->Close();
    // A folder whose name "import" folds to is also in the way of a rename.
    common::file::CreateDirectory(dir / "IMPORT");
    testsupport::WriteFile(dir / "IMPORT/trip.gpx", "<gpx/>");

    auto category = NewCategory(dir, "mine");
    for (const char* name : {"Café", "import"}) {
        CaptureSink sink("FavCat", LogError);
        EXPECT_FALSE(category->SetName(name)) << name;
        // Each refusal logs exactly one error on the FavCat channel, and the category keeps its
        // name and stays open.
        EXPECT_EQ(sink.Messages("FavCat").size(), 1u) << name;
        EXPECT_EQ(category->Name(), "mine");
        EXPECT_TRUE(category->IsOpen());
    }
    EXPECT_EQ(Inspector(dir / "CAFE").Int("select count(*) from fav"), 1);
    // Neither the other category nor the folder's contents were touched.
    EXPECT_EQ(testsupport::ReadFile(dir / "IMPORT/trip.gpx"), "<gpx/>");
}

TEST(FavCatTest, OptionSettersStoreChangedValues)
{
    TempDir dir;
    auto category = NewCategory(dir, "cat");
    EXPECT_TRUE(category->SetVisible(false));
    EXPECT_TRUE(category->SetAudible(true));
    EXPECT_TRUE(category->SetVoice(42));
    // Setting a value it already holds still returns true.
    EXPECT_TRUE(category->SetVisible(false));
    EXPECT_FALSE(category->Visible());
    EXPECT_TRUE(category->Audible());
    EXPECT_EQ(category->Voice(), 42u);
    // visible and audible are joined without a separator, so "01" means not visible and audible.
    EXPECT_EQ(Inspector(dir / "cat").Text("select visible || audible || '|' || voice from opt"), "01|42");
}

} // namespace
