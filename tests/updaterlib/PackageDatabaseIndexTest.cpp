#include "support/TempDir.h"
#include "support/engine/UpdaterTestSupport.h"
#include "updaterlib/GroupModel.h"
#include "updaterlib/PackageDatabase.h"
#include "updaterlib/PackageModel.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

using namespace updatertest;
using namespace updaterlib;
using testsupport::TempDir;

// The steps of the statement's plan that read a table row by row.
std::vector<std::string> Scans(sqlite3* db, const std::string& sql)
{
    std::vector<std::string> scans;
    std::set<std::string> subqueries;
    sqlite3_stmt* plan = nullptr;
    if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &plan, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
        return scans;
    }
    while (sqlite3_step(plan) == SQLITE_ROW) {
        const std::string detail = reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
        // A subquery of constants, the one row of app_info and constant rows
        // are no table to search.
        for (const char* made : {"MATERIALIZE ", "CO-ROUTINE "})
            if (detail.rfind(made, 0) == 0)
                subqueries.insert("SCAN " + detail.substr(std::string(made).size()));
        if (detail.rfind("SCAN ", 0) == 0 && detail != "SCAN CONSTANT ROW" && detail != "SCAN app_info")
            scans.push_back(detail);
    }
    sqlite3_finalize(plan);
    std::erase_if(scans, [&](const std::string& scan) { return subqueries.count(scan) > 0; });
    return scans;
}

// The statements of one request at a time, and those that some request
// asked more than once: asked once per package, file or group.
struct StatementLog
{
    std::map<std::string, int> asked; // by the running request
    std::set<std::string> perItem;

    void Request(const std::function<void()>& request)
    {
        asked.clear();
        request();
        for (const auto& [sql, times] : asked)
            if (times > 1)
                perItem.insert(sql);
    }
};

int Trace(unsigned, void* context, void*, void* text)
{
    const char* sql = static_cast<const char*>(text);
    // Trigger programs are reported as comments; the file has none.
    if (sql && std::string(sql).rfind("--", 0) != 0)
        ++static_cast<StatementLog*>(context)->asked[sql];
    return 0;
}

// The statements asked per package, file or group while a catalogue is
// merged twice (new packages, then a new version and refreshed files),
// packages are read, ordered, installed and removed file by file, and the
// models are read group by group as the windows and the command line do.
std::set<std::string> PerItemStatements(PackageDatabase& db)
{
    StatementLog log;
    sqlite3_trace_v2(db.Handle(), SQLITE_TRACE_STMT, &Trace, &log);

    const std::vector<PackageGroup> groups = {MakeGroup("europe"), MakeGroup("west", "europe"),
                                              MakeGroup("france", "west"), MakeGroup("asia")};
    const auto catalogue = [](const char* version) {
        std::vector<Package> packages;
        for (int i = 0; i < 6; ++i) {
            const std::string name = "map" + std::to_string(i);
            packages.push_back(MakePackage(name, i == 1 ? version : "1",
                                           i % 2 ? std::vector<std::string>{"france", "asia"}
                                                 : std::vector<std::string>{"west"},
                                           {MakeFile(name + ".a", "maps"), MakeFile(name + ".b", "maps")}));
        }
        return packages;
    };
    log.Request([&] { EXPECT_EQ(db.UpdateDatabase(groups, catalogue("1")), DbResult::Ok); });
    EXPECT_EQ(db.SetPackageStatus(2, PackageStatus::Installed), DbResult::Ok);
    EXPECT_EQ(db.SetPackageStatus(3, PackageStatus::Prepared), DbResult::Ok);
    log.Request([&] { EXPECT_EQ(db.UpdateDatabase(groups, catalogue("2")), DbResult::Ok); });

    std::vector<Package> packages;
    log.Request([&] {
        EXPECT_EQ(db.GetPackagesByIds({1, 2, 3, 4, 5, 6, 7}, packages), DbResult::Ok);
        EXPECT_EQ(packages.size(), 7u);
    });
    log.Request([&] {
        EXPECT_EQ(db.SetPackageOperations(
                      {{7, PackageOrder::Install}, {3, PackageOrder::Install}, {4, PackageOrder::Delete}},
                      packages),
                  DbResult::Ok);
    });
    log.Request([&] {
        for (int file = 1; file <= 4; ++file) {
            bool installed = false;
            EXPECT_EQ(db.SetFileMode(file, FileMode::Installed), DbResult::Ok);
            EXPECT_EQ(db.IsFileInstalledByAnother(file, installed), DbResult::Ok);
        }
    });
    log.Request([&] {
        EXPECT_EQ(db.GetPackagesByIds({2, 4}, packages), DbResult::Ok);
        for (const Package& package : packages)
            EXPECT_EQ(db.FinishUninstall(package), DbResult::Ok);
    });
    for (int variant : {0, 1}) {
        log.Request([&] {
            GroupModel top(&db, -1, variant);
            if (variant == 0) {
                EXPECT_GT(top.GetRowCount(), 0);
            }
            for (int group = 1; group <= 4; ++group) {
                GroupModel children(&db, group, variant);
                PackageModel members(&db, group, variant);
            }
        });
    }
    sqlite3_trace_v2(db.Handle(), 0, nullptr, nullptr);
    return log.perItem;
}

