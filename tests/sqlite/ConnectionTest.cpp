#include "SqliteTestSupport.h"
#include "libs/data/sqlite/Command.h"
#include "support/CaptureSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using data::sqlite::Command;
using sqlitetest::RecordingConnection;
using testsupport::CaptureSink;
using testsupport::TempDir;
using namespace common::debug;

std::vector<std::string> ReadColumn(data::sqlite::Connection& db, const char* sql)
{
    std::vector<std::string> values;
    Command cmd(db);
    EXPECT_TRUE(cmd.Create(sql));
    while (cmd.GetRow())
        values.push_back(cmd.GetText(0));
    return values;
}

TEST(ConnectionTest, OpeningAgainClosesTheFirstDatabase)
{
    TempDir dir;
    CaptureSink sink("Sqlite", LogInfo);
    RecordingConnection db;
    ASSERT_TRUE(db.Open(dir / "a.db", true));
    ASSERT_TRUE(db.ExecuteNonQuery("CREATE TABLE only_in_a (x)"));
    ASSERT_TRUE(db.Open(dir / "b.db", true));
    EXPECT_FALSE(db.TableExists("main", "only_in_a"));

    const auto messages = sink.Messages("Sqlite", LogInfo);
    const std::vector<std::string> expected = {
        "Database successfully opened " + (dir / "a.db") + ".",
        "Database is already opened. Closing previous connection.",
        "Database closed.",
        "Database successfully opened " + (dir / "b.db") + ".",
    };
    EXPECT_EQ(messages, expected);
    EXPECT_TRUE(db.calls.empty());
}

TEST(ConnectionTest, OpenFailureIsHandedToOnError)
{
    TempDir dir;
    CaptureSink sink("Sqlite", LogInfo);
    struct Case
    {
        std::string path;
        bool create;
    };
    const Case cases[] = {
        {dir / "missing.db", false},
        {dir / "no/such/folder/x.db", true},
    };
    for (const Case& c : cases) {
        RecordingConnection db;
        EXPECT_FALSE(db.Open(c.path, c.create)) << c.path;
        EXPECT_FALSE(db.IsOpen());
        ASSERT_EQ(db.calls.size(), 1u) << c.path;
        EXPECT_EQ(db.calls[0].code, SQLITE_CANTOPEN);
        EXPECT_EQ(db.calls[0].sql, "(null)");
    }
    EXPECT_EQ(sink.Messages("Sqlite", LogInfo).front(),
              "sqlite3_open_v2 failed. Message: unable to open database file");
    // A subclass may decide that a failure is none.
    RecordingConnection lenient;
    lenient.answer = true;
    EXPECT_TRUE(lenient.Open(dir / "missing.db", false));
}

TEST(ConnectionTest, ExecuteOnClosedConnectionIsMisuseEvenWhenSilenced)
{
    CaptureSink sink("Sqlite", LogDebug);
    RecordingConnection db;
    db.SetLogErrors(false);
    EXPECT_FALSE(db.ExecuteNonQuery("select 1"));
    ASSERT_EQ(db.calls.size(), 1u);
    EXPECT_EQ(db.calls[0].code, 21);
    EXPECT_FALSE(db.calls[0].hadDb);
    EXPECT_EQ(db.calls[0].message, "Database connection not open.");
    EXPECT_EQ(sink.Messages("Sqlite", LogInfo), std::vector<std::string>{"Database connection not openned."});
    const auto errors = sink.Messages("Sqlite", LogError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              "errorCode = 21, db = 0, message = \"Database connection not open.\", sql = \"select 1\"");
}

TEST(ConnectionTest, SilencedConnectionLogsNoErrorForOrdinaryFailures)
{
    TempDir dir;
    CaptureSink sink("Sqlite", LogDebug);
    RecordingConnection db;
    ASSERT_TRUE(db.Open(dir / "x.db", true));

    EXPECT_FALSE(db.ExecuteNonQuery("select * from nowhere"));
    ASSERT_EQ(sink.Messages("Sqlite", LogError).size(), 1u);
    EXPECT_NE(sink.Messages("Sqlite", LogError)[0].find("message = \"no such table: nowhere\""),
              std::string::npos);
    EXPECT_EQ(sink.Messages("Sqlite", LogInfo).back(),
              "sqlite3_exec error: no such table: nowhere (1) executing select * from nowhere");

    sink.Clear();
    db.SetLogErrors(false);
    EXPECT_FALSE(db.ExecuteNonQuery("select * from nowhere"));
    EXPECT_TRUE(sink.Messages("Sqlite", LogError).empty());
    ASSERT_EQ(db.calls.size(), 2u);
    EXPECT_EQ(db.calls[1].code, SQLITE_ERROR);
    EXPECT_EQ(db.calls[1].message, "no such table: nowhere");
}

