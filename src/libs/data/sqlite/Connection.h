#pragma once

#include "libs/data/sqlite/LocaleCollation.h"

#include <cstdint>
#include <string>
#include <utility>

struct sqlite3;

namespace data::sqlite {

// One SQLite database handle. Every failing SQLite call is logged on the
// Sqlite channel and handed to OnError, whose answer becomes the result of
// the failing operation. A connection and its commands are used by one thread
// at a time; the layer has no lock of its own.
class Connection
{
public:
    Connection();
    virtual ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Decides what a failure means; the base logs it (unless silenced) and answers false.
    virtual bool OnError(int errorCode, sqlite3* db, const char* message, const char* sql);

    // How far the file's own schema is trusted. A file that came from a
    // card, a device or a user (Untrusted) may carry triggers, views and
    // schema that were made to do harm: on its connection SQLite's defensive
    // mode is on (no writing the schema or the file's pages behind SQLite's
    // back), trusted_schema is off (the file's views, triggers and defaults
    // call no function that has side effects), and none of the file's
    // triggers or views run when our statements touch their tables.
    enum class Trust
    {
        Own,
        Untrusted,
    };

    // Opens a UTF-8 path read-write, creating the file when `create` is set;
    // an open database is closed first. An untrusted file that cannot be
    // given its safeguards is not opened.
    bool Open(const std::string& path, bool create, Trust trust = Trust::Own);
    // Drops every object of `type` ("trigger" or "view") that the file
    // carries, inside the caller's transaction if one is open.
    bool DropSchemaObjects(const char* type);
    // Lets views run again on an untrusted file, once the opener has
    // replaced the file's views with its own.
    bool AllowViews();
    // Rolls back an open transaction first; a refused close keeps the handle.
    bool Close();
    bool IsOpen() const { return m_db != nullptr; }

    bool BeginTransaction(bool immediate);
    bool Commit();
    // Only when a transaction is open; true when there was nothing to roll back.
    bool Rollback();
    bool InTransaction() const;

    bool ExecuteNonQuery(const char* sql);
    bool ExecuteNonQuery(const std::string& sql) { return ExecuteNonQuery(sql.c_str()); }

    // Registers the UTF-16 collation "WCSCOLL", which orders by `Collation()`.
    bool CreateCollation();
    LocaleCollation& Collation() { return m_collation; }

    // The two names are trusted identifiers of our own, inserted as they are.
    bool TableExists(const char* schema, const char* table);

    // (error code, message) of the handle.
    std::pair<int, std::string> LastError() const;
    int64_t LastInsertRowId() const;
    // The rows the last INSERT, UPDATE or DELETE changed.
    int Changes() const;
    bool SetExtendedResultCodes(bool on);

    // When false, OnError stays silent for every code except SQLITE_MISUSE.
    void SetLogErrors(bool log) { m_logErrors = log; }
    bool LogErrors() const { return m_logErrors; }

    sqlite3* Handle() const { return m_db; }

    // The handle's message, or a fallback when SQLite gives none.
    const char* ErrorMessage() const;

private:
    // The safeguards of an untrusted file.
    bool _Guard();
    static int _CompareWide(void* self, int lengthA, const void* a, int lengthB, const void* b);

    sqlite3* m_db = nullptr;
    bool m_logErrors = true;
    LocaleCollation m_collation;
};

} // namespace data::sqlite