// Each statement the engine asks once per package, file or group finds its
// rows through an index: a catalogue of ten thousand packages then merges
// and reads in seconds instead of minutes.
TEST(PackageDatabaseIndexTest, PerPackageRequestsUseAnIndex)
{
    TempDir dir;
    PackageDatabase db(nullptr);
    ASSERT_EQ(db.Init(nullptr, dir.Path()), DbResult::Ok);
    const std::set<std::string> statements = PerItemStatements(db);
    ASSERT_GT(statements.size(), 15u);
    for (const std::string& sql : statements) {
        const std::vector<std::string> scans = Scans(db.Handle(), sql);
        EXPECT_TRUE(scans.empty()) << sql << "\nreads every row: " << scans.front();
    }

    // Each lookup index is what keeps some request from reading a whole
    // table: without it, the check above fails.
    const Rows indexes =
        Query(dir / "packages", "SELECT name FROM sqlite_master WHERE type='index' AND name NOT "
                                "LIKE 'sqlite_autoindex_%' ORDER BY name");
    ASSERT_EQ(indexes.size(), 5u);
    for (const auto& index : indexes) {
        SCOPED_TRACE(index[0]);
        ASSERT_EQ(
            sqlite3_exec(db.Handle(), ("BEGIN; DROP INDEX " + index[0]).c_str(), nullptr, nullptr, nullptr),
            SQLITE_OK);
        bool scanned = false;
        for (const std::string& sql : statements)
            scanned = scanned || !Scans(db.Handle(), sql).empty();
        EXPECT_TRUE(scanned);
        ASSERT_EQ(sqlite3_exec(db.Handle(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    }
}

// A file of the current version written before the indexes existed gains
// them when it is opened; its rows stay as they were.
TEST(PackageDatabaseIndexTest, StoredFilesGainTheIndexes)
{
    TempDir dir;
    const std::string file = dir / "packages";
    {
        PackageDatabase db(nullptr);
        ASSERT_EQ(db.Init(nullptr, dir.Path()), DbResult::Ok);
        ASSERT_EQ(db.UpdateDatabase({MakeGroup("maps")},
                                    {MakePackage("europe", "1", {"maps"}, {MakeFile("e.map")})}),
                  DbResult::Ok);
    }
    const char* kOurIndexes =
        "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'qnd_%' ORDER BY name";
    const Rows indexes = Query(file, kOurIndexes);
    ASSERT_FALSE(indexes.empty());
    for (const auto& index : indexes)
        ASSERT_TRUE(Exec(file, "DROP INDEX " + index[0]));
    ASSERT_TRUE(Query(file, kOurIndexes).empty());

    PackageDatabase db(nullptr);
    ASSERT_EQ(db.Init(nullptr, dir.Path()), DbResult::Ok);
    EXPECT_EQ(Query(file, kOurIndexes), indexes);
    EXPECT_EQ(Query(file, "SELECT db_version FROM app_info"),
              Rows{{std::to_string(PackageDatabase::kCurrentVersion)}});
    std::vector<Package> packages;
    ASSERT_EQ(db.GetPackagesByIds({1}, packages), DbResult::Ok);
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(packages[0].files.size(), 1u);
}

} // namespace