TEST(ConnectionTest, CloseRollsBackAnOpenTransaction)
{
    TempDir dir;
    RecordingConnection db;
    ASSERT_TRUE(db.Open(dir / "x.db", true));
    ASSERT_TRUE(db.ExecuteNonQuery("CREATE TABLE t (x)"));
    ASSERT_TRUE(db.BeginTransaction(true));
    EXPECT_TRUE(db.InTransaction());
    ASSERT_TRUE(db.ExecuteNonQuery("INSERT INTO t VALUES (1)"));
    ASSERT_TRUE(db.Close());
    EXPECT_FALSE(db.IsOpen());

    ASSERT_TRUE(db.Open(dir / "x.db", false));
    EXPECT_TRUE(ReadColumn(db, "SELECT x FROM t").empty());
    // Rollback with no transaction does nothing and says so.
    EXPECT_TRUE(db.Rollback());
    EXPECT_TRUE(db.calls.empty());
}

TEST(ConnectionTest, CloseRefusedWhileAStatementLivesKeepsTheHandle)
{
    TempDir dir;
    RecordingConnection db;
    ASSERT_TRUE(db.Open(dir / "x.db", true));
    Command cmd(db);
    ASSERT_TRUE(cmd.Create("SELECT 1"));
    EXPECT_FALSE(db.Close());
    EXPECT_TRUE(db.IsOpen());
    EXPECT_TRUE(cmd.GetRow());
    cmd.Finalize();
    EXPECT_TRUE(db.Close());
}

TEST(ConnectionTest, TableExists)
{
    TempDir dir;
    RecordingConnection db;
    ASSERT_TRUE(db.Open(dir / "x.db", true));
    ASSERT_TRUE(db.ExecuteNonQuery("CREATE TABLE present (x); CREATE VIEW a_view AS SELECT 1"));
    EXPECT_TRUE(db.TableExists("main", "present"));
    EXPECT_FALSE(db.TableExists("main", "absent"));
    EXPECT_FALSE(db.TableExists("main", "a_view"));
    EXPECT_EQ(db.LastError().first, SQLITE_OK);
    EXPECT_FALSE(db.TableExists("nosuchschema", "present"));
    EXPECT_EQ(db.LastError().first, SQLITE_ERROR);
}

TEST(ConnectionTest, WideCollationOrdersByCodeUnitsUntilALanguageIsSet)
{
    TempDir dir;
    RecordingConnection db;
    ASSERT_TRUE(db.Open(dir / "x.db", true));
    ASSERT_TRUE(db.CreateCollation());
    ASSERT_TRUE(db.ExecuteNonQuery("CREATE TABLE t (x TEXT COLLATE WCSCOLL)"));
    // "Ž" (U+017D) follows every ASCII letter in code units; "ab" is a prefix of "abc".
    ASSERT_TRUE(db.ExecuteNonQuery(
        "INSERT INTO t VALUES ('ch'), ('h'), ('i'), ('c'), ('abc'), ('ab'), ('Žal'), ('Zal'), ('zal')"));
    const char* query = "SELECT x FROM t ORDER BY x";
    EXPECT_EQ(ReadColumn(db, query),
              (std::vector<std::string>{"Zal", "ab", "abc", "c", "ch", "h", "i", "zal", "Žal"}));

    ASSERT_TRUE(db.Collation().SetLocale("cs"));
    EXPECT_EQ(ReadColumn(db, query),
              (std::vector<std::string>{"ab", "abc", "c", "h", "ch", "i", "zal", "Zal", "Žal"}));

    db.Collation().SetLocale("");
    EXPECT_EQ(ReadColumn(db, query).front(), "Zal");
    EXPECT_TRUE(db.calls.empty());
}

TEST(ConnectionTest, LastInsertRowIdAndExtendedCodes)
{
    TempDir dir;
    RecordingConnection db;
    ASSERT_TRUE(db.Open(dir / "x.db", true));
    ASSERT_TRUE(db.ExecuteNonQuery("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE)"));
    ASSERT_TRUE(
        db.ExecuteNonQuery("INSERT INTO t (id, name) VALUES (41, 'a'); INSERT INTO t (name) VALUES ('b')"));
    EXPECT_EQ(db.LastInsertRowId(), 42);

    EXPECT_FALSE(db.ExecuteNonQuery("INSERT INTO t (name) VALUES ('a')"));
    ASSERT_TRUE(db.SetExtendedResultCodes(true));
    EXPECT_FALSE(db.ExecuteNonQuery("INSERT INTO t (name) VALUES ('a')"));
    ASSERT_EQ(db.calls.size(), 2u);
    EXPECT_EQ(db.calls[0].code, SQLITE_CONSTRAINT);
    EXPECT_EQ(db.calls[1].code, SQLITE_CONSTRAINT_UNIQUE);
}

} // namespace
