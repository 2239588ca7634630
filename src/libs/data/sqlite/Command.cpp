/*
 * Wraps one sqlite3_stmt prepared on a Connection. Create prepares it, finalising any earlier
 * statement; the Bind methods fill placeholders found by index or name; Execute or GetRow steps
 * it; and the Get methods read the current row, resolving column names through a map built on
 * first use and cleared with the statement. Prepare, step and bind failures are logged and passed
 * to the connection's OnError, whose answer becomes the result; Finalize and Reset failures are
 * only logged.
 */
#include "libs/data/sqlite/Command.h"

#include "libs/common/debug/Log.h"
#include "libs/data/sqlite/Connection.h"

#include <cstring>
#include <sqlite3.h>

QND_DECLARE_LOG_CHANNEL(Sqlite)

namespace data::sqlite {

using namespace common::debug;

// Only keeps the reference; the connection must outlive the command, whose destructor still uses
// it.
Command::Command(Connection& connection) : m_connection(connection) {}

Command::~Command()
{
    // A finalize failure here is only logged.
    Finalize();
}

const char* Command::Sql() const
{
    // Empty text rather than null, so log formats and OnError always get a string.
    const char* sql = m_stmt ? sqlite3_sql(m_stmt) : nullptr;
    return sql ? sql : "";
}

bool Command::Create(const char* sql)
{
    // Drops any earlier statement and its column map first, so a failed Create leaves the command
    // unprepared.
    Finalize();
    sqlite3* db = m_connection.Handle();
    const int length = static_cast<int>(std::strlen(sql));
    // With no tail pointer, text after the first statement is ignored: only the first statement is
    // prepared.
    const int rc = sqlite3_prepare_v2(db, sql, length, &m_stmt, nullptr);
    if (rc == SQLITE_OK && m_stmt)
        return true;
    m_stmt = nullptr;
    // An empty or comment-only text prepares to no statement; it has nothing to run.
    const int code = rc == SQLITE_OK ? SQLITE_MISUSE : rc;
    const std::string message = m_connection.ErrorMessage();
    QND_LOG(Sqlite, LogInfo, "Prepare statement failed: %s (%d) statement: %s", message, code, sql);
    return m_connection.OnError(code, db, message.c_str(), sql);
}

bool Command::Finalize()
{
    // Column names belong to the statement, so the map is cleared even when no statement exists.
    m_columnMap.clear();
    m_columnMapBuilt = false;
    if (!m_stmt)
        return true;
    const int rc = sqlite3_finalize(m_stmt);
    // Nulled whatever the result: SQLite releases the statement even when finalize reports the
    // error of its last step.
    m_stmt = nullptr;
    if (rc == SQLITE_OK)
        return true;
    QND_LOG(Sqlite, LogWarning, "sqlite3_finalize failed: %s, code: %d", m_connection.ErrorMessage(), rc);
    return false;
}

bool Command::Reset()
{
    if (!m_stmt)
        return true;
    // SQLite's reset returns the error of the most recent failed step, so after a failed step this
    // reports failure though the statement is reset.
    const int rc = sqlite3_reset(m_stmt);
    if (rc == SQLITE_OK)
        return true;
    QND_LOG(Sqlite, LogWarning, "sqlite3_reset failed: %s, code: %d", m_connection.ErrorMessage(), rc);
    return false;
}

bool Command::Execute()
{
    const int rc = sqlite3_step(m_stmt);
    // Read before the clear and reset below, which can replace the connection's error state.
    const std::string message = rc == SQLITE_DONE ? std::string() : m_connection.ErrorMessage();
    if (m_stmt) {
        // Runs on success and failure alike, so the statement can be bound and run again; cleared
        // parameters are NULL until bound anew.
        sqlite3_clear_bindings(m_stmt);
        sqlite3_reset(m_stmt);
    }
    if (rc == SQLITE_DONE)
        return true;
    QND_LOG(Sqlite, LogInfo, "Step failed: %s, code: %d. Expecting SQLITE_DONE.", message, rc);
    // A statement that yields a row also fails here, with SQLITE_ROW as the code, since only
    // SQLITE_DONE counts.
    return m_connection.OnError(rc, m_connection.Handle(), message.c_str(), Sql());
}

bool Command::GetRow()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE) {
        // Reset only at the end; after an error the statement is left as the step left it.
        sqlite3_reset(m_stmt);
        return false;
    }
    const std::string message = m_connection.ErrorMessage();
    QND_LOG(Sqlite, LogInfo, "Step failed: %s, code: %d. Expecting SQLITE_ROW or SQLITE_DONE.", message, rc);
    return m_connection.OnError(rc, m_connection.Handle(), message.c_str(), Sql());
}

