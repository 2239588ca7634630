#pragma once

#include <string>

namespace wizard {

// The installer's working folder, with a trailing '/': the per-user "TempDir"
// value when it names an existing path, else "inst_data/" in the program
// folder, else (program installed, or its folder read-only) a folder under
// the data home.
// Computed and created on the first call, then cached for the process.
// Threads: any; the first call happens during start-up.
std::string WizardDirectory();

// The same choice for a given program folder (with a trailing separator),
// installed or not, without the cache. The folder is created with its missing
// parents; a failure there is left to the later file operations to report.
std::string ResolveWizardDirectory(const std::string& programFolder, bool installed);

} // namespace wizard
