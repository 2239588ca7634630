#pragma once

// The updater service's outgoing events and the commands it posts to its own
// thread.

#include "libs/common/eventloop/Event.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace updaterlib {

// The service's states; every change is written to the database.
enum UpdaterState : int32_t
{
    kStateFailed = -1, // database failure; no more work is accepted
    kStateIdle = 0,
    kStateSynchronizing = 1,
    kStatePreparing = 2,
    kStateProcessing = 3,
    kStateConstructed = 5, // not initialised yet
};

// What a TaskDoneEvent reports on.
enum UpdaterTaskKind : int32_t
{
    kTaskSynchronization = 1,
    kTaskPreparation = 2,
    kTaskProcessing = 3,
};

// Result codes of TaskDoneEvent. Codes 1 to 7 are the synchronisation's own
// (SynchronizationService); 10 to 16 and 24 to 26 are never made by the engine.
enum UpdaterResult : int32_t
{
    kResultOk = 0,
    kResultDownloadFailed = 6,
    kResultParseFailed = 7,
    kResultDatabase = 8,
    kResultReadFailed = 9,
    kResultBusy = 17,
    kResultIntegrity = 19,
    kResultIo = 20,
    kResultNoSpace = 21,
    kResultCancelled = 22,
    kResultServerError = 23,
    // The target's file system cannot hold a file of the selection (its name,
    // its size, or its name beside another's); the message names both.
    kResultRefusedByCard = 27,
    kResultCatalogueTooLarge = 28, // synchronisation: the catalogue passed MaxCatalogueBytes
    // The target's package database is damaged; the installer offers to
    // keep it aside and start a new one (made by the installer, not the engine).
    kResultDatabaseDamaged = 29,
};

// Why the parser left a package of the catalogue out.
enum RefusalReason : int32_t
{
    kRefusedLeavesFolder = 1,     // a file would be written outside its folder
    kRefusedReplacesDatabase = 2, // a file would replace the package database
    kRefusedTooDeep = 3,          // its group is nested too deeply
    kRefusedNoFileName = 4,       // a file's path names no file ("", ".", ending in "/")
};

struct RefusedPackage
{
    std::string name;
    std::string version;
    int32_t reason = 0;
    std::string detail; // the file or group concerned
    bool operator==(const RefusedPackage&) const = default;
};

// What a failed result is about, so that the user can be told what to look
// at; empty where it does not apply.
struct ResultDetail
{
    std::string package;                 // name and version of the package that failed
    std::string file;                    // its file, as the catalogue names it below the install folder
    std::string path;                    // the local file concerned (the working folder's catalogue copy)
    int32_t systemError = 0;             // the Windows-numbered error behind a file-system failure
    std::vector<RefusedPackage> refused; // a synchronisation: what the catalogue offered and was left out
    bool operator==(const ResultDetail&) const = default;
};

// The message a preparation result carries; empty for codes without one.
const char* PreparationMessage(int32_t code);

class StateChangedEvent : public common::eventloop::Event
{
public:
    StateChangedEvent(int32_t newState, int32_t oldState) : state(newState), previous(oldState) {}
    const int32_t state;
    const int32_t previous;
};

class TaskDoneEvent : public common::eventloop::Event
{
public:
    TaskDoneEvent(int32_t taskKind, int32_t resultCode, std::string text = {}, int32_t status = 0,
                  ResultDetail about = {})
        : kind(taskKind), code(resultCode), message(std::move(text)), httpStatus(status),
          detail(std::move(about))
    {}
    const int32_t kind;
    const int32_t code;
    const std::string message;
    // The HTTP status behind a code 6 (the transport's own for a server not
    // reached or stalled), so that the user can be told which; 0 otherwise.
    const int32_t httpStatus;
    const ResultDetail detail;
};

// Starts a synchronisation on the service thread. `sequence` names the
// synchronisation it starts, so that one cancelled before it ran is dropped.
class SynchronizationParams : public common::eventloop::Event
{
public:
    explicit SynchronizationParams(uint64_t number) : sequence(number) {}
    const uint64_t sequence;
};

// (package id, PackageOrder) requests of a preparation.
class PreparePackagesParams : public common::eventloop::Event
{
public:
    explicit PreparePackagesParams(std::vector<std::pair<int, int>> requests) : packages(std::move(requests))
    {}
    const std::vector<std::pair<int, int>> packages;
};

class VoidParams : public common::eventloop::Event
{};

} // namespace updaterlib
