/*
 * Exercises PackageDatabase against a real SQLite file in a temporary folder. Each fixture test
 * opens the database in SetUp and stores packages with UpdateDatabase through Store. It then
 * drives the status, operation and file-mode setters, and checks both the readers' answers and raw
 * rows read with Query. Ids are looked up by name and version, so tests need not know how the
 * merge numbers rows. Other tests cover failures: a closed database, a dropped table, an emptied
 * app_info row. A reader thread checks that a merge is seen all or nothing, and a separate suite
 * checks the WCSCOLL collation for each configured language.
 */
#include "updaterlib/PackageDatabase.h"

#include "libs/data/sqlite/Command.h"
#include "support/CaptureSink.h"
#include "support/TempDir.h"
#include "support/engine/UpdaterTestSupport.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace {

using namespace updatertest;
using namespace updaterlib;
using testsupport::CaptureSink;
using testsupport::TempDir;

class PackageDatabaseTest : public ::testing::Test
{
protected:
    // Every test body relies on an opened database. With a null localization config, the collation
    // falls back to code-unit order, as the nullptr case of the collation test shows.
    void SetUp() override { ASSERT_EQ(db.Init(nullptr, dir.Path()), DbResult::Ok); }

    // Path of the database file inside the temporary folder; Query and Exec open it by this path
    // alongside db.
    std::string File() const { return dir / "packages"; }

    // Stores packages through a merge and answers their ids in order.
    std::vector<int> Store(std::vector<Package> packages)
    {
        // The single "maps" group is given to the merge, and packages without groups are put into
        // it, so every stored package belongs to a group the merge was handed.
        std::vector<PackageGroup> groups = {MakeGroup("maps")};
        for (Package& p : packages) {
            if (p.groups.empty())
                p.groups = {"maps"};
        }
        EXPECT_EQ(db.UpdateDatabase(groups, packages), DbResult::Ok);
        std::vector<int> ids;
        for (const Package& p : packages) {
            // Ids are read back rather than assumed, since the merge assigns them; a package the
            // merge did not store answers -1, which matches no row in later calls.
            const Rows rows = Query(File(), "SELECT id FROM qnd_packages WHERE name='" + p.name
                                                + "' AND version='" + p.version + "'");
            ids.push_back(rows.empty() ? -1 : std::stoi(rows[0][0]));
        }
        return ids;
    }

    Rows Column(const std::string& sql) { return Query(File(), sql); }

    TempDir dir;
    // Constructed with a null argument and opened only in SetUp; each test gets a fresh folder and
    // so an empty database.
    PackageDatabase db{nullptr};
};

// Reduces a result list to its ids, so that order and membership can be compared in one assertion.
std::vector<int> Ids(const std::vector<Package>& packages)
{
    std::vector<int> ids;
    for (const Package& p : packages)
        ids.push_back(p.id);
    return ids;
}

