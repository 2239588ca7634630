/*
 * Tests how PackageDatabase::UpdateDatabase merges a catalogue of groups and packages into the
 * SQLite file "packages" in a temporary folder. Each test builds groups and packages with the
 * updatertest helpers and merges them once or twice. It then reads the tables back as Rows of
 * strings, in which a SQL null reads as "NULL". The cases cover group parent resolution and
 * closure, new versions outdating old ones, and which fields of a known package a merge refreshes.
 * They also cover duplicate memberships, rollback of a failing merge, and that a merge leaves the
 * schema as it was.
 */
#include "support/CaptureSink.h"
#include "support/TempDir.h"
#include "support/engine/UpdaterTestSupport.h"
#include "updaterlib/PackageDatabase.h"

#include <gtest/gtest.h>

namespace {

using namespace updatertest;
using namespace updaterlib;
using testsupport::CaptureSink;
using testsupport::TempDir;

class CatalogueMergeTest : public ::testing::Test
{
protected:
    // Every test starts from a freshly initialised database in its own folder; a failed Init stops
    // the test before any merge.
    void SetUp() override { ASSERT_EQ(db.Init(nullptr, dir.Path()), DbResult::Ok); }

    // Reads the file "packages" in the test folder directly, without going through
    // PackageDatabase.
    Rows Q(const std::string& sql) { return Query(dir / "packages", sql); }
    std::string GroupId(const std::string& name)
    {
        // Takes the first column of the first row, so the named group must exist when this is
        // called.
        return Q("SELECT id FROM qnd_groups WHERE name='" + name + "'")[0][0];
    }
    std::string PackageId(const std::string& name, const std::string& version)
    {
        return Q("SELECT id FROM qnd_packages WHERE name='" + name + "' AND version='" + version + "'")[0][0];
    }
    // (group name, contained group name) pairs of the closure.
    Rows Closure()
    {
        // Pairs each group with itself and with every group below it, sorted so comparisons do not
        // depend on insertion order.
        return Q("SELECT g.name, c.name FROM qnd_recursive_groups r JOIN qnd_groups g ON g.id = r.gid JOIN "
                 "qnd_groups c ON c.id = r.contains ORDER BY g.name, c.name");
    }

