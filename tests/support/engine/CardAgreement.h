#pragma once

#include <string>
#include <vector>

namespace updatertest {

// Where the record of an application folder on a card and the files there
// disagree, one line each (empty when they agree):
// - a package recorded as installed whose file is missing or holds other
//   bytes than its recorded MD5;
// - a file of a package recorded as not installed that is there although
//   no installed package records it;
// - a leftover of the installer's own temporary names ("*.qnd-new",
//   "*.qnd-old", "packages.new") or its change journal.
// A folder without a database agrees when it holds no package file at all.
std::vector<std::string> CardDisagreements(const std::string& installFolder);

// The names of the packages the card's database records as installed, with
// their versions ("map-cz 2024.06"), sorted.
std::vector<std::string> InstalledOnCard(const std::string& installFolder);

} // namespace updatertest
