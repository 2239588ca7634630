/*
 * Tests the SQLite connection: reopening, open failures, error reporting with logging off, closing
 * with a transaction or a live statement open, table lookup, the WCSCOLL collation, row ids and
 * extended codes, and opening with Trust::Untrusted. Most tests use RecordingConnection so OnError
 * calls can be counted; ReadColumn gathers the first column of each row as text. The second
 * anonymous namespace builds a file that carries a trigger, a view and a default calling an
 * application function, and checks which of them run.
 */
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

// ASSERT_* cannot be used in a function that returns a value, so a failed Create is only marked
// with EXPECT_TRUE.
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
    // Opening b.db on an open connection closes a.db first, so a.db's table is not visible, as the
    // four log lines below show in order.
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
    // Both paths fail with SQLITE_CANTOPEN: a missing file opened without the create flag, and a
    // file in a folder that does not exist, even with the flag.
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
    // Open returns OnError's true here, for the same missing file that failed above.
    EXPECT_TRUE(lenient.Open(dir / "missing.db", false));
}

TEST(ConnectionTest, ExecuteOnClosedConnectionIsMisuseEvenWhenSilenced)
{
    CaptureSink sink("Sqlite", LogDebug);
    RecordingConnection db;
    // SetLogErrors(false) does not hide this failure: the error log still holds one line for code
    // 21 (SQLITE_MISUSE) with no db handle.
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

    // With logging on, one failure gives one error line carrying SQLite's message and an info line
    // from the exec call.
    EXPECT_FALSE(db.ExecuteNonQuery("select * from nowhere"));
    ASSERT_EQ(sink.Messages("Sqlite", LogError).size(), 1u);
    EXPECT_NE(sink.Messages("Sqlite", LogError)[0].find("message = \"no such table: nowhere\""),
              std::string::npos);
    EXPECT_EQ(sink.Messages("Sqlite", LogInfo).back(),
              "sqlite3_exec error: no such table: nowhere (1) executing select * from nowhere");

    sink.Clear();
    db.SetLogErrors(false);
    // Silenced, the same failure logs no error line but still reaches OnError with SQLITE_ERROR.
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
    // Close with the transaction still open rolls it back, so the insert is gone after reopening.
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
    // Close fails while cmd holds a prepared statement and leaves the connection usable, since the
    // statement still steps; after Finalize, Close succeeds.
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
    // An unknown schema makes the lookup fail and leaves SQLITE_ERROR as LastError, where the
    // plain misses above left SQLITE_OK.
    EXPECT_FALSE(db.TableExists("nosuchschema", "present"));
    EXPECT_EQ(db.LastError().first, SQLITE_ERROR);
}

TEST(ConnectionTest, WideCollationOrdersByCodeUnitsUntilALanguageIsSet)
{
    TempDir dir;
    RecordingConnection db;
    ASSERT_TRUE(db.Open(dir / "x.db", true));
    ASSERT_TRUE(db.CreateCollation());
    // CreateCollation registers WCSCOLL, which has to exist before a column can be declared with
    // it.
    ASSERT_TRUE(db.ExecuteNonQuery("CREATE TABLE t (x TEXT COLLATE WCSCOLL)"));
    // "Ž" (U+017D) follows every ASCII letter in code units; "ab" is a prefix of "abc".
    ASSERT_TRUE(db.ExecuteNonQuery(
        "INSERT INTO t VALUES ('ch'), ('h'), ('i'), ('c'), ('abc'), ('ab'), ('Žal'), ('Zal'), ('zal')"));
    const char* query = "SELECT x FROM t ORDER BY x";
    // Without a locale the order follows UTF-16 code units: uppercase before lowercase, a prefix
    // before its longer string, and the non-ASCII letter last.
    EXPECT_EQ(ReadColumn(db, query),
              (std::vector<std::string>{"Zal", "ab", "abc", "c", "ch", "h", "i", "zal", "Žal"}));

    ASSERT_TRUE(db.Collation().SetLocale("cs"));
    // With the cs locale, "ch" sorts after "h", a lowercase word comes before its capitalised
    // form, and "Ž" follows "Z".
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

    // The same UNIQUE violation reaches OnError as plain SQLITE_CONSTRAINT before
    // SetExtendedResultCodes and as SQLITE_CONSTRAINT_UNIQUE after it.
    EXPECT_FALSE(db.ExecuteNonQuery("INSERT INTO t (name) VALUES ('a')"));
    ASSERT_TRUE(db.SetExtendedResultCodes(true));
    EXPECT_FALSE(db.ExecuteNonQuery("INSERT INTO t (name) VALUES ('a')"));
    ASSERT_EQ(db.calls.size(), 2u);
    EXPECT_EQ(db.calls[0].code, SQLITE_CONSTRAINT);
    EXPECT_EQ(db.calls[1].code, SQLITE_CONSTRAINT_UNIQUE);
}

} // namespace