// The installed version that an install replaces keeps its order while the
// new one is prepared; the replaced ones are found for the processing.
TEST_F(PackageDatabaseTest, InstallingANewerVersionLeavesTheInstalledOneUntilProcessing)
{
    // Two versions each of europe and africa plus one asia; Store answers ids in this order, so
    // ids[0] is europe 1 and ids[4] is africa 0.
    const auto ids =
        Store({MakePackage("europe", "1", {}), MakePackage("europe", "2", {}), MakePackage("asia", "1", {}),
               MakePackage("africa", "1", {}), MakePackage("africa", "0", {})});
    const int oldEurope = ids[0], newEurope = ids[1], asia = ids[2], africa = ids[3], oldAfrica = ids[4];
    // Only the older europe is installed; both africas stay available, so neither can replace the
    // other.
    ASSERT_EQ(db.SetPackageStatus(oldEurope, PackageStatus::Installed), DbResult::Ok);

    std::vector<Package> touched;
    ASSERT_EQ(
        db.SetPackageOperations({{newEurope, PackageOrder::Install}, {asia, PackageOrder::Delete}}, touched),
        DbResult::Ok);
    // touched holds only the packages whose operation was set, in request order, and carries the
    // new operation in memory too.
    EXPECT_EQ(Ids(touched), (std::vector<int>{newEurope, asia}));
    // Raw rows: the installed europe and both africas keep the value 1 they had after the merge,
    // while newEurope reads 4 and asia 2. The replaced version is not marked at this stage.
    EXPECT_EQ(Column("SELECT id, operation FROM qnd_packages ORDER BY id"),
              (Rows{{std::to_string(oldEurope), "1"},
                    {std::to_string(newEurope), "4"},
                    {std::to_string(asia), "2"},
                    {std::to_string(africa), "1"},
                    {std::to_string(oldAfrica), "1"}}));
    EXPECT_EQ(touched[0].operation, PackageOrder::Install);
    EXPECT_EQ(touched[1].operation, PackageOrder::Delete);

    // Only an installed version of the same name is replaced.
    std::vector<Package> replaced;
    // asia has no other version and africa has no installed one, so only oldEurope, installed and
    // sharing newEurope's name, is answered.
    ASSERT_EQ(db.GetReplacedPackages({newEurope, asia, africa}, replaced), DbResult::Ok);
    EXPECT_EQ(Ids(replaced), (std::vector<int>{oldEurope}));
    // An empty id list still answers Ok and clears the output, unlike GetPackagesByIds, which
    // refuses one.
    ASSERT_EQ(db.GetReplacedPackages({}, replaced), DbResult::Ok);
    EXPECT_TRUE(replaced.empty());
}

TEST_F(PackageDatabaseTest, FilesInstalledByAnotherPackageAtTheSamePlace)
{
    // All three files have the same name. "new" differs from "old" only in the letter case of path
    // and folder, and "other" lies in the root folder rather than maps.
    std::vector<Package> packages = {MakePackage("old", "1", {}, {MakeFile("x.map", "maps")}),
                                     MakePackage("new", "1", {}, {MakeFile("X.MAP", "Maps")}),
                                     MakePackage("other", "1", {}, {MakeFile("x.map", "")})};
    Store(packages);
    // Finds the single file row of a package by the package's name; each package here has exactly
    // one file.
    const auto fileId = [this](const std::string& name) {
        return std::stoi(Column("SELECT f.id FROM qnd_package_files f JOIN qnd_packages p ON p.id = f.pkgid "
                                "WHERE p.name='"
                                + name + "'")[0][0]);
    };
    // Starts true so that the first check shows the call writes false rather than leaving the
    // value alone.
    bool installed = true;
    ASSERT_EQ(db.IsFileInstalledByAnother(fileId("old"), installed), DbResult::Ok);
    EXPECT_FALSE(installed) << "nobody has it installed";
    ASSERT_EQ(db.SetFileMode(fileId("new"), FileMode::Installed), DbResult::Ok);
    ASSERT_EQ(db.SetFileMode(fileId("other"), FileMode::Installed), DbResult::Ok);
    ASSERT_EQ(db.IsFileInstalledByAnother(fileId("old"), installed), DbResult::Ok);
    EXPECT_TRUE(installed) << "the same place in another letter case, as a card sees it";
    // "new" is installed but is the record asked about, and "other" is installed in another
    // folder, so neither counts.
    ASSERT_EQ(db.IsFileInstalledByAnother(fileId("new"), installed), DbResult::Ok);
    EXPECT_FALSE(installed) << "only its own record and one in another folder";
}