int Command::_Parameter(const Ref& parameter)
{
    // Indexes pass through unchecked; a name is looked up among the statement's placeholders on
    // every call.
    if (parameter.kind == Ref::kIndex)
        return parameter.index;
    const int index = m_stmt && parameter.name ? sqlite3_bind_parameter_index(m_stmt, parameter.name) : 0;
    if (index != 0)
        return index;
    // The %.100s caps the name at 100 characters in the message; the 0 returned makes the
    // following bind fail with SQLITE_RANGE.
    const std::string text =
        (boost::format("Placeholder %.100s not found") % (parameter.name ? parameter.name : "(null)")).str();
    QND_LOG(Sqlite, LogError, "%s in %s", text, Sql());
    m_connection.OnError(SQLITE_RANGE, m_connection.Handle(), text.c_str(), Sql());
    return 0;
}

int Command::_Column(const Ref& column)
{
    if (column.kind == Ref::kIndex)
        return column.index;
    // Built once, on the first lookup by name; with repeated names the last column wins, so
    // "select a, a" maps a to 1.
    if (!m_columnMapBuilt && m_stmt) {
        const int count = sqlite3_column_count(m_stmt);
        for (int i = 0; i < count; ++i) {
            if (const char* name = sqlite3_column_name(m_stmt, i))
                m_columnMap[name] = i;
        }
        m_columnMapBuilt = true;
    }
    if (column.name) {
        const auto it = m_columnMap.find(column.name);
        if (it != m_columnMap.end())
            return it->second;
    }
    const std::string text =
        (boost::format("Column %.100s not found") % (column.name ? column.name : "(null)")).str();
    QND_LOG(Sqlite, LogError, "%s in %s", text, Sql());
    m_connection.OnError(SQLITE_RANGE, m_connection.Handle(), text.c_str(), Sql());
    // Callers go on with -1 as the column index.
    return -1;
}

bool Command::_BindFailed(int rc, const char* format, int index)
{
    const std::string message = m_connection.ErrorMessage();
    // Every bind format must take the index, then the message, then the code, in that order.
    QND_LOG(Sqlite, LogError, "%s", (boost::format(format) % index % message % rc).str());
    return m_connection.OnError(rc, m_connection.Handle(), message.c_str(), Sql());
}

bool Command::BindInt64(Ref parameter, int64_t value)
{
    const int index = _Parameter(parameter);
    const int rc = sqlite3_bind_int64(m_stmt, index, value);
    // _BindFailed runs only when the bind fails, and its answer becomes the result.
    return rc == SQLITE_OK || _BindFailed(rc, "Bind int 64 failed for column %d: %s, code: %d", index);
}

bool Command::BindInt(Ref parameter, int value)
{
    const int index = _Parameter(parameter);
    const int rc = sqlite3_bind_int(m_stmt, index, value);
    return rc == SQLITE_OK || _BindFailed(rc, "Bind int failed for column %d: %s, code: %d", index);
}

bool Command::BindText(Ref parameter, const char* text)
{
    const int index = _Parameter(parameter);
    // Length -1 makes SQLite read to the terminating zero; SQLITE_STATIC keeps the pointer without
    // copying.
    const int rc = sqlite3_bind_text(m_stmt, index, text, -1, SQLITE_STATIC);
    return rc == SQLITE_OK || _BindFailed(rc, "Bind text failed for column %d: %s, code: %d", index);
}

