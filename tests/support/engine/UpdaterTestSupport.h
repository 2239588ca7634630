#pragma once

#include "support/MemorySettings.h"
#include "updaterlib/LocalizationConfig.h"
#include "updaterlib/Package.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace data::sqlite {
class Connection;
}

namespace updatertest {

// Watches the statements a connection runs, each as its SQL with the values
// bound, and fails those that hold a given text as a fault of the file
// would: the engine's own connection runs no trigger a test could add.
// Statements run on whatever thread uses the connection; the watch must end
// while the connection is idle (or gone with it).
class StatementWatch
{
public:
    explicit StatementWatch(data::sqlite::Connection& db);
    ~StatementWatch();
    StatementWatch(const StatementWatch&) = delete;
    StatementWatch& operator=(const StatementWatch&) = delete;

    std::vector<std::string> Statements() const;
    // Statements holding `fragment` fail (interrupted); empty fails none.
    void FailWhen(std::string fragment);

private:
    static int _OnStatement(unsigned kind, void* self, void* statement, void* unused);

    data::sqlite::Connection& m_db;
    mutable std::mutex m_lock;
    std::vector<std::string> m_statements;
    std::string m_fail;
};

class FixedLanguage : public updaterlib::LocalizationConfig
{
public:
    explicit FixedLanguage(std::string name) : m_name(std::move(name)) {}
    std::string_view GetLanguageCode() const override { return "1033"; }
    const char* GetLanguageName() const override { return m_name.c_str(); }
    void GetDataDirectory(std::string&) const override {}

private:
    std::string m_name;
};

using Rows = std::vector<std::vector<std::string>>;

// Runs a statement on a connection of its own; NULL reads as "NULL".
Rows Query(const std::string& dbPath, const std::string& sql);
// Executes statements on a connection of its own; false with the message on failure.
bool Exec(const std::string& dbPath, const std::string& sql, std::string* error = nullptr);
// Every table's rows in rowid order, and the schema: what a merge may change.
std::string Dump(const std::string& dbPath);

updaterlib::PackageFile MakeFile(const std::string& path, const std::string& targetDir = "",
                                 const std::string& md5 = "0123456789abcdef0123456789abcdef");
updaterlib::Package MakePackage(const std::string& name, const std::string& version,
                                const std::vector<std::string>& groups,
                                const std::vector<updaterlib::PackageFile>& files = {},
                                int32_t type = updaterlib::PackageTypeMap);
updaterlib::PackageGroup MakeGroup(const std::string& name, const std::string& parent = "");

} // namespace updatertest
