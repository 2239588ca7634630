#pragma once

#include "libs/common/network/http/HttpFactory.h"
#include "libs/common/thread/ThreadManager.h"
#include "support/TempDir.h"
#include "support/engine/ProgressCopy.h"
#include "support/engine/UpdaterTestSupport.h"
#include "updaterlib/UpdaterService.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace common::network::http {
class HttpDownloadManager;
} // namespace common::network::http

namespace updatertest {

// Records what an updater service reports, from whatever thread delivers it.
// The record outlives this object for as long as the service's notifiers hold it.
class ServiceEventLog
{
public:
    struct Done
    {
        updaterlib::TaskKind kind;
        updaterlib::UpdaterResult code;
        std::string message;
        uint32_t thread; // the delivering thread; not compared
        int32_t httpStatus = 0;
        bool operator==(const Done& other) const
        {
            return kind == other.kind && code == other.code && message == other.message
                   && httpStatus == other.httpStatus;
        }
    };
    struct StateChange
    {
        updaterlib::UpdaterState state;
        updaterlib::UpdaterState previous;
        bool operator==(const StateChange&) const = default;
    };
    using Progress = enginetest::Progress;

    static constexpr auto kPatience = std::chrono::seconds(20);

    // Connects to the service's notifiers; before its thread starts.
    explicit ServiceEventLog(updaterlib::UpdaterService& service);

    std::vector<Done> TaskDone() const;
    std::vector<StateChange> States() const;
    std::vector<Progress> AllProgress() const;
    std::vector<Progress> ProgressOf(uint32_t kind) const;
    // Waits until `count` task results have arrived.
    bool WaitTaskDone(size_t count, std::chrono::milliseconds patience = kPatience) const;
    // Waits until `count` state changes have arrived.
    bool WaitStates(size_t count, std::chrono::milliseconds patience = kPatience) const;
    // Waits until some progress event satisfies `match`.
    bool WaitProgress(const std::function<bool(const Progress&)>& match,
                      std::chrono::milliseconds patience = kPatience) const;
    // Runs `action` on the thread that delivers each progress event, before it is recorded.
    void OnProgress(std::function<void(const Progress&)> action);

private:
    struct Record
    {
        mutable std::mutex lock;
        mutable std::condition_variable changed;
        std::vector<Done> done;
        std::vector<StateChange> states;
        std::vector<Progress> progress;
        std::function<void(const Progress&)> progressAction;
    };
    template <class Predicate> bool _Wait(std::chrono::milliseconds patience, Predicate predicate) const;

    std::shared_ptr<Record> m_record;
};

std::ostream& operator<<(std::ostream& out, const ServiceEventLog::Done& done);
std::ostream& operator<<(std::ostream& out, const ServiceEventLog::StateChange& change);

// A data root in a fresh folder, the settings and language over it, a
// download manager with the given transport (the installer's by default),
// and an updater service over them with its event log.
class ServiceRig
{
public:
    struct Options
    {
        std::string packagesUrl;                    // "PackagesUrl" of section "Updater"; none when empty
        std::map<std::string, std::string> updater; // more keys of section "Updater"
        std::string platform = "WinCE";
        std::string dataRoot;    // below the folder when empty: "data"
        std::string settingsDir; // the settings' directories; the folder when empty
        std::string language = "english";
        std::unique_ptr<common::network::http::HttpFactory> transport;
    };

    ServiceRig();
    explicit ServiceRig(Options options);
    // Stops the service's thread, then destroys the service.
    ~ServiceRig();

    // Starts the thread and waits for the first state change; true when it is 0.
    bool Start();
    // Stops the thread and destroys the service.
    void Stop();

    const std::string& DataRoot() const { return m_dataRoot; }
    std::string DatabasePath() const { return m_dataRoot + "/packages"; }
    // The updater state stored in the database.
    std::string StoredState() const;

    testsupport::TempDir dir;
    // The job threads of MD5 checks, installs and removals; outlives the service.
    common::thread::ThreadManager pool;
    testsupport::MemorySettings settings;
    FixedLanguage language;
    std::shared_ptr<common::network::http::HttpDownloadManager> manager;
    std::unique_ptr<updaterlib::UpdaterService> service;
    std::unique_ptr<ServiceEventLog> log;

private:
    std::string m_dataRoot;
};

// Catalogue texts for a test server.
struct CatalogueFileText
{
    std::string path;
    std::string md5; // 32 hexadecimal digits
    std::string url;
    std::string targetDir;
};
struct CataloguePackageText
{
    std::string name;
    std::string version;
    std::string type = "map";
    std::vector<std::string> groups;
    uint64_t size = 0;
    std::vector<CatalogueFileText> files;
    std::string displayName;
};
CataloguePackageText CataloguePackage(std::string name, std::string version, std::string type,
                                      std::vector<std::string> groups, uint64_t size);
std::string CatalogueXml(const std::vector<CataloguePackageText>& packages,
                         const std::vector<std::pair<std::string, std::string>>& groups, // (name, parent)
                         const std::string& extra = {});

} // namespace updatertest
