/*
 * Checks how PackageDatabase::Init sets up, upgrades, repairs or refuses the "packages" file. The
 * expected schema is built from the statement texts exactly as sqlite_master keeps them.
 * WriteOldFile joins the same fragments to write files as versions 1 to 6 left them, so upgraded
 * files can be compared with new ones row by row. Each test reads the file through its own
 * connection with the Query, Exec, Dump and ReadFile helpers, never through the database object
 * under test.
 */
#include "support/CaptureSink.h"
#include "support/TempDir.h"
#include "support/engine/UpdaterTestSupport.h"
#include "updaterlib/PackageDatabase.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace updatertest;
using testsupport::CaptureSink;
using testsupport::TempDir;
using updaterlib::DbResult;
using updaterlib::PackageDatabase;

// The file format as other programs read it.
const std::string kPackagesV1 = "CREATE TABLE qnd_packages (\n"
                                "id INTEGER PRIMARY KEY,\n"
                                "name TEXT,\n"
                                "mandatory INTEGER DEFAULT 0,\n"
                                "translation TEXT COLLATE WCSCOLL,\n"
                                "description TEXT,\n"
                                "version TEXT,\n"
                                "type INTEGER,\n"
                                "status INTEGER DEFAULT 0,\n"
                                "operation INTEGER,\n"
                                "size INTEGER,\n"
                                "skin_width INTEGER,\n"
                                "skin_height INTEGER,\n"
                                "skin_density INTEGER,\n"
                                "voice_speaker TEXT,\n"
                                "voice_lang TEXT,\n"
                                "outdated INTEGER DEFAULT 0";
// Held apart from kPackagesV1 so that ExpectedSchema can put the added columns between the two,
// while WriteOldFile joins them directly for the version 1 table.
const std::string kPackagesEnd = ",\nCONSTRAINT package_unique UNIQUE (name, version, type)\n)";
// Split before its closing constraint, as the packages table is, because version 6 adds a size
// column here.
const std::string kFiles = "CREATE TABLE qnd_package_files (\n"
                           "id INTEGER PRIMARY KEY,\n"
                           "pkgid INTEGER,\n"
                           "file_path TEXT,\n"
                           "md5 TEXT,\n"
                           "target_dir TEXT,\n"
                           "source_path TEXT,\n"
                           "mode INTEGER";
const std::string kFilesEnd = ",\nFOREIGN KEY (pkgid) REFERENCES qnd_packages(id)\n)";
const std::string kGrouped = "CREATE TABLE qnd_grouped_packages (\n"
                             "pkgid INTEGER,\n"
                             "gid INTEGER,\n"
                             "FOREIGN KEY (pkgid) REFERENCES qnd_packages (id),\n"
                             "FOREIGN KEY (gid) REFERENCES qnd_groups (id),\n"
                             "PRIMARY KEY (gid, pkgid)\n"
                             ")";
// Split the same way, since version 4 adds the required column to groups.
const std::string kGroupsV1 = "CREATE TABLE qnd_groups (\n"
                              "id INTEGER PRIMARY KEY,\n"
                              "parent INTEGER,\n"
                              "name TEXT UNIQUE,\n"
                              "translation TEXT,\n"
                              "type INTEGER,\n"
                              "description TEXT";
const std::string kGroupsEnd = ",\nFOREIGN KEY (parent) REFERENCES qnd_groups(id)\n)";
// Holds a single row with the file's db_version and updater state; Init refuses the file if it
// finds any other number of rows.
const std::string kAppInfo = "CREATE TABLE app_info (\n"
                             "db_version INTEGER NOT NULL,\n"
                             "updater_state INTEGER NOT NULL,\n"
                             "version TEXT,\n"
                             "platform TEXT,\n"
                             "brand TEXT\n"
                             ")";
// The spacing, including the blank before the closing parenthesis, must match the text SQLite
// stores, because the tests compare sqlite_master sql as plain strings.
const std::string kRecursive =
    "CREATE TABLE qnd_recursive_groups (\ngid INTEGER,\ncontains INTEGER,\nPRIMARY KEY "
    "(gid,contains),\nFOREIGN KEY (gid) REFERENCES qnd_groups,\nFOREIGN KEY (contains) "
    "REFERENCES qnd_groups \n)";
