/*
 * Test harness for UpdaterService. ServiceEventLog connects to the service's taskDone,
 * stateChanged and progress notifiers and appends each event to a shared Record under its mutex,
 * waking any waiter. ServiceRig builds the settings, data root, download manager and service, then
 * Start creates the service thread and checks its first state change. CataloguePackage and
 * CatalogueXml render catalogue texts into the XML a test server returns.
 */
#include "support/engine/ServiceTestSupport.h"

#include "libs/common/file/FileSystem.h"
#include "libs/common/network/http/HttpDownloadManager.h"
#include "libs/common/network/http/HttpFactory.h"
#include "libs/common/network/http/HttpFactoryWizard.h"
#include "platform/Ticks.h"
#include "updaterlib/EngineRecords.h"

namespace updatertest {

using updaterlib::ProgressEvent;
using updaterlib::StateChangedEvent;
using updaterlib::TaskDoneEvent;

ServiceEventLog::ServiceEventLog(updaterlib::UpdaterService& service) : m_record(std::make_shared<Record>())
{
    // The lambdas capture a copy of the shared pointer, not `this`, so the record lives as long as
    // the connections do.
    std::shared_ptr<Record> record = m_record;
    common::eventloop::Connect(service.taskDone, [record](TaskDoneEvent& done) {
        std::lock_guard lock(record->lock);
        record->done.push_back(
            {done.kind, done.code, done.message, platform::CurrentThreadId(), done.httpStatus});
        record->changed.notify_all();
    });
    common::eventloop::Connect(service.stateChanged, [record](StateChangedEvent& change) {
        std::lock_guard lock(record->lock);
        record->states.push_back({change.state, change.previous});
        record->changed.notify_all();
    });
    common::eventloop::Connect(service.progress, [record](ProgressEvent& progress) {
        const Progress entry{progress.kind,      progress.done,     progress.itemDone,  progress.total,
                             progress.itemTotal, progress.text,     progress.bytesDone, progress.bytesTotal,
                             progress.fileDone,  progress.fileTotal};
        // The action is copied under the lock and called without it, so it may call the log's
        // accessors or waits without deadlocking on the non-recursive mutex.
        std::function<void(const Progress&)> action;
        {
            std::lock_guard lock(record->lock);
            action = record->progressAction;
        }
        if (action)
            action(entry);
        // The entry is recorded only after the action returned, so WaitProgress sees it only then.
        std::lock_guard lock(record->lock);
        record->progress.push_back(entry);
        record->changed.notify_all();
    });
}

std::vector<ServiceEventLog::Done> ServiceEventLog::TaskDone() const
{
    std::lock_guard lock(m_record->lock);
    return m_record->done;
}

std::vector<ServiceEventLog::StateChange> ServiceEventLog::States() const
{
    std::lock_guard lock(m_record->lock);
    return m_record->states;
}

std::vector<ServiceEventLog::Progress> ServiceEventLog::AllProgress() const
{
    std::lock_guard lock(m_record->lock);
    return m_record->progress;
}

// Filters a copy, so the lock is held only while copying.
std::vector<ServiceEventLog::Progress> ServiceEventLog::ProgressOf(uint32_t kind) const
{
    std::vector<Progress> result;
    for (const Progress& progress : AllProgress()) {
        if (progress.kind == kind)
            result.push_back(progress);
    }
    return result;
}

// wait_for with a predicate answers the predicate's last value: true once it holds, false on
// timeout.
template <class Predicate>
bool ServiceEventLog::_Wait(std::chrono::milliseconds patience, Predicate predicate) const
{
    std::unique_lock lock(m_record->lock);
    return m_record->changed.wait_for(lock, patience, [&] { return predicate(*m_record); });
}

// Counts every result since construction: with one result already recorded, WaitTaskDone(2) waits
// for one more.
bool ServiceEventLog::WaitTaskDone(size_t count, std::chrono::milliseconds patience) const
{
    return _Wait(patience, [count](const Record& record) { return record.done.size() >= count; });
}

bool ServiceEventLog::WaitStates(size_t count, std::chrono::milliseconds patience) const
{
    return _Wait(patience, [count](const Record& record) { return record.states.size() >= count; });
}

bool ServiceEventLog::WaitProgress(const std::function<bool(const Progress&)>& match,
                                   std::chrono::milliseconds patience) const
{
    return _Wait(patience, [&match](const Record& record) {
        for (const Progress& progress : record.progress) {
            if (match(progress))
                return true;
        }
        return false;
    });
}

void ServiceEventLog::OnProgress(std::function<void(const Progress&)> action)
{
    std::lock_guard lock(m_record->lock);
    m_record->progressAction = std::move(action);
}

// The thread id is not printed, as operator== ignores it too.
std::ostream& operator<<(std::ostream& out, const ServiceEventLog::Done& done)
{
    return out << "{kind " << done.kind << ", code " << done.code << ", \"" << done.message << "\", status "
               << done.httpStatus << "}";
}

std::ostream& operator<<(std::ostream& out, const ServiceEventLog::StateChange& change)
{
    return out << "{" << change.state << " from " << change.previous << "}";
}

ServiceRig::ServiceRig() : ServiceRig(Options()) {}

// Without a settings directory the temporary folder is used; without a data root, its "data"
// subfolder.
ServiceRig::ServiceRig(Options options)
    : settings(options.settingsDir.empty() ? dir.Path() : options.settingsDir), language(options.language),
      manager(common::network::http::HttpDownloadManager::Create()),
      m_dataRoot(options.dataRoot.empty() ? dir / "data" : options.dataRoot)
{
    // Keys from `options.updater` are written afterwards, so a "PackagesUrl" there overrides this
    // one.
    if (!options.packagesUrl.empty())
        settings.SetString("Updater", "PackagesUrl", options.packagesUrl);
    for (const auto& [key, value] : options.updater)
        settings.SetString("Updater", key, value);
    // Only the default data root is created; a given one must already exist.
    if (options.dataRoot.empty())
        common::file::CreateDirectories(m_dataRoot);
    // As the install session does: the transport's limits from the settings.
    manager->SetFactory(options.transport ? std::move(options.transport)
                                          : std::make_unique<common::network::http::HttpFactoryWizard>(
                                              common::network::http::HttpTransportOptions::Read(&settings)));
    service = std::make_unique<updaterlib::UpdaterService>(&settings, m_dataRoot, options.platform, manager,
                                                           "linux", "1.2.3", &language);
    // The log connects before Start creates the thread, so the first state change is recorded.
    log = std::make_unique<ServiceEventLog>(*service);
}

ServiceRig::~ServiceRig()
{
    Stop();
}

bool ServiceRig::Start()
{
    // WaitStates(1) returns once at least one change is recorded; Start succeeds only when the
    // first is Idle from Constructed.
    if (!service->CreateThread() || !log->WaitStates(1))
        return false;
    return log->States().front()
           == ServiceEventLog::StateChange{updaterlib::UpdaterState::Idle,
                                           updaterlib::UpdaterState::Constructed};
}

void ServiceRig::Stop()
{
    // Safe to call twice: the destructor calls it again after an explicit Stop, and then finds no
    // service.
    if (service) {
        service->HardStop();
        service.reset();
    }
}

std::string ServiceRig::StoredState() const
{
    // Anything but exactly one row with one column, an empty table for instance, gives "no single
    // row".
    const Rows rows = Query(DatabasePath(), "SELECT updater_state FROM app_info");
    return rows.size() == 1 && rows[0].size() == 1 ? rows[0][0] : "no single row";
}

CataloguePackageText CataloguePackage(std::string name, std::string version, std::string type,
                                      std::vector<std::string> groups, uint64_t size)
{
    CataloguePackageText package;
    package.name = std::move(name);
    package.version = std::move(version);
    package.type = std::move(type);
    package.groups = std::move(groups);
    package.size = size;
    return package;
}

std::string CatalogueXml(const std::vector<CataloguePackageText>& packages,
                         const std::vector<std::pair<std::string, std::string>>& groups,
                         const std::string& extra)
{
    // `extra` and every field are inserted as they are, without escaping, so the texts must
    // already be valid XML.
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<updates version=\"2\">\n" + extra + "<packages>\n";
    for (const CataloguePackageText& package : packages) {
        xml += "<package name=\"" + package.name + "\" version=\"" + package.version + "\" type=\""
               + package.type + "\">\n";
        xml += "<size>" + std::to_string(package.size) + "</size>\n";
        // Written, tagged as English, only when a display name is set.
        if (!package.displayName.empty())
            xml += "<display-name xml:lang=\"en\">" + package.displayName + "</display-name>\n";
        for (const std::string& group : package.groups)
            xml += "<in-group>" + group + "</in-group>\n";
        for (const CatalogueFileText& file : package.files) {
            xml += "<file><path dstdir=\"" + file.targetDir + "\">" + file.path + "</path><checksum>"
                   + file.md5 + "</checksum><url>" + file.url + "</url></file>\n";
        }
        xml += "</package>\n";
    }
    xml += "</packages>\n<groups>\n";
    // Every group is written with type "map"; an empty parent leaves out the in-group element.
    for (const auto& [name, parent] : groups) {
        xml += "<group name=\"" + name + "\" type=\"map\">";
        if (!parent.empty())
            xml += "<in-group>" + parent + "</in-group>";
        xml += "</group>\n";
    }
    return xml + "</groups>\n</updates>\n";
}

} // namespace updatertest
