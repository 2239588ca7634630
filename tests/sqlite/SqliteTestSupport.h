/*
 * Lets tests see every error the connection reports and choose its result. OnError stores the
 * code, whether a handle was given, and the message and SQL with null shown as "(null)". It then
 * returns true if answer is set, else the result of Connection::OnError.
 */
#pragma once

#include "libs/data/sqlite/Connection.h"

#include <string>
#include <vector>

namespace sqlitetest {

// A connection that records what reaches OnError and answers as told.
class RecordingConnection : public data::sqlite::Connection
{
public:
    struct Call
    {
        int code;
        bool hadDb;
        std::string message;
        std::string sql;
    };

    bool OnError(int errorCode, sqlite3* db, const char* message, const char* sql) override
    {
        calls.push_back({errorCode, db != nullptr, message ? message : "(null)", sql ? sql : "(null)"});
        return answer ? true : Connection::OnError(errorCode, db, message, sql);
    }

    std::vector<Call> calls;
    bool answer = false;
};

} // namespace sqlitetest
