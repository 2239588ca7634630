/*
 * Tests the prepared-statement wrapper against a fresh SQLite file holding one table, t. The
 * fixture connection records every error that reaches OnError, so each test checks its results and
 * also that calls stayed empty when nothing should fail. The cases cover restarting row iteration,
 * blob copies, binding by index and by name, unknown names, logged failures and use on a closed
 * connection.
 */
#include "libs/data/sqlite/Command.h"

#include "SqliteTestSupport.h"
#include "support/CaptureSink.h"
#include "support/TempDir.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using data::sqlite::Command;
using sqlitetest::RecordingConnection;
using testsupport::CaptureSink;
using testsupport::TempDir;
using namespace common::debug;

class CommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.Open(dir / "x.db", true));
        ASSERT_TRUE(
            db.ExecuteNonQuery("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER, data BLOB)"));
    }

    TempDir dir;
    RecordingConnection db;
};

TEST_F(CommandTest, RowsRestartAfterTheLastOne)
{
    ASSERT_TRUE(db.ExecuteNonQuery("INSERT INTO t (name) VALUES ('a'), ('b')"));
    Command cmd(db);
    ASSERT_TRUE(cmd.Create("SELECT name FROM t ORDER BY id"));
    std::vector<std::string> seen;
    // The second pass sees both rows again, because GetRow returning false after the last row
    // leaves the command ready to start over without recording an error.
    for (int pass = 0; pass < 2; ++pass) {
        while (cmd.GetRow())
            seen.push_back(cmd.GetText("name"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "a", "b"}));
    EXPECT_TRUE(db.calls.empty());
}

TEST_F(CommandTest, BlobsAreCopiedWithOddSizesAndNullBindsNull)
{
    // Seven bytes with an embedded NUL, so the given size rather than a terminator decides how
    // much is stored.
    std::string bytes("\x89PNG\0\x01\xFF", 7);
    Command insert(db);
    ASSERT_TRUE(insert.Create("INSERT INTO t (id, data) VALUES (?, ?)"));
    ASSERT_TRUE(insert.BindInt(1, 1));
    ASSERT_TRUE(insert.BindBlob(2, bytes.data(), static_cast<int>(bytes.size())));
    bytes.assign(7, 'x'); // the statement holds its own copy
    ASSERT_TRUE(insert.Execute());
    ASSERT_TRUE(insert.BindInt(1, 2));
    // A null pointer binds NULL whatever size is passed, as typeof reports for the second row.
    ASSERT_TRUE(insert.BindBlob(2, nullptr, 5));
    ASSERT_TRUE(insert.Execute());

    Command read(db);
    ASSERT_TRUE(read.Create("SELECT typeof(data), data FROM t ORDER BY id"));
    ASSERT_TRUE(read.GetRow());
    EXPECT_STREQ(read.GetText(0), "blob");
    const auto [blob, size] = read.GetData(1);
    EXPECT_EQ(std::string(static_cast<const char*>(blob), size), std::string("\x89PNG\0\x01\xFF", 7));
    ASSERT_TRUE(read.GetRow());
    EXPECT_STREQ(read.GetText(0), "null");
    EXPECT_TRUE(db.calls.empty());
}

