#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

struct sqlite3_stmt;

namespace data::sqlite {

class Connection;

// A parameter or column reference: an index (parameters count from 1 as
// SQLite numbers its placeholders, columns from 0) or a name (a placeholder
// as written, such as ":id", or a result column name).
struct Ref
{
    static constexpr int kIndex = 1;
    static constexpr int kName = 2;

    Ref(int i) : kind(kIndex), index(i) {}
    Ref(const char* n) : kind(kName), name(n) {}
    Ref(const std::string& n) : kind(kName), name(n.c_str()) {}

    int kind;
    int index = 0;
    const char* name = nullptr;
};

// One prepared statement on a Connection (not owned). Failures are logged on
// the Sqlite channel and answered by the connection's OnError. Used by the
// thread that uses its connection.
class Command
{
public:
    explicit Command(Connection& connection);
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    bool Create(const char* sql);
    bool Create(const std::string& sql) { return Create(sql.c_str()); }
    bool Finalize();
    bool Reset();
    // Steps once expecting the end, then clears the bindings and resets.
    bool Execute();
    // True while rows come; at the end the statement is reset, so the next
    // call starts again from the first row.
    bool GetRow();

    bool BindInt64(Ref parameter, int64_t value);
    bool BindInt(Ref parameter, int value);
    // A typed value, as the number the database keeps.
    template <class E>
    requires std::is_enum_v<E>
    bool BindInt(Ref parameter, E value) { return BindInt(parameter, static_cast<int>(value)); }
    // Not copied: the text must outlive the statement's run. Null binds NULL.
    bool BindText(Ref parameter, const char* text);
    // Copied.
    bool BindText(Ref parameter, const char* text, int length);
    bool BindText(Ref parameter, const std::string& text);
    // A blob of the 16-bit values, not copied; a negative count runs to the first zero. Null binds NULL.
    bool BindLevels(Ref parameter, const uint16_t* levels, int count);
    // Copied. Null binds NULL.
    bool BindBlob(Ref parameter, const void* data, int size);
    bool BindNull(Ref parameter);

    bool IsNull(Ref column);
    int64_t GetInt64(Ref column);
    int GetInt(Ref column) { return static_cast<int>(GetInt64(column)); }
    template <class E>
    requires std::is_enum_v<E> E GetEnum(Ref column) { return static_cast<E>(GetInt(column)); }
    // UTF-8; empty for NULL.
    const char* GetText(Ref column);
    std::string GetString(Ref column) { return GetText(column); }
    const void* GetBlob(Ref column);
    // The blob of a BLOB column, otherwise the text, with its byte count.
    std::pair<const void*, int> GetData(Ref column);

    bool IsPrepared() const { return m_stmt != nullptr; }
    const char* Sql() const;

private:
    int _Parameter(const Ref& parameter);
    int _Column(const Ref& column);
    bool _BindFailed(int rc, const char* format, int index);

    Connection& m_connection;
    std::map<std::string, int, std::less<>> m_columnMap; // found by name without a copy of it
    bool m_columnMapBuilt = false;
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace data::sqlite
