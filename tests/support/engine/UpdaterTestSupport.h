#pragma once

#include "support/MemorySettings.h"
#include "updaterlib/LocalizationConfig.h"
#include "updaterlib/Package.h"

#include <map>
#include <string>
#include <vector>

namespace updatertest {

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