TEST_F(CommandTest, BindsByNameAndIndexRoundTrip)
{
    const uint16_t levels[] = {7, 0x1234, 0};
    const std::string owned = std::string("tex\0t", 5);
    Command insert(db);
    // Mixes a positional ? with named placeholders, which BindText, BindInt64 and BindLevels find
    // by name.
    ASSERT_TRUE(insert.Create("INSERT INTO t (id, name, n, data) VALUES (?, :name, :n, :data)"));
    ASSERT_TRUE(insert.BindInt(1, 1));
    ASSERT_TRUE(insert.BindText(":name", "plain"));
    ASSERT_TRUE(insert.BindInt64(":n", int64_t(1) << 40));
    // With -1 the values before the terminating 0 are stored, 2 × 2 = 4 bytes; a count of 1 below
    // stores 2 bytes.
    ASSERT_TRUE(insert.BindLevels(":data", levels, -1));
    ASSERT_TRUE(insert.Execute());

    ASSERT_TRUE(insert.BindInt(1, 2));
    ASSERT_TRUE(insert.BindText(":name", owned));
    ASSERT_TRUE(insert.BindInt(":n", -5));
    ASSERT_TRUE(insert.BindLevels(":data", levels, 1));
    ASSERT_TRUE(insert.Execute());

    // A null text and a null array bind NULL; Execute cleared the other bindings.
    ASSERT_TRUE(insert.BindInt(1, 3));
    ASSERT_TRUE(insert.BindText(":name", static_cast<const char*>(nullptr)));
    ASSERT_TRUE(insert.BindLevels(":data", nullptr, 4));
    ASSERT_TRUE(insert.Execute());

    Command read(db);
    ASSERT_TRUE(read.Create("SELECT id, name, n, data FROM t ORDER BY id"));
    ASSERT_TRUE(read.GetRow());
    EXPECT_STREQ(read.GetText("name"), "plain");
    EXPECT_EQ(read.GetInt64("n"), int64_t(1) << 40);
    auto [blob, bytes] = read.GetData("data");
    ASSERT_EQ(bytes, 4);
    EXPECT_EQ(std::memcmp(blob, levels, 4), 0);

    ASSERT_TRUE(read.GetRow());
    // GetData is used here because the stored text holds a NUL.
    auto [text, length] = read.GetData(1);
    EXPECT_EQ(std::string(static_cast<const char*>(text), length), owned);
    EXPECT_EQ(read.GetInt64(2), -5);
    EXPECT_EQ(read.GetData("data").second, 2);

    ASSERT_TRUE(read.GetRow());
    EXPECT_TRUE(read.IsNull("name"));
    // For NULL, GetText returns an empty string rather than a null pointer, and GetData reports
    // size 0.
    EXPECT_STREQ(read.GetText("name"), "");
    EXPECT_TRUE(read.IsNull("n"));
    EXPECT_TRUE(read.IsNull("data"));
    EXPECT_EQ(read.GetData("name").second, 0);
    EXPECT_FALSE(read.GetRow());
    EXPECT_TRUE(db.calls.empty());
}

TEST_F(CommandTest, MisspeltPlaceholderFailsTheBindWithRangeError)
{
    CaptureSink sink("Sqlite", LogError);
    Command cmd(db);
    const char* sql = "UPDATE t SET name = :name WHERE id = :id";
    ASSERT_TRUE(cmd.Create(sql));
    // The misspelt name matches no placeholder. The first recorded error is the lookup's own
    // SQLITE_RANGE, and the bind that follows with index 0 adds another from SQLite.
    EXPECT_FALSE(cmd.BindText(":nmae", std::string("x")));
    ASSERT_GE(db.calls.size(), 1u);
    EXPECT_EQ(db.calls[0].code, SQLITE_RANGE);
    EXPECT_EQ(db.calls[0].message, "Placeholder :nmae not found");
    EXPECT_EQ(db.calls.back().code, SQLITE_RANGE);
    const auto errors = sink.Messages("Sqlite", LogError);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], std::string("Placeholder :nmae not found in ") + sql);
    EXPECT_NE(std::find(errors.begin(), errors.end(),
                        "Bind text failed for column 0: column index out of range, code: 25"),
              errors.end());
}