bool Command::BindText(Ref parameter, const char* text, int length)
{
    const int index = _Parameter(parameter);
    // SQLITE_TRANSIENT copies the bytes before returning, so the buffer may be freed at once.
    const int rc = sqlite3_bind_text(m_stmt, index, text, length, SQLITE_TRANSIENT);
    return rc == SQLITE_OK || _BindFailed(rc, "Bind text failed for column %d: %s, code: %d", index);
}

bool Command::BindText(Ref parameter, const std::string& text)
{
    // Uses the string's size, so embedded zero bytes are bound too.
    return BindText(parameter, text.data(), static_cast<int>(text.size()));
}

bool Command::BindLevels(Ref parameter, const uint16_t* levels, int count)
{
    const int index = _Parameter(parameter);
    // A negative count runs up to, not including, the zero: {3, 5, 0} gives count 2 and a 4-byte
    // blob.
    if (levels && count < 0) {
        count = 0;
        while (levels[count])
            ++count;
    }
    // A null array gives zero bytes, and SQLite binds NULL for a null blob pointer.
    const int bytes = levels ? count * static_cast<int>(sizeof(uint16_t)) : 0;
    // SQLITE_STATIC: the array must stay alive and unchanged until the parameter is rebound,
    // cleared or the statement finalised.
    const int rc = sqlite3_bind_blob(m_stmt, index, levels, bytes, SQLITE_STATIC);
    return rc == SQLITE_OK || _BindFailed(rc, "Bind levels failed fro column %d: %s, code: %d", index);
}

bool Command::BindBlob(Ref parameter, const void* data, int size)
{
    const int index = _Parameter(parameter);
    const int rc = data ? sqlite3_bind_blob(m_stmt, index, data, size, SQLITE_TRANSIENT)
                        : sqlite3_bind_null(m_stmt, index);
    return rc == SQLITE_OK || _BindFailed(rc, "Bind blob failed for column %d: %s, code: %d", index);
}

bool Command::BindNull(Ref parameter)
{
    const int index = _Parameter(parameter);
    const int rc = sqlite3_bind_null(m_stmt, index);
    return rc == SQLITE_OK || _BindFailed(rc, "Bind NULL failed for column %d: %s, code: %d", index);
}

bool Command::IsNull(Ref column)
{
    const int index = _Column(column);
    // Without a statement a column counts as NULL.
    return !m_stmt || sqlite3_column_type(m_stmt, index) == SQLITE_NULL;
}

int64_t Command::GetInt64(Ref column)
{
    const int index = _Column(column);
    // SQLite converts text and NULL to an integer, NULL giving 0.
    return m_stmt ? sqlite3_column_int64(m_stmt, index) : 0;
}

const char* Command::GetText(Ref column)
{
    const int index = _Column(column);
    // The pointer stays valid until the next step, reset or finalize, or another conversion of the
    // same column.
    const unsigned char* text = m_stmt ? sqlite3_column_text(m_stmt, index) : nullptr;
    return text ? reinterpret_cast<const char*>(text) : "";
}

const void* Command::GetBlob(Ref column)
{
    const int index = _Column(column);
    return m_stmt ? sqlite3_column_blob(m_stmt, index) : nullptr;
}

std::pair<const void*, int> Command::GetData(Ref column)
{
    const int index = _Column(column);
    // Without a statement: an empty text and a zero size, never a null pointer.
    if (!m_stmt)
        return {"", 0};
    // Only a BLOB column gives its raw bytes; any other type is read as text, so the integer 42
    // gives "42" and 2 bytes.
    if (sqlite3_column_type(m_stmt, index) == SQLITE_BLOB) {
        const void* blob = sqlite3_column_blob(m_stmt, index);
        return {blob, sqlite3_column_bytes(m_stmt, index)};
    }
    const unsigned char* text = sqlite3_column_text(m_stmt, index);
    // Text is fetched before the byte count so the count matches the text form; a NULL column
    // gives "" and 0.
    return {text ? static_cast<const void*>(text) : "", sqlite3_column_bytes(m_stmt, index)};
}

} // namespace data::sqlite
