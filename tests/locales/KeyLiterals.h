#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace localetest {

// The text keys written as whole string literals in C++ source text: "DLG_…",
// "MB_…", "TAB_…", "BTN_…" and "SPLASH_…" in upper case.
std::set<std::string> KeyLiterals(std::string_view code);

// The key literals of every C++ source and header under `folder`, each with
// the first file that uses it; `files` answers how many files were read.
std::map<std::string, std::string> SourceKeyLiterals(const std::string& folder, int& files);

} // namespace localetest