// Builds the text of a view that lists each group g for which some package, reached through a
// subgroup that g contains and that subgroup's grouped packages, meets the condition. For example,
// "status >= 3" yields "WHERE package.status >= 3 AND subgroup.gid = g.id".
std::string View(const std::string& name, const char* condition)
{
    return "CREATE VIEW " + name
           + " AS\nSELECT\n    g.id id\nFROM qnd_groups g\nWHERE EXISTS (\n    SELECT 1\n    FROM "
             "qnd_recursive_groups subgroup\n    INNER JOIN qnd_grouped_packages grouped_package ON "
             "grouped_package.gid = subgroup.contains\n    INNER JOIN qnd_packages package ON package.id = "
             "grouped_package.pkgid\n    WHERE package."
           + condition + " AND subgroup.gid = g.id\n)";
}
// Together with the next view, this splits packages at status 3: this view takes 3 and above, the
// other takes everything below.
const std::string kViewUninstall = View("qnd_group_contain_package_to_uninstall", "status >= 3");
const std::string kViewInstall = View("qnd_group_contain_package_to_install", "status < 3");

// Lists the rows in rowid order, which is the order kSchemaQuery uses: tables with their
// autoindexes in creation order, then the two views, then the five lookup indexes. Autoindexes
// have no statement text, and Query shows that as "NULL".
Rows ExpectedSchema()
{
    // ALTER TABLE ... ADD writes each new column after the last one, before the table constraints.
    return {
        {"table", "qnd_packages",
         kPackagesV1
             + ", country_code TEXT, map_format INTEGER DEFAULT 0, recommended INTEGER DEFAULT 0, trial TEXT "
               "DEFAULT NULL, map_provider INTEGER DEFAULT NULL, map_release INTEGER DEFAULT NULL"
             + kPackagesEnd},
        {"index", "sqlite_autoindex_qnd_packages_1", "NULL"},
        {"table", "qnd_package_files", kFiles + ", size INTEGER DEFAULT 0" + kFilesEnd},
        {"table", "qnd_grouped_packages", kGrouped},
        {"index", "sqlite_autoindex_qnd_grouped_packages_1", "NULL"},
        {"table", "qnd_groups", kGroupsV1 + ", required INTEGER DEFAULT 0" + kGroupsEnd},
        {"index", "sqlite_autoindex_qnd_groups_1", "NULL"},
        {"table", "app_info", kAppInfo},
        {"table", "qnd_recursive_groups", kRecursive},
        {"index", "sqlite_autoindex_qnd_recursive_groups_1", "NULL"},
        {"view", "qnd_group_contain_package_to_uninstall", kViewUninstall},
        {"view", "qnd_group_contain_package_to_install", kViewInstall},
        // The lookup indexes every opening adds; older readers pass them by.
        {"index", "qnd_package_files_by_package",
         "CREATE INDEX qnd_package_files_by_package ON qnd_package_files (pkgid)"},
        {"index", "qnd_package_files_by_path",
         "CREATE INDEX qnd_package_files_by_path ON qnd_package_files (file_path COLLATE NOCASE)"},
        {"index", "qnd_grouped_packages_by_package",
         "CREATE INDEX qnd_grouped_packages_by_package ON qnd_grouped_packages (pkgid)"},
        {"index", "qnd_groups_by_parent", "CREATE INDEX qnd_groups_by_parent ON qnd_groups (parent)"},
        {"index", "qnd_recursive_groups_by_contained",
         "CREATE INDEX qnd_recursive_groups_by_contained ON qnd_recursive_groups (contains)"},
    };
}

// Rowid order follows creation order, so an exact match also checks the order in which Init
// created each object.
const char* kSchemaQuery = "SELECT type, name, sql FROM sqlite_master ORDER BY rowid";
// This order does not depend on when each object was created, so a file whose views were dropped
// and made again can still be compared.
const char* kSortedSchemaQuery = "SELECT type, name, sql FROM sqlite_master ORDER BY type, name";

