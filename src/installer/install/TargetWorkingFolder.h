#pragma once

#include <string>

namespace wizard {

// The PC keeps a working copy of each target of its own: the copy of the
// target's database, the downloads and the catalogue cache live in
// "targets/<kind>-<name>-<key>/" below the working folder, so that two
// installers on two cards never share one. <name> is the card folder's (or
// the device's storage's) name, for whoever looks; <key> tells targets of
// the same name apart: a hash of the install path (of a card, with its
// links resolved; of a device, without regard to letter case, as the device
// names its files).
std::string TargetDataRoot(const std::string& workingFolder, bool device, const std::string& installPath);

// The lock file in a target's working copy that a session holds while it works there.
inline constexpr const char* kWorkingLockName = "working.lock";

// What an earlier release kept in the working folder itself for every
// target: its downloads move into the first target's working copy to be
// opened (each is checked against its checksum before use); the old copy of
// a database goes, since every session copies the target's anew.
void AdoptSharedWorkingFiles(const std::string& workingFolder, const std::string& dataRoot);

} // namespace wizard