    TempDir dir;
    // Constructed with null and opened by Init in SetUp.
    PackageDatabase db{nullptr};
};

TEST_F(CatalogueMergeTest, GroupTreeIsResolvedInASecondPassAndClosed)
{
    // Children come before their parents; "lost" names a parent that does not exist.
    const std::vector<PackageGroup> groups = {
        MakeGroup("prague", "czechia"), MakeGroup("czechia", "europe"), MakeGroup("europe"),
        MakeGroup("lost", "atlantis"),  MakeGroup("empty", "europe"),
    };
    const std::vector<Package> packages = {MakePackage("prague-map", "1", {"prague"}),
                                           MakePackage("lost-map", "1", {"lost"})};
    // Parents are looked up only after every group is stored, so the children listed before their
    // parents still find them.
    ASSERT_EQ(db.UpdateDatabase(groups, packages), DbResult::Ok);

    // The LEFT JOIN keeps groups whose parent is unresolved. "lost" names "atlantis", which is
    // absent, so its parent stays null and the merge still succeeds.
    EXPECT_EQ(Q("SELECT g.name, p.name FROM qnd_groups g LEFT JOIN qnd_groups p ON p.id = g.parent ORDER BY "
                "g.name"),
              (Rows{{"czechia", "europe"}, {"europe", "NULL"}, {"lost", "NULL"}, {"prague", "czechia"}}));
    // Checks the stored value itself is null, not only that the join found no match.
    EXPECT_EQ(Q("SELECT parent FROM qnd_groups WHERE name IN ('europe', 'lost')"),
              (Rows{{"NULL"}, {"NULL"}}));
    // Worked example: europe contains czechia, which contains prague, so europe pairs with
    // czechia, europe and prague, while lost pairs only with itself.
    EXPECT_EQ(Closure(), (Rows{{"czechia", "czechia"},
                               {"czechia", "prague"},
                               {"europe", "czechia"},
                               {"europe", "europe"},
                               {"europe", "prague"},
                               {"lost", "lost"},
                               {"prague", "prague"}}));
    // "empty" had no package in itself or below it.
    EXPECT_TRUE(Q("SELECT id FROM qnd_groups WHERE name='empty'").empty());
    EXPECT_EQ(Q("SELECT translation, type, required FROM qnd_groups WHERE name='europe'"),
              (Rows{{"Group europe", "0", "0"}}));
}

TEST_F(CatalogueMergeTest, GroupParentsThatFormACycleStillMerge)
{
    const std::vector<PackageGroup> groups = {MakeGroup("a", "c"), MakeGroup("b", "a"), MakeGroup("c", "b"),
                                              MakeGroup("self", "self")};
    // Each of a, b and c reaches the other two through the cycle, so the closure holds all nine
    // pairs. The merge has to stop following parents to finish at all.
    ASSERT_EQ(db.UpdateDatabase(groups, {MakePackage("p", "1", {"a"}), MakePackage("q", "1", {"self"})}),
              DbResult::Ok);
    EXPECT_EQ(Closure(), (Rows{{"a", "a"},
                               {"a", "b"},
                               {"a", "c"},
                               {"b", "a"},
                               {"b", "b"},
                               {"b", "c"},
                               {"c", "a"},
                               {"c", "b"},
                               {"c", "c"},
                               {"self", "self"}}));
}

TEST_F(CatalogueMergeTest, NewVersionsOutdateOldOnesAndUndownloadedOnesGo)
{
    const std::vector<PackageGroup> groups = {MakeGroup("maps")};
    std::vector<Package> first = {
        MakePackage("never-downloaded", "1", {"maps"}, {MakeFile("a1.map")}),
        MakePackage("prepared", "1", {"maps"}, {MakeFile("b1.map")}),
        MakePackage("installed", "1", {"maps"}, {MakeFile("c1.map")}),
        MakePackage("dropped", "1", {"maps"}, {MakeFile("d1.map")}),
        MakePackage("unchanged", "1", {"maps"}, {MakeFile("e1.map")}),
    };
    // Only the first catalogue marks it mandatory; the second lists it without the flag, and the
    // stored row follows the newer value.
    first[4].mandatory = true;
    ASSERT_EQ(db.UpdateDatabase(groups, first), DbResult::Ok);
    ASSERT_EQ(db.SetPackageStatus(std::stoi(PackageId("prepared", "1")), PackageStatus::Prepared),
              DbResult::Ok);
    ASSERT_EQ(db.SetPackageStatus(std::stoi(PackageId("installed", "1")), PackageStatus::Installed),
              DbResult::Ok);

    const std::vector<Package> second = {
        MakePackage("never-downloaded", "2", {"maps"}, {MakeFile("a2.map")}),
        MakePackage("prepared", "2", {"maps"}, {MakeFile("b2.map")}),
        MakePackage("installed", "2", {"maps"}, {MakeFile("c2.map")}),
        MakePackage("unchanged", "1", {"maps"}, {MakeFile("e1.map")}),
    };
    // Neither "dropped" nor version 1 of "never-downloaded" had been downloaded, so both are
    // removed. Version 1 of "prepared" and "installed" stays, flagged outdated and keeping the
    // status it was given.
    ASSERT_EQ(db.UpdateDatabase(groups, second), DbResult::Ok);
    EXPECT_EQ(Q("SELECT name, version, status, outdated, mandatory FROM qnd_packages ORDER BY name, version"),
              (Rows{{"installed", "1", "4", "1", "0"},
                    {"installed", "2", "1", "0", "0"},
                    {"never-downloaded", "2", "1", "0", "0"},
                    {"prepared", "1", "3", "1", "0"},
                    {"prepared", "2", "1", "0", "0"},
                    {"unchanged", "1", "1", "0", "0"}}));
    // The deleted packages took their files and memberships with them.
    EXPECT_EQ(Q("SELECT file_path FROM qnd_package_files ORDER BY file_path"),
              (Rows{{"a2.map"}, {"b1.map"}, {"b2.map"}, {"c1.map"}, {"c2.map"}, {"e1.map"}}));
    // No membership points at a removed package; the six that remain are one per remaining package
    // row.
    EXPECT_EQ(Q("SELECT COUNT(*) FROM qnd_grouped_packages WHERE pkgid NOT IN (SELECT id FROM qnd_packages)"),
              (Rows{{"0"}}));
    EXPECT_EQ(Q("SELECT COUNT(*) FROM qnd_grouped_packages"), (Rows{{"6"}}));
}

TEST_F(CatalogueMergeTest, KnownPackagesAreRefreshedButKeepTheirProgress)
{
    Package p = MakePackage("map", "1", {"old-group"},
                            {MakeFile("m.map", "maps", "aa"), MakeFile("n.map", "", "bb")});
    ASSERT_EQ(db.UpdateDatabase({MakeGroup("old-group")}, {p}), DbResult::Ok);
    const int id = std::stoi(PackageId("map", "1"));
    ASSERT_EQ(db.SetPackageStatus(id, PackageStatus::Installed), DbResult::Ok);
    ASSERT_EQ(db.SetPackageOperation(id, PackageOrder::Delete), DbResult::Ok);
    // Every stored file gets a mode written straight in SQL, to show whether the merge keeps it.
    ASSERT_TRUE(Exec(dir / "packages", "UPDATE qnd_package_files SET mode=5"));

    p.translation = "Map, new name";
    p.description = "refreshed";
    p.size = 5;
    p.mapProvider = 17;
    p.groups = {"new-group"};
    p.files = {MakeFile("m.map", "maps", "cc"), MakeFile("extra.map", "", "dd")};
    p.files[0].url = "http://mirror.invalid/m.map";
    ASSERT_EQ(db.UpdateDatabase({MakeGroup("new-group")}, {p}), DbResult::Ok);

    // The row keeps its id, status and operation, and takes the new translation, description and
    // map provider. The size stays at the stored value even though the catalogue now says 5.
    EXPECT_EQ(
        Q("SELECT id, translation, description, size, status, operation, map_provider FROM qnd_packages"),
        (Rows{{std::to_string(id), "Map, new name", "refreshed", "1000", "4", "2", "17"}}));
    // Files keep their progress too: m.map keeps its checksum and mode but takes the new url,
    // n.map stays although the new list omits it, and extra.map is not added.
    EXPECT_EQ(Q("SELECT file_path, md5, source_path, mode FROM qnd_package_files ORDER BY id"),
              (Rows{{"m.map", "aa", "http://mirror.invalid/m.map", "5"},
                    {"n.map", "bb", "http://example.invalid/n.map", "5"}}));
    // Memberships, unlike files, follow the new catalogue.
    EXPECT_EQ(Q("SELECT g.name FROM qnd_grouped_packages gp JOIN qnd_groups g ON g.id = gp.gid"),
              (Rows{{"new-group"}}));
    // The old group lost its only package.
    EXPECT_EQ(Q("SELECT name FROM qnd_groups"), (Rows{{"new-group"}}));
}

TEST_F(CatalogueMergeTest, ACorrectedVersionReachesOnlyPackagesWithNothingLocal)
{
    // The server corrects the checksum and file list of versions it already
    // offered. What was downloaded or installed was checked against the old
    // record, which therefore stays; untouched packages take the correction.
    struct Case
    {
        PackageStatus status;
        FileMode mode;
        // Whether the second merge should replace the file list and the size.
        bool refreshed;
    };
    // Even an Available package is held back once its file has started downloading.
    const Case cases[] = {
        {PackageStatus::Available, FileMode::NothingLocal, true},
        {PackageStatus::Available, FileMode::DownloadStarted, false},
        {PackageStatus::Preparing, FileMode::NothingLocal, false},
        {PackageStatus::Prepared, FileMode::Verified, false},
        {PackageStatus::Installed, FileMode::Installed, false},
    };
    for (const Case& c : cases) {
        // Each case gets its own folder and database, so earlier cases leave nothing behind.
        TempDir caseDir;
        PackageDatabase caseDb(nullptr);
        ASSERT_EQ(caseDb.Init(nullptr, caseDir.Path()), DbResult::Ok);
        Package p = MakePackage("map", "1", {"maps"}, {MakeFile("m.map", "maps", "aa")});
        ASSERT_EQ(caseDb.UpdateDatabase({MakeGroup("maps")}, {p}), DbResult::Ok);
        const std::string db = caseDir / "packages";
        // Status and file mode are forced in SQL rather than reached through a download, so each
        // combination is set up directly.
        ASSERT_TRUE(Exec(db, "UPDATE qnd_packages SET status=" + std::to_string(ValueOf(c.status))
                                 + "; UPDATE qnd_package_files SET mode=" + std::to_string(ValueOf(c.mode))));

        p.size = 2048;
        p.files = {MakeFile("m.map", "maps", "cc"), MakeFile("m.idx", "maps", "dd")};
        // The correction keeps the version but changes the size and the checksum of m.map, and
        // adds m.idx.
        ASSERT_EQ(caseDb.UpdateDatabase({MakeGroup("maps")}, {p}), DbResult::Ok) << c.status;

        const Rows files = Query(db, "SELECT file_path, md5, mode FROM qnd_package_files ORDER BY id");
        if (c.refreshed) {
            // Both files of the corrected list are stored, in catalogue order.
            EXPECT_EQ(files, (Rows{{"m.map", "cc", "1"}, {"m.idx", "dd", "1"}}));
            EXPECT_EQ(Query(db, "SELECT size FROM qnd_packages"), (Rows{{"2048"}}));
        } else {
            // Held back: only the original file, with its old checksum and the mode forced above.
            EXPECT_EQ(files, (Rows{{"m.map", "aa", std::to_string(ValueOf(c.mode))}}))
                << c.status << " " << c.mode;
            EXPECT_EQ(Query(db, "SELECT size FROM qnd_packages"), (Rows{{"1000"}})) << c.status;
        }
    }
}

TEST_F(CatalogueMergeTest, AGroupNamedTwiceInOnePackageIsOneMembership)
{
    const std::vector<PackageGroup> groups = {MakeGroup("maps"), MakeGroup("europe")};
    const Package twice = MakePackage("cz", "1", {"maps", "europe", "maps"}, {MakeFile("cz.map")});
    ASSERT_EQ(db.UpdateDatabase(groups, {twice}), DbResult::Ok);
    // and again, over the stored memberships
    ASSERT_EQ(db.UpdateDatabase(groups, {twice}), DbResult::Ok);
    // Still two rows after both merges: neither the repeated name nor the memberships already
    // stored add a row.
    EXPECT_EQ(
        Q("SELECT g.name FROM qnd_grouped_packages gp JOIN qnd_groups g ON g.id = gp.gid ORDER BY g.name"),
        (Rows{{"europe"}, {"maps"}}));
}

TEST_F(CatalogueMergeTest, UndefinedGroupRollsBackTheWholeMerge)
{
    ASSERT_EQ(
        db.UpdateDatabase({MakeGroup("maps")}, {MakePackage("kept", "1", {"maps"}, {MakeFile("k.map")})}),
        DbResult::Ok);
    // A dump of the whole file, compared with a second dump after the failed merge.
    const std::string before = Dump(dir / "packages");

    // Captures the PackageDb channel's error messages for the check below.
    CaptureSink sink("PackageDb", common::debug::LogError);
    const std::vector<Package> packages = {MakePackage("kept", "2", {"maps"}, {MakeFile("k2.map")}),
                                           MakePackage("orphan", "1", {"nowhere"})};
    // "orphan" names "nowhere", which neither the catalogue nor the database defines. "kept"
    // version 2 comes first in the list, yet its changes are undone along with the rest.
    EXPECT_EQ(db.UpdateDatabase({MakeGroup("maps"), MakeGroup("voices")}, packages),
              DbResult::StatementFailed);
    EXPECT_EQ(Dump(dir / "packages"), before);
    EXPECT_EQ(sink.Messages("PackageDb"),
              (std::vector<std::string>{"Failed to find group id.",
                                        "Failed group membership update. Package: orphan"}));
    // The failure also ends the transaction, so the database accepts the next merge.
    EXPECT_FALSE(db.InTransaction());

    // A group stored by an earlier catalogue still counts.
    EXPECT_EQ(db.UpdateDatabase({}, {MakePackage("kept", "1", {"maps"}, {MakeFile("k.map")})}), DbResult::Ok);
}

TEST_F(CatalogueMergeTest, MergingTwiceOnlyTurnsNullParentsIntoMinusOne)
{
    const std::vector<PackageGroup> groups = {MakeGroup("europe"), MakeGroup("czechia", "europe"),
                                              MakeGroup("asia")};
    const std::vector<Package> packages = {
        MakePackage("cz", "1", {"czechia", "europe"}, {MakeFile("cz.map", "maps")}),
        MakePackage("jp", "1", {"asia"}, {MakeFile("jp.map", "maps"), MakeFile("jp.poi")}),
    };
    ASSERT_EQ(db.UpdateDatabase(groups, packages), DbResult::Ok);
    const std::string packagesBefore = Dump(dir / "packages");
    const Rows parentsBefore = Q("SELECT name, parent FROM qnd_groups ORDER BY name");
    ASSERT_EQ(parentsBefore, (Rows{{"asia", "NULL"}, {"czechia", GroupId("europe")}, {"europe", "NULL"}}));

    // Merging the same catalogue again writes -1 where parents were null. Resetting those and
    // dumping again shows that nothing else changed.
    ASSERT_EQ(db.UpdateDatabase(groups, packages), DbResult::Ok);
    EXPECT_EQ(Q("SELECT name, parent FROM qnd_groups ORDER BY name"),
              (Rows{{"asia", "-1"}, {"czechia", GroupId("europe")}, {"europe", "-1"}}));
    ASSERT_TRUE(Exec(dir / "packages", "UPDATE qnd_groups SET parent=NULL WHERE parent=-1"));
    EXPECT_EQ(Dump(dir / "packages"), packagesBefore);
}

TEST_F(CatalogueMergeTest, TheFileKeepsItsSchema)
{
    // sqlite_master lists every table, index and trigger with its SQL, so equal rows mean an
    // unchanged schema.
    const Rows schema = Q("SELECT type, name, sql FROM sqlite_master ORDER BY rowid");
    ASSERT_EQ(db.UpdateDatabase({MakeGroup("g")}, {MakePackage("p", "1", {"g"}, {MakeFile("f")})}),
              DbResult::Ok);
    EXPECT_EQ(Q("SELECT type, name, sql FROM sqlite_master ORDER BY rowid"), schema);
    // A failing merge, with group "x" undefined, must leave the schema unchanged as well.
    EXPECT_EQ(db.UpdateDatabase({MakeGroup("g")}, {MakePackage("p", "1", {"x"})}), DbResult::StatementFailed);
    EXPECT_EQ(Q("SELECT type, name, sql FROM sqlite_master ORDER BY rowid"), schema);
}

TEST_F(CatalogueMergeTest, ClosedDatabase)
{
    PackageDatabase closed(nullptr);
    // A database never given Init reports NotOpen instead of running statements.
    EXPECT_EQ(closed.UpdateDatabase({MakeGroup("g")}, {}), DbResult::NotOpen);
}

} // namespace