// Sorting the rows compares type first, then name. Names are unique in sqlite_master, so the sql
// text never decides the order, and byte comparison matches SQLite's default BINARY ordering.
Rows Sorted(Rows rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The current schema with a table of the test's own, in the order of kSortedSchemaQuery.
Rows ExpectedSchemaWith(const std::string& table)
{
    Rows rows = ExpectedSchema();
    // Written without a space before the parenthesis, because sqlite_master keeps the text exactly
    // as the card test's CREATE TABLE seen(what TEXT) wrote it.
    rows.push_back({"table", table, "CREATE TABLE " + table + "(what TEXT)"});
    return Sorted(rows);
}

// A file as an older release left it, at `version`.
void WriteOldFile(const std::string& path, int version)
{
    // The version 1 layout: five tables, each statement ending in a semicolon, so that one Exec
    // runs the whole script.
    std::string sql = kPackagesV1 + kPackagesEnd + ";" + kFiles + kFilesEnd + ";" + kGrouped + ";" + kGroupsV1
                      + kGroupsEnd + ";" + kAppInfo + ";";
    // Each threshold below adds only what that version introduced, so a file written at version n
    // holds exactly the steps 1 to n.
    if (version >= 2)
        sql += kRecursive + ";";
    if (version >= 3)
        sql += kViewUninstall + ";" + kViewInstall + ";";
    // The columns are added in the same order that ExpectedSchema lists them, because ALTER places
    // them in the order they are added.
    if (version >= 4)
        sql +=
            "ALTER TABLE qnd_packages ADD country_code TEXT; ALTER TABLE qnd_packages ADD map_format INTEGER "
            "DEFAULT 0; ALTER TABLE qnd_packages ADD recommended INTEGER DEFAULT 0; ALTER TABLE qnd_groups "
            "ADD "
            "required INTEGER DEFAULT 0;";
    if (version >= 5)
        sql +=
            "ALTER TABLE qnd_packages ADD trial TEXT DEFAULT NULL; ALTER TABLE qnd_packages ADD map_provider "
            "INTEGER DEFAULT NULL; ALTER TABLE qnd_packages ADD map_release INTEGER DEFAULT NULL;";
    // Version 6 is the current layout, which matches the "6" that new files report.
    if (version >= 6)
        sql += "ALTER TABLE qnd_package_files ADD size INTEGER DEFAULT 0;";
    // updater_state 2 and version '1.0' are not defaults, so the upgrade test can see that the row
    // survives with only db_version changed.
    sql += "INSERT INTO app_info (db_version, updater_state, version) VALUES (" + std::to_string(version)
           + ", 2, '1.0');";
    // As the first row, this package gets id 1, which the card test uses for SetPackageStatus and
    // for its file record. Its later columns are left to their defaults.
    sql +=
        "INSERT INTO qnd_packages (name, version, type, status, operation) VALUES ('nav', '1.0', 1, 4, 1);";
    std::string error;
    // A failed ASSERT here returns only from this helper, not from the calling test; the error
    // text is printed with the failure.
    ASSERT_TRUE(Exec(path, sql, &error)) << error;
}

// Init on an empty folder must create exactly the current objects in order, and a second Init on
// the same file must leave its full dump unchanged.
TEST(PackageDatabaseSchemaTest, NewFileHasExactlyTheCurrentSchema)
{
    TempDir dir;
    PackageDatabase db(nullptr);
    ASSERT_EQ(db.Init(nullptr, dir.Path()), DbResult::Ok);
    EXPECT_EQ(db.FilePath(), dir / "packages");
    EXPECT_EQ(Query(dir / "packages", kSchemaQuery), ExpectedSchema());
    // A new app_info row holds version 6, updater state -1, and NULL for the remaining fields.
    EXPECT_EQ(Query(dir / "packages", "SELECT * FROM app_info"), (Rows{{"6", "-1", "NULL", "NULL", "NULL"}}));

    // Opening it again changes nothing.
    const std::string before = Dump(dir / "packages");
    ASSERT_EQ(db.Init(nullptr, dir.Path()), DbResult::Ok);
    EXPECT_EQ(Dump(dir / "packages"), before);
}

TEST(PackageDatabaseSchemaTest, OldFilesClimbToTheCurrentVersionKeepingTheirRows)
{
    // Version 6 is current and needs no step, so it is left out of this loop.
    for (int version : {1, 2, 3, 4, 5}) {
        TempDir dir;
        WriteOldFile(dir / "packages", version);
        PackageDatabase db(nullptr);
        // A step that ran twice would fail on its CREATE; one left out would show in the schema.
        ASSERT_EQ(db.Init(nullptr, dir.Path()), DbResult::Ok) << version;
        // Rowid order is compared, so the upgrade path must create indexes and views in the same
        // order as a new file.
        EXPECT_EQ(Query(dir / "packages", kSchemaQuery), ExpectedSchema()) << version;
        EXPECT_EQ(Query(dir / "packages", "SELECT db_version, updater_state, version FROM app_info"),
                  (Rows{{"6", "2", "1.0"}}));
        // map_format and recommended read 0 from their ALTER defaults, and trial and map_provider
        // read NULL, for a row written before those columns existed.
        EXPECT_EQ(
            Query(dir / "packages",
                  "SELECT name, status, map_format, recommended, trial, map_provider FROM qnd_packages"),
            (Rows{{"nav", "4", "0", "0", "NULL", "NULL"}}));
    }
}

TEST(PackageDatabaseSchemaTest, ACardDatabaseCarryingTriggersAndViewsOfItsOwnRunsNone)
{
    // A card prepared elsewhere: a trigger that takes every file record away
    // when a package changes, and a view of ours that says every group has
    // something to uninstall.
    for (int version : {3, 6}) {
        TempDir dir;
        const std::string path = dir / "packages";
        // Version 3 is upgraded during Init, while version 6 is already current; both must come
        // out stripped of foreign triggers and views.
        WriteOldFile(path, version);
        std::string error;
        // The seen table records each time a trigger fires. wipe fires on any package update and
        // spy on any app_info update, and extra is a view that belongs to no version.
        ASSERT_TRUE(
            Exec(path,
                 "CREATE TABLE seen(what TEXT);"
                 "INSERT INTO qnd_groups (id, name) VALUES (1, 'maps');"
                 "INSERT INTO qnd_package_files (pkgid, file_path) VALUES (1, 'nav.bin');"
                 "CREATE TRIGGER wipe AFTER UPDATE ON qnd_packages BEGIN "
                 "DELETE FROM qnd_package_files; INSERT INTO seen VALUES ('wipe'); END;"
                 "CREATE TRIGGER spy AFTER UPDATE ON app_info BEGIN INSERT INTO seen VALUES ('spy'); END;"
                 "DROP VIEW IF EXISTS qnd_group_contain_package_to_uninstall;"
                 "CREATE VIEW qnd_group_contain_package_to_uninstall AS SELECT id FROM qnd_groups;"
                 "CREATE VIEW extra AS SELECT 1;",
                 &error))
            << error;
        PackageDatabase db(nullptr);
        ASSERT_EQ(db.Init(nullptr, dir.Path()), DbResult::Ok) << version;
        // Updates a qnd_packages row, which would fire wipe if it still existed.
        ASSERT_EQ(db.SetPackageStatus(1, updaterlib::PackageStatus::Available), DbResult::Ok);
        // Closes the database before the checks below read the file through their own connections.
        db.Close();

        // No rows in seen means that neither trigger fired, during Init or during the update.
        EXPECT_EQ(Query(path, "SELECT count(*) FROM seen"), (Rows{{"0"}})) << version;
        EXPECT_EQ(Query(path, "SELECT file_path FROM qnd_package_files"), (Rows{{"nav.bin"}})) << version;
        // The schema is ours again: no trigger, our two views, nothing else.
        EXPECT_EQ(Query(path, kSortedSchemaQuery), ExpectedSchemaWith("seen")) << version;
        // The rebuilt view lists no group, because the only group, 'maps', has no package linked
        // to it.
        EXPECT_EQ(Query(path, "SELECT id FROM qnd_group_contain_package_to_uninstall"), Rows{}) << version;
    }
}

// For each case, Init must return the expected result, log the given error under PackageDb, leave
// the database closed, and leave the file unchanged byte for byte.
TEST(PackageDatabaseSchemaTest, UnusableFilesAreRefusedAndLeftUntouched)
{
    struct Case
    {
        const char* what;
        std::function<void(const std::string&)> make;
        DbResult expected;
        const char* message;
    };
    const Case cases[] = {
        {"version 0", [](const std::string& p) { WriteOldFile(p, 0); }, DbResult::UpgradeFailed,
         "Incompatible database version 0."},
        {"version 7",
         [](const std::string& p) {
             // Starts from a valid version 3 file and then raises the version one past the current
             // 6.
             WriteOldFile(p, 3);
             Exec(p, "UPDATE app_info SET db_version=7");
         },
         DbResult::UpgradeFailed, "Incompatible database version 7."},
        {"a step that fails",
         [](const std::string& p) {
             // Adding map_format in advance makes the version 4 step's own ALTER fail on a
             // duplicate column; the message names the target version and the failing query.
             WriteOldFile(p, 3);
             Exec(p, "ALTER TABLE qnd_packages ADD map_format INTEGER");
         },
         DbResult::UpgradeFailed,
         "Failed to upgrade package database to version 4 on query ALTER TABLE qnd_packages ADD map_format "
         "INTEGER DEFAULT 0"},
        {"not a database", [](const std::string& p) { testsupport::WriteFile(p, std::string(4096, 'x')); },
         DbResult::StatementFailed, "Failed to check sqlite_master."},
        {"app_info with two rows",
         [](const std::string& p) {
             // A second app_info row, which Init must refuse rather than choose between.
             WriteOldFile(p, 5);
             Exec(p, "INSERT INTO app_info (db_version, updater_state) VALUES (5, -1)");
         },
         DbResult::Inconsistent, "Wrong number of records in app_info table."},
        {"empty app_info",
         [](const std::string& p) {
             WriteOldFile(p, 5);
             Exec(p, "DELETE FROM app_info");
         },
         DbResult::Inconsistent, "Wrong number of records in app_info table."},
        {"app_info without db_version", [](const std::string& p) { Exec(p, "CREATE TABLE app_info (x)"); },
         DbResult::StatementFailed, "Failed to check package database version."},
        // The database fuzz target's finding: a trigger whose record names it
        // otherwise than its statement; dropping it would leave the record.
        {"a trigger named otherwise than its statement",
         [](const std::string& p) {
             WriteOldFile(p, 6);
             Exec(p,
                  "CREATE TRIGGER wipe AFTER UPDATE ON qnd_packages BEGIN DELETE FROM qnd_package_files; END;"
                  "PRAGMA writable_schema=ON;"
                  "UPDATE sqlite_master SET name='wIpe' WHERE name='wipe';");
         },
         DbResult::StatementFailed, "Failed to replace the views of '{dir}/packages'."},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir / "packages";
        c.make(path);
        // A snapshot of the raw bytes, compared after Init to show that a refused file is never
        // written.
        const std::string before = testsupport::ReadFile(path);
        // Collects the errors logged under PackageDb while this sink is alive, that is, during
        // this case.
        CaptureSink sink("PackageDb", common::debug::LogError);
        PackageDatabase db(nullptr);
        EXPECT_EQ(db.Init(nullptr, dir.Path()), c.expected) << c.what;
        EXPECT_FALSE(db.IsOpen()) << c.what;
        const auto messages = sink.Messages("PackageDb");
        std::string message = c.message;
        // The folder path differs on each run, so "{dir}", which is 5 characters long, is replaced
        // with it before comparing.
        if (const size_t at = message.find("{dir}"); at != std::string::npos)
            message.replace(at, 5, dir.Path());
        // The expected message only has to be among those logged; other messages may come with it.
        EXPECT_NE(std::find(messages.begin(), messages.end(), message), messages.end()) << c.what;
        EXPECT_EQ(testsupport::ReadFile(path), before) << c.what;
    }
}

// The file is cut to its first 100 bytes, which is the size of the SQLite header, so all the pages
// it describes are gone. Init must refuse it and leave those bytes as they are.
TEST(PackageDatabaseSchemaTest, TruncatedFileIsRefused)
{
    TempDir dir;
    {
        PackageDatabase db(nullptr);
        ASSERT_EQ(db.Init(nullptr, dir.Path()), DbResult::Ok);
    }
    const std::string whole = testsupport::ReadFile(dir / "packages");
    testsupport::WriteFile(dir / "packages", whole.substr(0, 100));
    PackageDatabase db(nullptr);
    EXPECT_EQ(db.Init(nullptr, dir.Path()), DbResult::StatementFailed);
    EXPECT_EQ(testsupport::ReadFile(dir / "packages"), whole.substr(0, 100));
}

// A folder that does not exist gives CannotOpen and exactly these two messages, in this order: the
// SQLite error, then the open failure naming the file.
TEST(PackageDatabaseSchemaTest, FolderThatCannotHoldTheFile)
{
    TempDir dir;
    CaptureSink sink("PackageDb", common::debug::LogError);
    PackageDatabase db(nullptr);
    EXPECT_EQ(db.Init(nullptr, dir / "missing"), DbResult::CannotOpen);
    const std::vector<std::string> expected = {
        "Sqlite error: unable to open database file on query (null)",
        "Failed to open package database '" + (dir / "missing") + "/packages'.",
    };
    EXPECT_EQ(sink.Messages("PackageDb"), expected);
}

// With an empty folder argument, Init puts the file in the "updates" folder under the settings'
// folder.
TEST(PackageDatabaseSchemaTest, WithoutAFolderTheSettingsUpdaterFolderIsUsed)
{
    TempDir dir;
    // Writing a placeholder makes the updates folder exist before Init; a missing folder gives
    // CannotOpen, as the test above shows.
    testsupport::WriteFile(dir / "updates/.keep", "");
    testsupport::MemorySettings settings(dir.Path());
    PackageDatabase db(&settings);
    ASSERT_EQ(db.Init(nullptr, ""), DbResult::Ok);
    EXPECT_EQ(db.FilePath(), dir / "updates/packages");
    EXPECT_EQ(Query(dir / "updates/packages", "SELECT db_version FROM app_info"), (Rows{{"6"}}));
}

} // namespace
