/*
 * Gives tests direct access to the installer's SQLite file and a few builders for package data.
 * Query, Exec and Dump each open a connection of their own through OpenOwn and close it before
 * returning, so they can run beside the engine's own connection. OpenOwn registers the WCSCOLL
 * collation, so schema text that names it can be parsed. MakeFile, MakePackage and MakeGroup fill
 * updaterlib records with fixed defaults. StatementWatch attaches a statement trace to an engine
 * connection, records each statement's SQL under its mutex, and interrupts the connection when a
 * statement holds the chosen fragment.
 */
#include "support/engine/UpdaterTestSupport.h"

#include "libs/data/sqlite/Connection.h"

#include <algorithm>
#include <cstring>
#include <sqlite3.h>

namespace updatertest {
namespace {

// The schema names the installer's collation; a plain stand-in lets another
// connection parse and change the file.
int CompareBytes(void*, int lengthA, const void* a, int lengthB, const void* b)
{
    const int common = std::min(lengthA, lengthB);
    const int order = std::memcmp(a, b, static_cast<size_t>(common));
    // The shared prefix is compared bytewise, and on a tie the shorter string sorts first: "ab"
    // against "abc" gives memcmp 0 over two bytes, then 2 - 3 = -1.
    return order ? order : lengthA - lengthB;
}

sqlite3* OpenOwn(const std::string& dbPath, int flags)
{
    sqlite3* db = nullptr;
    // sqlite3_open_v2 can hand back a handle even when it fails, so that handle is closed before
    // null is answered.
    if (sqlite3_open_v2(dbPath.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    // Registered on every connection these helpers open; a statement on an object whose schema
    // names WCSCOLL would not prepare without it.
    sqlite3_create_collation(db, "WCSCOLL", SQLITE_UTF8, nullptr, &CompareBytes);
    return db;
}

} // namespace

Rows Query(const std::string& dbPath, const std::string& sql)
{
    Rows rows;
    sqlite3* db = OpenOwn(dbPath, SQLITE_OPEN_READONLY);
    // A failed open yields one row holding a message rather than an empty result, so a test that
    // compares rows sees the failure.
    if (!db)
        return {{"cannot open"}};
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        // A prepare error is reported the same way, as a one-column row; stepping stops at the
        // first result other than SQLITE_ROW, so a step error simply ends the rows.
        rows.push_back({std::string("error: ") + sqlite3_errmsg(db)});
    } else {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const auto* text = sqlite3_column_text(stmt, i);
                // Every column is read as text, so a SQL NULL and the text 'NULL' read alike.
                row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
            }
            rows.push_back(std::move(row));
        }
    }
    // Finalising a null statement does nothing, so this also runs after a failed prepare.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

bool Exec(const std::string& dbPath, const std::string& sql, std::string* error)
{
    sqlite3* db = OpenOwn(dbPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    char* message = nullptr;
    // sqlite3_exec runs the statements in sql one after another and stops at the first error;
    // statements that already ran stay applied.
    const bool ok = db && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok && error)
        *error = message ? message : (db ? sqlite3_errmsg(db) : "cannot open");
    sqlite3_free(message);
    sqlite3_close(db);
    return ok;
}

std::string Dump(const std::string& dbPath)
{
    std::string out;
    // Each query becomes a heading line and each row a line of values, each followed by a bar, so
    // one string compares a whole database; a missing table shows up as its error row.
    for (const char* sql :
         {"SELECT type, name, sql FROM sqlite_master ORDER BY rowid",
          "SELECT * FROM qnd_packages ORDER BY id", "SELECT * FROM qnd_package_files ORDER BY id",
          "SELECT * FROM qnd_grouped_packages ORDER BY rowid", "SELECT * FROM qnd_groups ORDER BY id",
          "SELECT * FROM qnd_recursive_groups ORDER BY rowid", "SELECT * FROM app_info"}) {
        out += std::string("# ") + sql + "\n";
        for (const auto& row : Query(dbPath, sql)) {
            for (const std::string& value : row)
                out += value + "|";
            out += "\n";
        }
    }
    return out;
}

updaterlib::PackageFile MakeFile(const std::string& path, const std::string& targetDir,
                                 const std::string& md5)
{
    updaterlib::PackageFile file;
    file.path = path;
    file.targetDir = targetDir;
    file.md5 = updaterlib::Md5FromText(md5);
    file.url = "http://example.invalid/" + path;
    return file;
}

updaterlib::Package MakePackage(const std::string& name, const std::string& version,
                                const std::vector<std::string>& groups,
                                const std::vector<updaterlib::PackageFile>& files, int32_t type)
{
    // Every built package starts Available with no pending order, a translation of name and
    // version, and a size of 1000.
    updaterlib::Package package(name, version, type, false);
    package.status = updaterlib::PackageStatus::Available;
    package.operation = updaterlib::PackageOrder::None;
    package.translation = name + " " + version;
    package.groups = groups;
    package.files = files;
    package.size = 1000;
    return package;
}

updaterlib::PackageGroup MakeGroup(const std::string& name, const std::string& parent)
{
    updaterlib::PackageGroup group(name);
    group.parentName = parent;
    group.translation = "Group " + name;
    return group;
}

StatementWatch::StatementWatch(data::sqlite::Connection& db) : m_db(db)
{
    // The trace fires as each statement starts, before it does any work, which is what lets
    // _OnStatement interrupt it.
    sqlite3_trace_v2(m_db.Handle(), SQLITE_TRACE_STMT, &StatementWatch::_OnStatement, this);
}

StatementWatch::~StatementWatch()
{
    // The handle is checked first because it can be null once the connection is closed; clearing
    // the trace stops callbacks into this object after it is gone.
    if (m_db.Handle())
        sqlite3_trace_v2(m_db.Handle(), 0, nullptr, nullptr);
}

std::vector<std::string> StatementWatch::Statements() const
{
    std::lock_guard lock(m_lock);
    return m_statements;
}

void StatementWatch::FailWhen(std::string fragment)
{
    std::lock_guard lock(m_lock);
    m_fail = std::move(fragment);
}

int StatementWatch::_OnStatement(unsigned, void* self, void* statement, void*)
{
    auto* watch = static_cast<StatementWatch*>(self);
    auto* stmt = static_cast<sqlite3_stmt*>(statement);
    // sqlite3_expanded_sql substitutes the bound values and can return null; such a statement is
    // recorded as an empty string.
    char* expanded = sqlite3_expanded_sql(stmt);
    const std::string sql = expanded ? expanded : "";
    sqlite3_free(expanded);
    std::lock_guard lock(watch->m_lock);
    watch->m_statements.push_back(sql);
    // Interrupting the connection now fails the statement that is starting.
    if (!watch->m_fail.empty() && sql.find(watch->m_fail) != std::string::npos)
        sqlite3_interrupt(sqlite3_db_handle(stmt));
    return 0;
}

} // namespace updatertest
