#pragma once

// The engine's typed values. Their numbers are stored in the package
// database and travel in events, so they never change; ValueOf and the
// database's readers are the only places that see them as integers.

#include <cstdint>
#include <iosfwd>
#include <type_traits>

namespace updaterlib {

// The service's states; every change is written to the database.
enum class UpdaterState : int32_t
{
    Failed = -1, // database failure; no more work is accepted
    Idle = 0,
    Synchronizing = 1,
    Preparing = 2,
    Processing = 3,
    Constructed = 5, // not initialised yet
};

// What a TaskDoneEvent reports on.
enum class TaskKind : int32_t
{
    None = 0, // no task answered: a command was refused or not answered in time
    Synchronization = 1,
    Preparation = 2,
    Processing = 3,
};

// Result codes of TaskDoneEvent, also quendel-cli's exit codes. Codes 1 to 7
// are the synchronisation's own; 10 to 16 and 24 to 26 are never made.
enum class UpdaterResult : int32_t
{
    None = -1, // no task answered
    Ok = 0,
    NoDownloadManager = 1,  // synchronisation: no transport to ask
    CacheFileIsRoot = 2,    // synchronisation: the catalogue copy names no file
    CacheDirFailed = 3,     // synchronisation: its folder cannot be made
    OldCacheFileFailed = 4, // synchronisation: the previous copy cannot be removed
    RequestRefused = 5,     // synchronisation: the transport refused the request
    DownloadFailed = 6,
    ParseFailed = 7,
    Database = 8,
    ReadFailed = 9,
    Busy = 17,
    Integrity = 19,
    Io = 20,
    NoSpace = 21,
    Cancelled = 22,
    ServerError = 23,
    // The target's file system cannot hold a file of the selection (its name,
    // its size, or its name beside another's); the message names both.
    RefusedByCard = 27,
    CatalogueTooLarge = 28, // synchronisation: the catalogue passed MaxCatalogueBytes
    // The target's package database is damaged; the installer offers to
    // keep it aside and start a new one (made by the installer, not the engine).
    DatabaseDamaged = 29,
};

// What a failed task record is about.
enum class ErrorCategory : int32_t
{
    Cancelled = 0,  // code 1028
    Http = 1,       // code: the HTTP status
    HttpOther = 2,  // never made by the engine; treated like Http
    Integrity = 3,  // 1027 checksum, 1029 install job, 1030 removal job
    FileSystem = 4, // code: the Windows last-error value
    Database = 5,   // code: the DbResult, or 0
    Internal = 6,   // code 0
};

// The package life cycle (what moves a status, an order or a mode, what
// the target keeps, what a stop leaves): docs/architecture.md.

// Column `status` of qnd_packages: how far a package has got.
enum class PackageStatus : int32_t
{
    Default = 0, // column default, never written
    Available = 1,
    Preparing = 2,
    Prepared = 3,
    Installed = 4,
};

// Column `operation` of qnd_packages: what the user asked for.
enum class PackageOrder : int32_t
{
    Undefined = 0,
    None = 1,
    Delete = 2,
    Install = 4,
};

// Column `mode` of qnd_package_files: where a file's local copy stands.
enum class FileMode : int32_t
{
    NothingLocal = 1,
    DownloadStarted = 2, // a partial copy may exist under the name with "~" appended
    Downloaded = 3,
    Verified = 4,
    Installed = 5,
};

// The number a value is stored and reported as.
template <class E> constexpr std::underlying_type_t<E> ValueOf(E value)
{
    static_assert(std::is_enum_v<E>);
    return static_cast<std::underlying_type_t<E>>(value);
}

template <class E>
concept EngineValue = std::is_same_v<E, UpdaterState> || std::is_same_v<E, TaskKind> || std::is_same_v<
    E, UpdaterResult> || std::is_same_v<E, ErrorCategory> || std::is_same_v<E, PackageStatus> || std::
    is_same_v<E, PackageOrder> || std::is_same_v<E, FileMode>;

// Logs and test reports show the stored number.
template <EngineValue E> std::ostream& operator<<(std::ostream& out, E value)
{
    return out << ValueOf(value);
}

// A request of a preparation: install or remove one package.
struct PackageRequest
{
    int32_t id = -1;
    PackageOrder order = PackageOrder::Undefined;
    bool operator==(const PackageRequest&) const = default;
};

} // namespace updaterlib
