#pragma once

// The updater service's outgoing events and the commands it posts to its own
// thread.

#include "libs/common/eventloop/Event.h"
#include "updaterlib/EngineValues.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace updaterlib {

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
const char* PreparationMessage(UpdaterResult code);

class StateChangedEvent : public common::eventloop::Event
{
public:
    StateChangedEvent(UpdaterState newState, UpdaterState oldState) : state(newState), previous(oldState) {}
    const UpdaterState state;
    const UpdaterState previous;
};

class TaskDoneEvent : public common::eventloop::Event
{
public:
    TaskDoneEvent(TaskKind taskKind, UpdaterResult resultCode, std::string text = {}, int32_t status = 0,
                  ResultDetail about = {})
        : kind(taskKind), code(resultCode), message(std::move(text)), httpStatus(status),
          detail(std::move(about))
    {}
    const TaskKind kind;
    const UpdaterResult code;
    const std::string message;
    // The HTTP status behind DownloadFailed (the transport's own for a server not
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

class PreparePackagesParams : public common::eventloop::Event
{
public:
    explicit PreparePackagesParams(std::vector<PackageRequest> requests) : packages(std::move(requests)) {}
    const std::vector<PackageRequest> packages;
};

class VoidParams : public common::eventloop::Event
{};

} // namespace updaterlib