namespace {

// A file as a card prepared elsewhere may carry it: a trigger that changes
// another table whenever a row is added, a view and a schema that asks for
// a function with side effects.
void SideEffect(sqlite3_context* context, int, sqlite3_value**)
{
    // Counts each call in the int passed as user data, so a test can tell whether the file's
    // default expression ran.
    ++*static_cast<int*>(sqlite3_user_data(context));
    sqlite3_result_int(context, 1);
}

void AddSideEffect(data::sqlite::Connection& db, int& calls)
{
    // Registers side_effect on this connection only, with calls as its user data; calls must
    // outlive every statement that may invoke it.
    ASSERT_EQ(sqlite3_create_function(db.Handle(), "side_effect", 0, SQLITE_UTF8, &calls, &SideEffect,
                                      nullptr, nullptr),
              SQLITE_OK);
}

void WriteHostileFile(const std::string& path)
{
    data::sqlite::Connection made;
    ASSERT_TRUE(made.Open(path, true));
    for (const char* sql :
         {"create table fav(name text)", "create table log(what text)",
          "create trigger \"odd \"\"name\" after insert on fav begin "
          "insert into log values('trigger ran'); end",
          "create view names as select name from fav", "create table stamped(x, at default (side_effect()))"})
        ASSERT_TRUE(made.ExecuteNonQuery(sql)) << sql;
}

TEST(ConnectionTest, AnUntrustedFileRunsNoneOfItsTriggersOrViews)
{
    TempDir dir;
    WriteHostileFile(dir / "hostile.db");
    CaptureSink quiet("Sqlite");
    data::sqlite::Connection db;
    // Opened with Trust::Untrusted, the insert below succeeds, but its trigger writes nothing to
    // log.
    ASSERT_TRUE(db.Open(dir / "hostile.db", false, data::sqlite::Connection::Trust::Untrusted));
    int calls = 0;
    AddSideEffect(db, calls);
    ASSERT_TRUE(db.ExecuteNonQuery("insert into fav values('a')"));
    EXPECT_TRUE(ReadColumn(db, "select what from log").empty());
    // The file's view does not run, nor does its default with a side effect.
    Command view(db);
    EXPECT_FALSE(view.Create("select name from names"));
    // Inserting into stamped fails instead of calling side_effect from the file's default, so
    // calls stays 0.
    EXPECT_FALSE(db.ExecuteNonQuery("insert into stamped(x) values(1)"));
    EXPECT_EQ(calls, 0);
    // Defensive mode: the schema cannot be written behind SQLite's back.
    EXPECT_FALSE(db.ExecuteNonQuery("pragma writable_schema=on; update sqlite_master set sql='x'"));

    // The opener may drop what the file carries and let its own views run.
    ASSERT_TRUE(db.DropSchemaObjects("trigger"));
    ASSERT_TRUE(db.DropSchemaObjects("view"));
    // Once the file's triggers and views are dropped and names is recreated on this connection,
    // AllowViews lets it run.
    ASSERT_TRUE(db.ExecuteNonQuery("create view names as select name from fav"));
    ASSERT_TRUE(db.AllowViews());
    EXPECT_EQ(ReadColumn(db, "select name from names"), std::vector<std::string>{"a"});
    EXPECT_EQ(ReadColumn(db, "select name from sqlite_master where type='trigger'"),
              std::vector<std::string>{});
    db.Close();

    // Our own file keeps its triggers.
    WriteHostileFile(dir / "own.db");
    data::sqlite::Connection own;
    // The same file opened without Trust::Untrusted runs its trigger and its default, which calls
    // side_effect once.
    ASSERT_TRUE(own.Open(dir / "own.db", false));
    int ownCalls = 0;
    AddSideEffect(own, ownCalls);
    ASSERT_TRUE(own.ExecuteNonQuery("insert into fav values('a')"));
    EXPECT_TRUE(own.ExecuteNonQuery("insert into stamped(x) values(1)"));
    EXPECT_EQ(ownCalls, 1);
    EXPECT_EQ(ReadColumn(own, "select what from log"), std::vector<std::string>{"trigger ran"});
}

} // namespace
