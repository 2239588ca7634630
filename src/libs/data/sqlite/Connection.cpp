/*
 * Owns one sqlite3 handle. Open creates it and, for an untrusted file, switches off features that
 * could run the file's own code; Close rolls back an open transaction before closing.
 * ExecuteNonQuery runs SQL text directly, and Command objects prepared on this connection run
 * bound statements; both report failures through OnError, which logs only when error logging is on
 * or the code is SQLITE_MISUSE, and answers false. CreateCollation registers a UTF-16 comparison
 * through m_collation.
 */
#include "libs/data/sqlite/Connection.h"

#include "libs/common/debug/Log.h"
#include "libs/common/debug/LogValues.h"
#include "libs/data/sqlite/Command.h"

#include <sqlite3.h>
#include <vector>

// Defines the Sqlite channel that Command.cpp declares.
QND_DEFINE_LOG_CHANNEL(Sqlite)

namespace data::sqlite {

using namespace common::debug;

namespace {

// The name under which CreateCollation registers the comparison.
constexpr const char* kCollationName = "WCSCOLL";

} // namespace

Connection::Connection() = default;

Connection::~Connection()
{
    // Closing here rolls back any open transaction.
    Close();
}

bool Connection::OnError(int errorCode, sqlite3* db, const char* message, const char* sql)
{
    // With logging off, only SQLITE_MISUSE is logged; the answer is false either way.
    if (!m_logErrors && errorCode != SQLITE_MISUSE)
        return false;
    QND_LOG_VALUES(Sqlite, LogError, errorCode, db, message, sql);
    return false;
}

const char* Connection::ErrorMessage() const
{
    // Fixed texts, so callers always get a non-null message.
    if (!m_db)
        return "Database not open";
    const char* message = sqlite3_errmsg(m_db);
    return message ? message : "Unknown error";
}

bool Connection::_Guard()
{
    // Each setting is checked: an old SQLite without one would leave the file trusted.
    const std::pair<int, int> settings[] = {
        {SQLITE_DBCONFIG_DEFENSIVE, 1},
        {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
        {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
        {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
    };
    for (const auto& [option, wanted] : settings) {
        int now = -1;
        // The setting in effect is written back into now; a failed call, or a value other than
        // wanted, refuses the file.
        const int rc = sqlite3_db_config(m_db, option, wanted, &now);
        if (rc != SQLITE_OK || now != wanted) {
            QND_LOG(Sqlite, LogInfo, "sqlite3_db_config(%d) returned %d", option, rc);
            // A call that succeeds but leaves another value is reported as SQLITE_ERROR.
            return OnError(rc == SQLITE_OK ? SQLITE_ERROR : rc, m_db, "Cannot guard an untrusted database",
                           nullptr);
        }
    }
    return true;
}

bool Connection::AllowViews()
{
    int now = -1;
    // False when no database is open or the setting did not take.
    return m_db && sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_VIEW, 1, &now) == SQLITE_OK && now == 1;
}

bool Connection::DropSchemaObjects(const char* type)
{
    std::vector<std::string> names;
    {
        Command list(*this);
        // type is bound in the listing but pasted into each drop text, so it must be a schema
        // object keyword such as "trigger" or "view".
        if (!list.Create("select name from sqlite_master where type = ?") || !list.BindText(1, type))
            return false;
        while (list.GetRow())
            names.push_back(list.GetString(0));
    }
    for (const std::string& name : names) {
        // The name is the file's: quoted as an identifier, its quotes doubled.
        std::string quoted;
        for (const char c : name)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        // "if exists" keeps a name that has already gone from failing the drop.
        if (!ExecuteNonQuery(std::string("drop ") + type + " if exists \"" + quoted + "\""))
            return false;
    }
    return true;
}

bool Connection::Open(const std::string& path, bool create, Trust trust)
{
    // Opening again first closes the current handle, rolling back its transaction.
    if (m_db) {
        QND_LOG(Sqlite, LogInfo, "Database is already opened. Closing previous connection.");
        Close();
    }
    // Without create, a missing file fails to open.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // The handle's message when one came back, otherwise SQLite's generic text for the code.
        const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        QND_LOG(Sqlite, LogInfo, "sqlite3_open_v2 failed. Message: %s", message);
        const bool answer = OnError(rc, db, message.c_str(), nullptr);
        // SQLite hands out a handle even when opening fails; it is useless and must go.
        sqlite3_close(db);
        return answer;
    }
    m_db = db;
    // Guarded before any statement reads the file; a failed guard closes the handle and returns
    // false whatever OnError answered.
    if (trust == Trust::Untrusted && !_Guard()) {
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    QND_LOG(Sqlite, LogInfo, "Database successfully opened %s.", path);
    return true;
}

bool Connection::Close()
{
    // Rolled back before the handle goes; InTransaction is false when nothing is open.
    if (InTransaction())
        ExecuteNonQuery("rollback");
    if (!m_db)
        return true;
    // On failure, such as statements still unfinalised, the handle is kept so a later Close can
    // retry.
    if (sqlite3_close(m_db) != SQLITE_OK)
        return false;
    m_db = nullptr;
    QND_LOG(Sqlite, LogInfo, "Database closed.");
    return true;
}

bool Connection::InTransaction() const
{
    // SQLite's autocommit mode is off exactly while a transaction is open.
    return m_db && !sqlite3_get_autocommit(m_db);
}

bool Connection::BeginTransaction(bool immediate)
{
    // immediate takes the write lock at begin instead of at the first write.
    return ExecuteNonQuery(immediate ? "begin immediate transaction" : "begin transaction");
}

bool Connection::Commit()
{
    return ExecuteNonQuery("commit");
}

bool Connection::Rollback()
{
    // With no transaction this succeeds without running SQL, whereas Commit then fails.
    if (!InTransaction())
        return true;
    return ExecuteNonQuery("rollback");
}

bool Connection::ExecuteNonQuery(const char* sql)
{
    if (!m_db) {
        QND_LOG(Sqlite, LogInfo, "Database connection not openned.");
        return OnError(SQLITE_MISUSE, nullptr, "Database connection not open.", sql);
    }
    char* errorText = nullptr;
    // Runs every statement in the text in order and stops at the first error; errorText is
    // SQLite's allocation, freed on both paths.
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &errorText);
    if (rc == SQLITE_OK) {
        sqlite3_free(errorText);
        return true;
    }
    // Copied before errorText is freed below.
    const std::string message = errorText ? errorText : ErrorMessage();
    if (errorText)
        QND_LOG(Sqlite, LogInfo, "sqlite3_exec error: %s (%d) executing %s", errorText, rc, sql ? sql : "");
    else
        QND_LOG(Sqlite, LogInfo, "sqlite3_exec returned %d while executing %s", rc, sql ? sql : "");
    sqlite3_free(errorText);
    return OnError(rc, m_db, message.c_str(), sql);
}

int Connection::_CompareWide(void* self, int lengthA, const void* a, int lengthB, const void* b)
{
    // SQLite passes byte counts of unterminated UTF-16 texts in native byte order.
    const auto* connection = static_cast<const Connection*>(self);
    // Byte counts halve to char16_t counts: 6 bytes are 3 units.
    return connection->m_collation.Compare(static_cast<const char16_t*>(a), lengthA / 2,
                                           static_cast<const char16_t*>(b), lengthB / 2);
}

bool Connection::CreateCollation()
{
    // SQLite keeps this pointer for the comparison, so the connection must stay at its address
    // while the collation is registered.
    const int rc = sqlite3_create_collation(m_db, kCollationName, SQLITE_UTF16_ALIGNED, this, &_CompareWide);
    if (rc == SQLITE_OK)
        return true;
    const std::string message =
        (boost::format("sqlite3_create_collation returned %d while creating '%s'") % rc % kCollationName)
            .str();
    QND_LOG(Sqlite, LogInfo, "sqlite3_create_collation returned %d while creating '%s'", rc, kCollationName);
    return OnError(rc, m_db, message.c_str(), nullptr);
}

bool Connection::TableExists(const char* schema, const char* table)
{
    std::string sql;
    try {
        // Schema and table are pasted into the text; any exception from formatting counts as not
        // found.
        sql = (boost::format("select name from %s.sqlite_master where type = 'table' and name = '%s'")
               % schema % table)
                  .str();
    } catch (const std::exception&) {
        return false;
    }
    Command command(*this);
    // Found when the query yields a row; a prepare failure also gives false.
    const bool found = command.Create(sql) && command.GetRow();
    command.Finalize();
    return found;
}

std::pair<int, std::string> Connection::LastError() const
{
    // Without a handle: SQLITE_MISUSE and the "Database not open" text.
    return {m_db ? sqlite3_errcode(m_db) : SQLITE_MISUSE, ErrorMessage()};
}

int64_t Connection::LastInsertRowId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

int Connection::Changes() const
{
    return m_db ? sqlite3_changes(m_db) : 0;
}

bool Connection::SetExtendedResultCodes(bool on)
{
    // When on, later calls on this handle report extended result codes; false when no database is
    // open.
    return m_db && sqlite3_extended_result_codes(m_db, on ? 1 : 0) == SQLITE_OK;
}

} // namespace data::sqlite