TEST_F(PackageDatabaseTest, ReadersSelectByOrderAndStatus)
{
    struct Case
    {
        const char* name;
        PackageStatus status;
        PackageOrder order;
    };
    // One package per status and operation pair, named after the pair, so the expected reader
    // answers read as a list of names.
    const Case cases[] = {
        {"prepared-install", PackageStatus::Prepared, PackageOrder::Install},
        {"available-install", PackageStatus::Available, PackageOrder::Install},
        {"installed-delete", PackageStatus::Installed, PackageOrder::Delete},
        {"preparing-delete", PackageStatus::Preparing, PackageOrder::Delete},
        {"available-delete", PackageStatus::Available, PackageOrder::Delete},
        {"preparing-none", PackageStatus::Preparing, PackageOrder::None},
        {"installed-none", PackageStatus::Installed, PackageOrder::None},
    };
    std::vector<Package> packages;
    for (const Case& c : cases)
        packages.push_back(MakePackage(c.name, "1", {}));
    const auto ids = Store(packages);
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Status and operation are set after the merge, which stores each package as Available
        // with no operation, as the round-trip test reads back.
        ASSERT_EQ(db.SetPackageStatus(ids[i], cases[i].status), DbResult::Ok);
        ASSERT_EQ(db.SetPackageOperation(ids[i], cases[i].order), DbResult::Ok);
    }
    auto names = [](const std::vector<Package>& list) {
        std::vector<std::string> out;
        for (const Package& p : list)
            out.push_back(p.name);
        return out;
    };
    // A stale entry shows that each reader replaces the list's contents rather than appending to
    // them.
    std::vector<Package> list = {Package("stale", "0", 0, false)};
    // Only Prepared with Install qualifies; an Install on an Available package is not prepared
    // yet.
    ASSERT_EQ(db.GetPreparedInstalls(list), DbResult::Ok);
    EXPECT_EQ(names(list), std::vector<std::string>{"prepared-install"});
    // Delete on Installed and on Preparing packages counts; Delete on an Available package does
    // not.
    ASSERT_EQ(db.GetPendingDeletes(list), DbResult::Ok);
    EXPECT_EQ(names(list), (std::vector<std::string>{"installed-delete", "preparing-delete"}));
    // Preparing packages count whatever their operation; an Installed one with no operation does
    // not.
    ASSERT_EQ(db.GetPackagesInWork(list), DbResult::Ok);
    EXPECT_EQ(names(list), (std::vector<std::string>{"preparing-delete", "preparing-none"}));
}