TEST_F(CommandTest, UnknownColumnNameResolvesToNoColumn)
{
    ASSERT_TRUE(db.ExecuteNonQuery("INSERT INTO t (name, n) VALUES ('a', 3)"));
    CaptureSink sink("Sqlite", LogError);
    Command cmd(db);
    // A later duplicate name wins.
    ASSERT_TRUE(cmd.Create("SELECT name AS v, n AS v FROM t"));
    ASSERT_TRUE(cmd.GetRow());
    // v resolves to the second column, so this reads n's value 3.
    EXPECT_EQ(cmd.GetInt64("v"), 3);
    EXPECT_TRUE(db.calls.empty());

    // Each lookup of an unknown name logs and records SQLITE_RANGE, two lookups giving two calls;
    // GetText then yields "" and IsNull yields true.
    EXPECT_STREQ(cmd.GetText("missing"), "");
    EXPECT_TRUE(cmd.IsNull("missing"));
    ASSERT_EQ(db.calls.size(), 2u);
    EXPECT_EQ(db.calls[0].code, SQLITE_RANGE);
    EXPECT_EQ(db.calls[0].message, "Column missing not found");
    EXPECT_EQ(sink.Messages("Sqlite", LogError)[0],
              "Column missing not found in SELECT name AS v, n AS v FROM t");
}

TEST_F(CommandTest, FailuresAreLoggedAndAnsweredByOnError)
{
    CaptureSink sink("Sqlite", LogInfo);
    Command cmd(db);
    // The syntax error fails Create, leaves nothing prepared and logs SQLite's message with its
    // code.
    EXPECT_FALSE(cmd.Create("SELEC 1"));
    EXPECT_FALSE(cmd.IsPrepared());
    EXPECT_EQ(sink.Messages("Sqlite", LogInfo).back(),
              "Prepare statement failed: near \"SELEC\": syntax error (1) statement: SELEC 1");

    ASSERT_TRUE(db.ExecuteNonQuery("CREATE TABLE u (x TEXT NOT NULL)"));
    ASSERT_TRUE(cmd.Create("INSERT INTO u (x) VALUES (:x)"));
    // :x is never bound, so it is NULL and the NOT NULL constraint fails the step; OnError gets
    // SQLITE_CONSTRAINT together with the statement's SQL.
    EXPECT_FALSE(cmd.Execute());
    EXPECT_EQ(sink.Messages("Sqlite", LogInfo).back(),
              "Step failed: NOT NULL constraint failed: u.x, code: 19. Expecting SQLITE_DONE.");
    EXPECT_EQ(db.calls.back().code, SQLITE_CONSTRAINT);
    EXPECT_EQ(db.calls.back().sql, "INSERT INTO u (x) VALUES (:x)");

    // A statement that yields rows is no statement to execute.
    ASSERT_TRUE(cmd.Create("SELECT 1"));
    EXPECT_FALSE(cmd.Execute());
    // Execute expects SQLITE_DONE, so a returned row reaches OnError as SQLITE_ROW.
    EXPECT_EQ(db.calls.back().code, SQLITE_ROW);

    // The subclass's answer is the operation's result.
    db.answer = true;
    ASSERT_TRUE(cmd.Create("INSERT INTO u (x) VALUES (NULL)"));
    // With answer set, OnError's true turns a failed step, and even a failed prepare, into
    // success.
    EXPECT_TRUE(cmd.Execute());
    EXPECT_TRUE(cmd.Create("SELEC 1"));
}

TEST_F(CommandTest, CommandOnClosedConnectionFails)
{
    RecordingConnection closed;
    Command cmd(closed);
    // With no open connection, Create, GetRow and Execute each report SQLITE_MISUSE once, while
    // Reset and Finalize succeed without reporting anything.
    EXPECT_FALSE(cmd.Create("SELECT 1"));
    EXPECT_FALSE(cmd.GetRow());
    EXPECT_FALSE(cmd.Execute());
    EXPECT_TRUE(cmd.Reset());
    EXPECT_TRUE(cmd.Finalize());
    ASSERT_EQ(closed.calls.size(), 3u);
    for (const auto& call : closed.calls)
        EXPECT_EQ(call.code, SQLITE_MISUSE);
}

} // namespace
