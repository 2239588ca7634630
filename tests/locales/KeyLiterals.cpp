/*
 * Collects text keys written as whole quoted literals. KeyLiterals runs one regular expression
 * over a text. SourceKeyLiterals walks a folder tree, passes each C++ source or header to it, and
 * keeps for each key the path of the first file the walk reached.
 */
#include "KeyLiterals.h"

#include "support/TempDir.h"

#include <filesystem>
#include <regex>

namespace localetest {

std::set<std::string> KeyLiterals(std::string_view code)
{
    static const std::regex keyLiteral("\"((?:DLG|MB|TAB|BTN|SPLASH)_[A-Z0-9_]+)\"");
    std::set<std::string> keys;
    for (std::cregex_iterator it(code.data(), code.data() + code.size(), keyLiteral), end; it != end; ++it)
        keys.insert((*it)[1].str());
    return keys;
}

std::map<std::string, std::string> SourceKeyLiterals(const std::string& folder, int& files)
{
    static const std::set<std::string> sourceExtensions = {".cpp", ".cc", ".cxx", ".h", ".hpp", ".inl"};
    std::map<std::string, std::string> keys;
    files = 0;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (!it->is_regular_file(error) || !sourceExtensions.count(it->path().extension().string()))
            continue;
        ++files;
        // emplace leaves an existing entry alone, so a key seen again in a later file keeps its
        // earlier path.
        for (const auto& key : KeyLiterals(testsupport::ReadFile(it->path().string())))
            keys.emplace(key, it->path().string());
    }
    return keys;
}

} // namespace localetest
