#pragma once

#include "installer/install/CardJournal.h"

#include <string>
#include <vector>

namespace updaterlib {
class PackageDatabase;
}

namespace wizard {

// What RecoverCard did, by package ("name version").
struct CardRecovery
{
    std::vector<std::string> finished;  // the change was completed and recorded
    std::vector<std::string> takenBack; // an install that did not complete was taken off the card
    // Files that could not be put right ("folder/name: why"); the journal stays for another try.
    std::vector<std::string> problems;
};

// Puts the files of the application folder `installPath` and the working
// copy's record of them in agreement after a run that the card's journal
// says was stopped part way, in the journal's order:
// - an install whose every file is in place with its checksum (the journal
//   says so, or the files do) is recorded as installed; what it replaced
//   (".qnd-old") and any unfinished copy (".qnd-new") go;
// - any other install is taken off the card: what it replaced comes back, a
//   file it placed goes (unless another installed package has a file of that
//   name), and it is recorded as not installed;
// - a removal is finished (a file another installed package has stays) and
//   recorded as not installed.
// A half-written "packages.new" goes too. Nothing is done through a
// symbolic link (LinkOnCard): such a file is a problem.
CardRecovery RecoverCard(updaterlib::PackageDatabase& database, const std::string& installPath,
                         const std::vector<CardJournal::Entry>& entries);

} // namespace wizard
