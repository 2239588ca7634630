#pragma once

#include "installer/install/InstallSession.h"
#include "updaterlib/UpdaterEvents.h"

#include <string>

namespace wizard {

// Where a session works, so that a failure can name the place at fault.
struct ResultPlaces
{
    std::string server;  // the update server's address
    std::string target;  // the memory card's folder or the device's storage
    std::string workDir; // the working folder, which receives the downloads
};

// A failed command of the session told in the selected language, on one line:
// what failed, which package, file or place, and what the user can do. The
// command line prints it and the windows show it, so both say the same.
// Success gives the empty text.
std::string ResultText(const SessionTaskResult& result, const ResultPlaces& places);

// One line for a package that the catalogue offered and the installer left
// out, with the reason.
std::string RefusedText(const updaterlib::RefusedPackage& refused);

// How many packages the catalogue offered that were left out, as a sentence.
std::string RefusedSummary(size_t count);

} // namespace wizard