TEST_F(PackageDatabaseTest, PackageRecordsRoundTrip)
{
    Package p = MakePackage("cz-map", "2015.1", {"maps", "europe"},
                            {MakeFile("cz.map", "maps", "00ff10AB"), MakeFile("cz.poi", "", "abc")});
    p.mandatory = true;
    p.recommended = true;
    p.description = "Czech Republic";
    // 3'000'000'000 is above the signed 32-bit range, so the size must survive storage as
    // unsigned; the file size below exceeds 32 bits altogether.
    p.size = 3'000'000'000u;
    p.skinWidth = 480;
    p.skinHeight = 272;
    p.skinDensity = 96;
    p.voiceSpeaker = "Jana";
    p.voiceLang = "cs";
    p.countryCode = "CZE";
    p.mapFormat = 0x1A;
    p.mapProvider = 4;
    p.mapRelease = 2015;
    p.trial = "30";
    p.files[0].size = 5'000'000'000u;
    std::vector<PackageGroup> groups = {MakeGroup("maps"), MakeGroup("europe", "maps")};
    ASSERT_EQ(db.UpdateDatabase(groups, {p}), DbResult::Ok);
    const int id = std::stoi(Column("SELECT id FROM qnd_packages")[0][0]);

    std::vector<Package> read;
    // The unknown id 999 is skipped silently: one id matches, one package comes back, and the call
    // answers Ok.
    ASSERT_EQ(db.GetPackagesByIds({id, 999}, read), DbResult::Ok);
    ASSERT_EQ(read.size(), 1u);
    const Package& r = read[0];
    EXPECT_EQ(r.id, id);
    EXPECT_EQ(r.name, "cz-map");
    EXPECT_EQ(r.version, "2015.1");
    // The translation was never set here and reads back as name and version joined by a space.
    EXPECT_EQ(r.translation, "cz-map 2015.1");
    EXPECT_EQ(r.type, PackageTypeMap);
    EXPECT_EQ(r.status, PackageStatus::Available);
    EXPECT_EQ(r.operation, PackageOrder::None);
    EXPECT_TRUE(r.mandatory);
    EXPECT_TRUE(r.recommended);
    EXPECT_FALSE(r.outdated);
    EXPECT_EQ(r.size, 3'000'000'000u);
    EXPECT_EQ(r.description, "Czech Republic");
    EXPECT_EQ(r.skinWidth, 480);
    EXPECT_EQ(r.skinHeight, 272);
    EXPECT_EQ(r.skinDensity, 96);
    EXPECT_EQ(r.voiceSpeaker, "Jana");
    EXPECT_EQ(r.voiceLang, "cs");
    EXPECT_EQ(r.countryCode, "CZE");
    EXPECT_EQ(r.mapFormat, 0x1Au);
    EXPECT_EQ(r.mapProvider, 4);
    EXPECT_EQ(r.mapRelease, 2015u);
    EXPECT_EQ(r.trial, "30");
    // Groups come back in the order given ("maps" before "europe"), not sorted.
    EXPECT_EQ(r.groups, (std::vector<std::string>{"maps", "europe"}));
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[0].path, "cz.map");
    EXPECT_EQ(r.files[0].targetDir, "maps");
    // Hex digits are read in either case into bytes, so "AB" and "ab" give the same byte.
    EXPECT_EQ(r.files[0].md5, (std::vector<uint8_t>{0x00, 0xff, 0x10, 0xab}));
    EXPECT_EQ(r.files[0].url, "http://example.invalid/cz.map");
    EXPECT_EQ(r.files[0].mode, FileMode::NothingLocal);
    EXPECT_EQ(r.files[0].packageId, id);
    EXPECT_EQ(r.files[0].size, 5'000'000'000u);
    EXPECT_EQ(r.files[1].size, 0u);
    // An odd-length digest gets a leading zero: "abc" becomes 0x0a, 0xbc.
    EXPECT_EQ(r.files[1].md5, (std::vector<uint8_t>{0x0a, 0xbc}));
    // Stored digests are the parsed bytes written back as lower-case hex, so "abc" is stored as
    // "0abc".
    EXPECT_EQ(Column("SELECT md5 FROM qnd_package_files ORDER BY id"), (Rows{{"00ff10ab"}, {"0abc"}}));

    // Setting one file's mode leaves its sibling untouched, as the re-read shows.
    ASSERT_EQ(db.SetFileMode(r.files[1].id, FileMode::Verified), DbResult::Ok);
    ASSERT_EQ(db.GetPackagesByIds({id}, read), DbResult::Ok);
    EXPECT_EQ(read[0].files[1].mode, FileMode::Verified);
    EXPECT_EQ(read[0].files[0].mode, FileMode::NothingLocal);
}

TEST_F(PackageDatabaseTest, EmptyIdListIsRefusedWithoutAQuery)
{
    std::vector<Package> list = {Package("kept", "1", 0, false)};
    // An empty list answers EmptyIds before any query and leaves the output list as it was.
    EXPECT_EQ(db.GetPackagesByIds({}, list), DbResult::EmptyIds);
    EXPECT_EQ(list.size(), 1u);
    PackageDatabase closed(nullptr);
    // The empty-list check comes before the open check: a closed database still answers EmptyIds,
    // and NotOpen only for a real id.
    EXPECT_EQ(closed.GetPackagesByIds({}, list), DbResult::EmptyIds);
    EXPECT_EQ(closed.GetPackagesByIds({1}, list), DbResult::NotOpen);
}

TEST_F(PackageDatabaseTest, FinishUninstallRemovesOutdatedPackagesAndResetsOthers)
{
    const auto ids = Store({MakePackage("old", "1", {}, {MakeFile("old.map")}),
                            MakePackage("current", "1", {}, {MakeFile("current.map")})});
    for (int id : ids) {
        ASSERT_EQ(db.SetPackageStatus(id, PackageStatus::Installed), DbResult::Ok);
        ASSERT_EQ(db.SetPackageOperation(id, PackageOrder::Delete), DbResult::Ok);
    }
    std::vector<Package> packages;
    ASSERT_EQ(db.GetPackagesByIds(ids, packages), DbResult::Ok);
    // outdated is set only on the in-memory package handed over, so FinishUninstall decides from
    // its argument, not from the stored row.
    packages[0].outdated = true;

    ASSERT_EQ(db.FinishUninstall(packages[0]), DbResult::Ok);
    ASSERT_EQ(db.FinishUninstall(packages[1]), DbResult::Ok);
    // The outdated package goes with its file and group rows; the current one stays, reset to
    // status 1 and operation 1.
    EXPECT_EQ(Column("SELECT name, status, operation FROM qnd_packages"), (Rows{{"current", "1", "1"}}));
    EXPECT_EQ(Column("SELECT file_path FROM qnd_package_files"), (Rows{{"current.map"}}));
    EXPECT_EQ(Column("SELECT pkgid FROM qnd_grouped_packages"), (Rows{{std::to_string(ids[1])}}));
}

TEST_F(PackageDatabaseTest, AppInfoValues)
{
    std::string value = "untouched";
    EXPECT_EQ(db.GetPlatform(value), DbResult::Ok);
    // With no value stored yet, GetPlatform answers Ok and clears the string.
    EXPECT_EQ(value, "");
    ASSERT_EQ(db.SetPlatform("WinCE"), DbResult::Ok);
    ASSERT_EQ(db.SetBrand("Trevandor"), DbResult::Ok);
    ASSERT_EQ(db.SetVersion("3.1"), DbResult::Ok);
    ASSERT_EQ(db.SetUpdaterState(UpdaterState::Processing), DbResult::Ok);
    EXPECT_EQ(db.GetPlatform(value), DbResult::Ok);
    EXPECT_EQ(value, "WinCE");
    EXPECT_EQ(db.GetBrand(value), DbResult::Ok);
    EXPECT_EQ(value, "Trevandor");
    // All settings live in one app_info row, which each setter updates in place.
    EXPECT_EQ(Column("SELECT * FROM app_info"), (Rows{{"6", "3", "3.1", "WinCE", "Trevandor"}}));

    // Once the row is gone, getters answer NoValue and setters Inconsistent, and no setter inserts
    // a new row, as the final empty read confirms.
    ASSERT_TRUE(Exec(File(), "DELETE FROM app_info"));
    EXPECT_EQ(db.GetPlatform(value), DbResult::NoValue);
    EXPECT_EQ(db.GetBrand(value), DbResult::NoValue);
    EXPECT_EQ(db.SetPlatform("x"), DbResult::Inconsistent);
    EXPECT_EQ(db.SetBrand("x"), DbResult::Inconsistent);
    EXPECT_EQ(db.SetVersion("x"), DbResult::Inconsistent);
    EXPECT_EQ(db.SetUpdaterState(UpdaterState::Synchronizing), DbResult::Inconsistent);
    EXPECT_TRUE(Column("SELECT * FROM app_info").empty());
}

TEST_F(PackageDatabaseTest, ApplicationVersionComesFromTheCurrentApplicationPackage)
{
    ASSERT_EQ(db.SetVersion("0.9"), DbResult::Ok);
    CaptureSink sink("PackageDb", common::debug::LogWarning);
    // Only a map package named nav exists, so no application package can supply a version.
    Store({MakePackage("nav", "1.0", {}, {}, PackageTypeMap)});
    // This failure is answered as NotOpen and logged as one warning, and the stored version stays
    // 0.9.
    EXPECT_EQ(db.SetApplicationFromInstalled(), DbResult::NotOpen);
    EXPECT_EQ(sink.Messages("PackageDb", common::debug::LogWarning),
              std::vector<std::string>{"No current application version found."});
    EXPECT_EQ(Column("SELECT version FROM app_info"), (Rows{{"0.9"}}));

    // The second merge adds an application package named nav, whose version 2.0 is then written to
    // app_info.
    Store({MakePackage("nav", "1.0", {}, {}, PackageTypeMap),
           MakePackage("nav", "2.0", {}, {}, PackageTypeApplication)});
    ASSERT_EQ(db.SetApplicationFromInstalled(), DbResult::Ok);
    EXPECT_EQ(Column("SELECT version FROM app_info"), (Rows{{"2.0"}}));
}

TEST_F(PackageDatabaseTest, FailedStatementsAreLoggedAndAnswered)
{
    const auto ids = Store({MakePackage("a", "1", {})});
    // The files table is dropped behind the database's back, so every statement that reads or
    // writes files fails.
    ASSERT_TRUE(Exec(File(), "DROP TABLE qnd_package_files"));
    CaptureSink sink("PackageDb", common::debug::LogError);
    std::vector<Package> list;
    EXPECT_EQ(db.GetPackagesByIds(ids, list), DbResult::StatementFailed);
    EXPECT_EQ(db.SetFileMode(1, FileMode::DownloadStarted), DbResult::StatementFailed);
    // The merge needs the table too, and fails as a whole.
    EXPECT_EQ(db.UpdateDatabase({MakeGroup("maps")}, {MakePackage("b", "1", {"maps"})}),
              DbResult::StatementFailed);
    // The failed merge left the earlier catalogue as it was: "a" is there and "b" was not added.
    EXPECT_EQ(Query(File(), "SELECT name FROM qnd_packages"), (Rows{{"a"}}));
    // Each failure is logged with the SQLite message followed by the statement text, as the
    // expected line shows.
    const auto messages = sink.Messages("PackageDb");
    EXPECT_NE(
        std::find(messages.begin(), messages.end(),
                  "Sqlite error: no such table: qnd_package_files on query UPDATE qnd_package_files SET "
                  "mode= :mode WHERE id= :id"),
        messages.end());
}

TEST_F(PackageDatabaseTest, ClosedDatabaseAnswersNotOpen)
{
    PackageDatabase closed(nullptr);
    std::vector<Package> list;
    std::string text;
    // The index in the failure message names the operation that did not answer NotOpen.
    const std::vector<std::function<DbResult()>> operations = {
        [&] { return closed.UpdateDatabase({}, {}); },
        [&] {
            return closed.SetPackageOperations({{1, PackageOrder::Install}}, list);
        },
        [&] { return closed.GetPreparedInstalls(list); },
        [&] { return closed.GetPendingDeletes(list); },
        [&] { return closed.GetPackagesInWork(list); },
        [&] { return closed.SetPackageStatus(1, PackageStatus::Available); },
        [&] { return closed.SetPackageOperation(1, PackageOrder::None); },
        [&] { return closed.SetFileMode(1, FileMode::NothingLocal); },
        [&] { return closed.FinishUninstall(Package()); },
        [&] { return closed.GetPlatform(text); },
        [&] { return closed.GetBrand(text); },
        [&] { return closed.SetVersion("1"); },
        [&] { return closed.SetPlatform("1"); },
        [&] { return closed.SetBrand("1"); },
        [&] { return closed.SetApplicationFromInstalled(); },
        [&] { return closed.SetUpdaterState(UpdaterState::Synchronizing); },
    };
    for (size_t i = 0; i < operations.size(); ++i)
        EXPECT_EQ(operations[i](), DbResult::NotOpen) << "operation " << i;
}

TEST_F(PackageDatabaseTest, ReadersNeverSeeAHalfMergedCatalogue)
{
    constexpr int kPackages = 2000;
    std::vector<Package> packages;
    std::vector<int> ids;
    for (int i = 0; i < kPackages; ++i) {
        packages.push_back(
            MakePackage("p" + std::to_string(i), "1", {"maps"}, {MakeFile("f" + std::to_string(i))}));
        // Ids are expected to run from 1 in insertion order in the empty database, so the reader
        // can ask for them before they exist.
        ids.push_back(i + 1);
    }
    std::atomic<bool> readerStarted = false;
    std::atomic<bool> mergeDone = false;
    std::set<size_t> seen;
    // Failed reads are recorded as SIZE_MAX, so any error also breaks the final check.
    std::thread reader([&] {
        std::vector<Package> read;
        bool last = false;
        while (!last) {
            // mergeDone is read before the query, so the last pass starts after the merge has
            // finished and must see all of it.
            last = mergeDone;
            readerStarted = true;
            if (db.GetPackagesByIds(ids, read) == DbResult::Ok)
                seen.insert(read.size());
            else
                seen.insert(SIZE_MAX);
        }
    });
    // The merge starts only once the reader is running, so reads can overlap it.
    while (!readerStarted)
        std::this_thread::yield();
    EXPECT_EQ(db.UpdateDatabase({MakeGroup("maps")}, packages), DbResult::Ok);
    mergeDone = true;
    reader.join();
    // The final pass sees the whole catalogue; every pass sees either none or all of it, never a
    // partial count or an error.
    EXPECT_TRUE(seen.count(kPackages));
    for (size_t count : seen)
        EXPECT_TRUE(count == 0 || count == kPackages) << count;
}

// Display names in the order the collation gives them.
std::vector<std::string> SortedTranslations(PackageDatabase& db)
{
    std::vector<std::string> names;
    // The lock is held while the command uses the database's connection; name breaks ties between
    // equal translations.
    auto lock = db.Lock();
    data::sqlite::Command cmd(db);
    EXPECT_TRUE(
        cmd.Create("SELECT translation FROM qnd_packages ORDER BY translation COLLATE WCSCOLL, name"));
    while (cmd.GetRow())
        names.emplace_back(cmd.GetText(0));
    return names;
}

TEST(PackageDatabaseCollationTest, TranslationsSortByTheUsersLanguage)
{
    const std::vector<std::string> texts = {"hrad", "chata", "cesta", "Čechy", "ulice", "Zlín", "zámek"};
    struct Case
    {
        std::unique_ptr<LocalizationConfig> config;
        std::vector<std::string> expected;
    };
    Case cases[3];
    // Czech collation puts "Č" right after "c" and "ch" after "h", and orders "zámek" before
    // "Zlín" regardless of case.
    cases[0] = {std::make_unique<FixedLanguage>("czech"),
                {"cesta", "Čechy", "hrad", "chata", "ulice", "zámek", "Zlín"}};
    // Code-unit order: capitals first, accented letters last.
    cases[1] = {std::make_unique<FixedLanguage>(""),
                {"Zlín", "cesta", "chata", "hrad", "ulice", "zámek", "Čechy"}};
    // No config behaves like an empty language name: plain code-unit order.
    cases[2] = {nullptr, {"Zlín", "cesta", "chata", "hrad", "ulice", "zámek", "Čechy"}};
    for (const Case& c : cases) {
        TempDir dir;
        PackageDatabase db(nullptr);
        ASSERT_EQ(db.Init(c.config.get(), dir.Path()), DbResult::Ok);
        std::vector<Package> packages;
        for (const std::string& text : texts) {
            packages.push_back(MakePackage(text, "1", {"all"}));
            packages.back().translation = text;
        }
        ASSERT_EQ(db.UpdateDatabase({MakeGroup("all")}, packages), DbResult::Ok);
        EXPECT_EQ(SortedTranslations(db), c.expected) << (c.config ? c.config->GetLanguageName() : "none");
    }
}

TEST(PackageDatabaseCollationTest, EnglishAndGermanFollowTheirLanguage)
{
    // In English and German "ä" sorts with "a"; by code units it follows "z".
    for (const char* language : {"english", "german"}) {
        TempDir dir;
        FixedLanguage config(language);
        PackageDatabase db(nullptr);
        ASSERT_EQ(db.Init(&config, dir.Path()), DbResult::Ok);
        std::vector<Package> packages;
        for (const char* text : {"zebra", "äpfel", "birne"}) {
            packages.push_back(MakePackage(text, "1", {"all"}));
            packages.back().translation = text;
        }
        ASSERT_EQ(db.UpdateDatabase({MakeGroup("all")}, packages), DbResult::Ok);
        EXPECT_EQ(SortedTranslations(db), (std::vector<std::string>{"äpfel", "birne", "zebra"})) << language;
    }
}

} // namespace
