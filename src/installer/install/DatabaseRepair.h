#pragma once

#include <ctime>
#include <string>

namespace updaterlib {
class PackageDatabase;
}

namespace wizard {

// What a package database file taken from a target is like.
enum class DatabaseHealth
{
    Absent,  // no file: a target that never had the application
    Sound,   // SQLite's quick check finds nothing wrong
    Damaged, // truncated, overwritten or otherwise not a whole database
};

// Checks the file at `path` with SQLite's quick check, read-only, and that it
// holds the package tables (an empty file holds none).
DatabaseHealth CheckDatabaseFile(const std::string& path);

// The name a damaged database is kept under beside the new one:
// "packages.damaged-YYYYMMDD-HHMMSS" (local time of `when`).
std::string DamagedDatabaseName(const std::string& databaseName, std::time_t when);

// A new database made from the catalogue only knows what is offered; what
// the memory card at `installPath` holds decides what is installed. A
// package counts as installed when every one of its files is there with the
// catalogue's checksum (two versions never share all their files' checksums);
// its files are recorded as on the target. Nothing on the card is changed. The number of
// packages recorded as installed, or -1 when the database failed.
int RecordInstalledFromCard(updaterlib::PackageDatabase& database, const std::string& installPath);

} // namespace wizard
