/*
 * Drives SynchronizationService through a ServiceRig and checks the catalogue request with the
 * client's identification, the progress steps and state changes, the merge into the package
 * database and the cached catalogue. It also covers the result and message for each server answer
 * or transport failure, the cache file checks made before any request, the server address default,
 * cancellation at several stages, and the Busy refusals given while a synchronisation runs. The
 * servers are LocalHttpServer, RawSocketServer, or ScriptedTransport, which lets the test end a
 * request with a chosen status on its own thread. The work runs on the service thread, so each
 * test waits on rig.log, which records task results, progress and state changes.
 */
#include "libs/common/eventloop/AsyncCall.h"
#include "libs/common/file/FileSystem.h"
#include "libs/common/network/http/HttpDownloadManager.h"
#include "libs/common/network/http/HttpFactory.h"
#include "libs/common/network/http/HttpFactoryWizard.h"
#include "libs/common/network/http/HttpRequest.h"
#include "platform/FileAttributes.h"
#include "platform/Ticks.h"
#include "support/CaptureSink.h"
#include "support/TempDir.h"
#include "support/engine/ServiceTestSupport.h"
#include "support/http/HttpEventLog.h"
#include "support/http/LocalHttpServer.h"
#include "support/http/RawSocketServer.h"
#include "updaterlib/EngineRecords.h"
#include "updaterlib/PackageDatabase.h"
#include "updaterlib/SynchronizationService.h"
#include "updaterlib/UpdateServerAddress.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>

namespace {

using namespace updatertest;
using updaterlib::SynchronizationService;
using updaterlib::UpdaterService;
using Done = ServiceEventLog::Done;
using StateChange = ServiceEventLog::StateChange;
using testsupport::LocalHttpServer;
using updaterlib::PackageOrder;
using updaterlib::TaskKind;
using updaterlib::UpdaterResult;
using State = updaterlib::UpdaterState;

// The message StatusMessage gives for status 0 and -1, where no answer came at all.
constexpr const char* kConnectionMessage =
    "Connection to the internet is not established. Please check your internet connection.";

// Two packages, each in a group of its own; a good merge leaves exactly map-cz and voice-en in the
// database.
std::string SmallCatalogue()
{
    return CatalogueXml({CataloguePackage("map-cz", "1", "map", {"maps"}, 1000),
                         CataloguePackage("voice-en", "2", "voice", {"voices"}, 500)},
                        {{"maps", ""}, {"voices", ""}});
}

// Rig options left at their defaults except for the catalogue address.
ServiceRig::Options WithServer(const std::string& url)
{
    ServiceRig::Options options;
    options.packagesUrl = url;
    return options;
}

// Synchronises and answers the result it brings.
Done Synchronize(ServiceRig& rig)
{
    // Results are counted first, so the wait is for the next result even when earlier ones are
    // already logged; without one, a Done reading "no result" makes the caller's comparison fail
    // visibly.
    const size_t before = rig.log->TaskDone().size();
    rig.service->Synchronize();
    if (!rig.log->WaitTaskDone(before + 1))
        return {TaskKind::None, UpdaterResult::None, "no result", 0};
    return rig.log->TaskDone()[before];
}

std::vector<std::string> PackageNames(const std::string& dbPath)
{
    std::vector<std::string> names;
    // Sorted by name so the list can be compared with a fixed vector.
    for (const auto& row : Query(dbPath, "SELECT name FROM qnd_packages ORDER BY name"))
        names.push_back(row[0]);
    return names;
}

TEST(SynchronizationTest, OneRequestWithTheClientIdentificationThenTheMerge)
{
    LocalHttpServer server;
    server.AddFixed("/catalogue/updates", 200, SmallCatalogue(), "text/xml");
    ServiceRig rig(WithServer(server.Url("/catalogue/updates")));
    ASSERT_TRUE(rig.Start());

    rig.service->Synchronize();
    ASSERT_TRUE(rig.log->WaitTaskDone(1));

    EXPECT_EQ(rig.log->TaskDone(),
              (std::vector<Done>{{TaskKind::Synchronization, UpdaterResult::Ok, "", 0}}));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // The query carries the client's identification from the rig's defaults; appversion is sent
    // empty.
    EXPECT_EQ(requests[0].target, "/catalogue/updates?platform=WinCE&appversion=&installer=1.2.3"
                                  "&installer_platform=linux&brand=49&lang=1033");

    std::vector<std::pair<std::string, uint64_t>> steps;
    // Every synchronisation step reports out of 100, in quarters from 0 to 75.
    for (const auto& progress : rig.log->ProgressOf(updaterlib::kProgressSync)) {
        EXPECT_EQ(progress.total, 100u);
        steps.emplace_back(progress.text, progress.done);
    }
    EXPECT_EQ(steps,
              (std::vector<std::pair<std::string, uint64_t>>{{"preparing for download", 0},
                                                             {"downloading available packages info", 25},
                                                             {"parsing packages info", 50},
                                                             {"merging database info", 75}}));
    // Each change lists the new state first, then the old one: the service goes from Idle to
    // Synchronizing and back to Idle.
    EXPECT_EQ(rig.log->States(), (std::vector<StateChange>{{State::Idle, State::Constructed},
                                                           {State::Synchronizing, State::Idle},
                                                           {State::Idle, State::Synchronizing}}));
    // The stored state is "0" again once the synchronisation is over; while one runs it is "1".
    EXPECT_EQ(rig.StoredState(), "0");

    EXPECT_EQ(PackageNames(rig.DatabasePath()), (std::vector<std::string>{"map-cz", "voice-en"}));
    EXPECT_EQ(Query(rig.DatabasePath(), "SELECT brand, platform FROM app_info"), (Rows{{"49", "WinCE"}}));
    // The server's body is cached byte for byte under the data root.
    EXPECT_EQ(testsupport::ReadFile(rig.DataRoot() + "/updates/updates.xml"), SmallCatalogue());
}

TEST(SynchronizationTest, PlatformComesFromTheDatabaseWhenNoneIsGiven)
{
    LocalHttpServer server;
    server.AddFixed("/", 200, SmallCatalogue(), "text/xml");
    ServiceRig::Options options = WithServer(server.Url("/"));
    // With no platform given, the service has to read the one stored in the database.
    options.platform.clear();
    ServiceRig rig(std::move(options));
    {
        // The database is closed at the end of this block, before the service opens it.
        updaterlib::PackageDatabase database(nullptr);
        ASSERT_EQ(database.Init(nullptr, rig.DataRoot()), updaterlib::DbResult::Ok);
        ASSERT_EQ(database.SetPlatform("StoredPlatform"), updaterlib::DbResult::Ok);
    }
    ASSERT_TRUE(rig.Start());

    rig.service->Synchronize();
    ASSERT_TRUE(rig.log->WaitTaskDone(1));

    ASSERT_EQ(server.Requests().size(), 1u);
    // 25 characters cover "/?platform=" (11) plus "StoredPlatform" (14).
    EXPECT_EQ(server.Requests()[0].target.substr(0, 25), "/?platform=StoredPlatform");
    EXPECT_EQ(Query(rig.DatabasePath(), "SELECT platform FROM app_info"), (Rows{{"StoredPlatform"}}));
}

// What the server answers decides the result; only a good catalogue reaches the database.
TEST(SynchronizationTest, ServerAnswersAndTheirResults)
{
    struct Case
    {
        int status;
        std::string body;
        Done expected;
    };
    // HTTP failures carry the status as a fifth field and in the message; a 200 with an error
    // element gives ServerError with the element's text; a cut-off document gives ParseFailed.
    const Case cases[] = {
        {500,
         "oops",
         {TaskKind::Synchronization, UpdaterResult::DownloadFailed,
          "(Error code [6-500]). Please contact technical support.", 0, 500}},
        {404,
         "none",
         {TaskKind::Synchronization, UpdaterResult::DownloadFailed,
          "(Error code [6-404]). Please contact technical support.", 0, 404}},
        {200,
         CatalogueXml({CataloguePackage("map-cz", "1", "map", {"maps"}, 1)}, {{"maps", ""}},
                      "<error code=\"3\" title=\"Closed\">Service is closed today</error>\n"),
         {TaskKind::Synchronization, UpdaterResult::ServerError, "Service is closed today", 0}},
        {200, "<updates><packages>", {TaskKind::Synchronization, UpdaterResult::ParseFailed, "", 0}},
    };
    for (const Case& test : cases) {
        LocalHttpServer server;
        server.AddFixed("/", test.status, test.body, "text/xml");
        ServiceRig rig(WithServer(server.Url("/")));
        ASSERT_TRUE(rig.Start());

        rig.service->Synchronize();
        ASSERT_TRUE(rig.log->WaitTaskDone(1));

        EXPECT_EQ(rig.log->TaskDone(), (std::vector<Done>{test.expected})) << test.status << " " << test.body;
        // No packages and a NULL brand: with any of these answers neither the merge nor the
        // identification reaches the database.
        EXPECT_TRUE(PackageNames(rig.DatabasePath()).empty()) << test.body;
        EXPECT_EQ(Query(rig.DatabasePath(), "SELECT brand FROM app_info"), (Rows{{"NULL"}})) << test.body;
        // What the server sent stays in the cache until the next synchronisation.
        EXPECT_EQ(testsupport::ReadFile(rig.DataRoot() + "/updates/updates.xml"), test.body);
        EXPECT_EQ(rig.log->States().back(), (StateChange{State::Idle, State::Synchronizing}));
        EXPECT_EQ(rig.StoredState(), "0");
    }
}

TEST(SynchronizationTest, AServerNotReachedOrStalledIsADownloadFailureThatSaysWhich)
{
    // The server is destroyed at the end of the block, so its address leads to a closed port and
    // the connection is refused.
    std::string closed;
    {
        LocalHttpServer gone;
        closed = gone.Url("/");
    }
    testsupport::RawSocketServer silent(testsupport::RawSocketServer::Mode::Silent);
    testsupport::RawSocketServer unaccepting(testsupport::RawSocketServer::Mode::Unaccepting);
    // A port of 0 would mean the socket server could not be set up.
    ASSERT_NE(silent.Port(), 0);
    ASSERT_NE(unaccepting.Port(), 0);
    const std::string unreachable =
        "The update server cannot be reached. Please check your internet connection. (Error code [6-458]).";
    const std::string stalled =
        "The update server stopped sending data. Please try again later. (Error code [6-479]).";
    const struct
    {
        const char* name;
        std::string url;
        Done done;
    } cases[] = {
        // The installer's transport reports these as 451 + libcurl's code,
        // a status above 0: 7 "could not connect", 28 "timed out".
        {"refused", closed, {TaskKind::Synchronization, UpdaterResult::DownloadFailed, unreachable, 0, 458}},
        {"never accepted",
         unaccepting.Url("/"),
         {TaskKind::Synchronization, UpdaterResult::DownloadFailed, unreachable, 0, 458}},
        {"silent",
         silent.Url("/"),
         {TaskKind::Synchronization, UpdaterResult::DownloadFailed, stalled, 0, 479}},
    };
    for (const auto& c : cases) {
        ServiceRig::Options options = WithServer(c.url);
        // Limits a test can wait for, from the settings as the installer reads them.
        options.updater = {{"ConnectTimeout", "1"}, {"StallSeconds", "1"}};
        ServiceRig rig(std::move(options));
        ASSERT_TRUE(rig.Start()) << c.name;
        // Each rig's result must be a DownloadFailed carrying the status and message of its case.
        EXPECT_EQ(Synchronize(rig), c.done) << c.name;
    }
}

// A transport whose requests end when the test says so, on the test's thread.
class ScriptedTransport : public common::network::http::HttpFactory
{
public:
    // Start only records the request and wakes WaitStarted; the request ends when the test calls
    // Finish.
    class Request : public common::network::http::HttpRequest
    {
    public:
        Request(uint64_t taskId, ScriptedTransport& transport) : HttpRequest(taskId), m_transport(transport)
        {}
        bool Start() override
        {
            std::lock_guard lock(m_transport.m_lock);
            m_transport.m_started.push_back(this);
            m_transport.m_changed.notify_all();
            return true;
        }
        bool Cancel() override { return false; }
        // Hands the status to the request's manager on the calling thread, then releases the
        // request, so the pointer must not be used afterwards.
        void Finish(int status)
        {
            GetManager()->_OnHttpEvent(this, status, 0);
            Release();
        }

    private:
        ScriptedTransport& m_transport;
    };

    std::unique_ptr<common::network::http::HttpRequest> CreateRequest(uint64_t taskId) override
    {
        return std::make_unique<Request>(taskId, *this);
    }

    // Waits up to ten seconds for a request to start; answers the first one started, which stays
    // in the list, or nullptr on timeout.
    Request* WaitStarted()
    {
        std::unique_lock lock(m_lock);
        if (!m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return !m_started.empty(); }))
            return nullptr;
        return m_started.front();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Request*> m_started;
};

TEST(SynchronizationTest, NoAnswerAtAllMeansNoConnection)
{
    // Only 0 and -1 mean no connection; any other status, even 1 or 451, gets the message with the
    // error code.
    const std::pair<int, std::string> messages[] = {
        {0, kConnectionMessage},
        {-1, kConnectionMessage},
        {1, "(Error code [6-1]). Please contact technical support."},
        {451, "(Error code [6-451]). Please contact technical support."},
    };
    for (const auto& [status, message] : messages)
        EXPECT_EQ(SynchronizationService::StatusMessage(status), message) << status;

    // A transport that reports status 0, end to end.
    ServiceRig::Options options = WithServer("http://example.invalid/");
    auto transport = std::make_unique<ScriptedTransport>();
    // A reference is kept before ownership moves into the rig's options.
    ScriptedTransport& script = *transport;
    options.transport = std::move(transport);
    ServiceRig rig(std::move(options));
    ASSERT_TRUE(rig.Start());

    rig.service->Synchronize();
    ScriptedTransport::Request* request = script.WaitStarted();
    ASSERT_NE(request, nullptr);
    request->Finish(0);

    ASSERT_TRUE(rig.log->WaitTaskDone(1));
    EXPECT_EQ(rig.log->TaskDone(),
              (std::vector<Done>{
                  {TaskKind::Synchronization, UpdaterResult::DownloadFailed, kConnectionMessage, 0}}));
}

TEST(SynchronizationTest, CacheFileProblemsStopBeforeTheRequest)
{
    // Collects what SynchronizationService logs, so each case can check its message.
    testsupport::CaptureSink sink("SynchronizationService");
    testsupport::TempDir dir;
    auto manager = common::network::http::HttpDownloadManager::Create();
    manager->SetFactory(std::make_unique<common::network::http::HttpFactoryWizard>());

    // A file where the cache folder would have to be created.
    testsupport::WriteFile(dir / "blocker", "a file where a folder should be");
    testsupport::WriteFile(dir / "locked/updates.xml", "old catalogue");
    // A read-only cache file that the service cannot delete before downloading.
    ASSERT_TRUE(platform::SetFileAttributes(dir / "locked/updates.xml", platform::kAttributeReadOnly));
    struct Case
    {
        std::shared_ptr<common::network::http::HttpDownloadManager> manager;
        std::string cacheFile;
        UpdaterResult code;
        std::string message;
    };
    // Each case stops DownloadAvailablePackages before any request: a null manager, a bare file
    // name, a folder that cannot be made, an old file that cannot be deleted, and a manager with
    // no transport, which is the only one that logs nothing.
    const Case cases[] = {
        {nullptr, dir / "fine/updates.xml", UpdaterResult::NoDownloadManager,
         "Download Manager does not exists."},
        {manager, "updates.xml", UpdaterResult::CacheFileIsRoot, "Cache file 'updates.xml' is root."},
        {manager, dir / "blocker/updates/updates.xml", UpdaterResult::CacheDirFailed,
         "Unable to create cache dir '" + dir / "blocker/updates'."},
        {manager, dir / "locked/updates.xml", UpdaterResult::OldCacheFileFailed,
         "Failed to delete old file '" + dir / "locked/updates.xml'."},
        // A manager without a transport makes no request.
        {common::network::http::HttpDownloadManager::Create(), dir / "fine/updates.xml",
         UpdaterResult::RequestRefused, ""},
    };
    for (const Case& test : cases) {
        sink.Clear();
        SynchronizationService sync("49", nullptr, test.cacheFile, test.manager, nullptr, "WinCE", "",
                                    "linux", "1.2.3");
        EXPECT_EQ(sync.DownloadAvailablePackages(), test.code) << test.cacheFile;
        EXPECT_EQ(sink.Messages("SynchronizationService"),
                  test.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{test.message});
    }
    // The failed deletion leaves the old catalogue as it was.
    EXPECT_EQ(testsupport::ReadFile(dir / "locked/updates.xml"), "old catalogue");
    platform::SetFileAttributes(dir / "locked/updates.xml", platform::kAttributeNormal);

    // Through the service: the code is the result, and nothing was asked of the server.
    LocalHttpServer server;
    server.AddFixed("/", 200, SmallCatalogue(), "text/xml");
    ServiceRig::Options options = WithServer(server.Url("/"));
    // A file where the data root's catalogue folder should be.
    testsupport::WriteFile(dir / "root/updates", "not a folder");
    options.dataRoot = dir / "root";
    ServiceRig rig(std::move(options));
    ASSERT_TRUE(rig.Start());
    rig.service->Synchronize();
    ASSERT_TRUE(rig.log->WaitTaskDone(1));
    // Through the service the result carries the code but no message.
    EXPECT_EQ(rig.log->TaskDone(),
              (std::vector<Done>{{TaskKind::Synchronization, UpdaterResult::CacheDirFailed, "", 0}}));
    // The server was never asked.
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(rig.log->States().back(), (StateChange{State::Idle, State::Synchronizing}));
}

TEST(SynchronizationTest, ServerAddressFromTheSettingsOrTheDefault)
{
    testsupport::MemorySettings settings("/nowhere");
    SynchronizationService without("49", &settings, "/nowhere/updates.xml", nullptr, nullptr, "", "", "", "");
    // With no PackagesUrl setting, the address is kDefaultUpdateServerUrl.
    EXPECT_EQ(without.ServerUrl(), "http://127.0.0.1:8642/");
    EXPECT_EQ(without.ServerUrl(), updaterlib::kDefaultUpdateServerUrl);

    // An Updater/PackagesUrl setting replaces the default.
    settings.SetString("Updater", "PackagesUrl", "http://updates.example/catalogue");
    SynchronizationService with("49", &settings, "/nowhere/updates.xml", nullptr, nullptr, "", "", "", "");
    EXPECT_EQ(with.ServerUrl(), "http://updates.example/catalogue");
}

// The catalogue request waits behind another download; cancelling removes it
// and reports once, and its removal changes nothing afterwards.
TEST(SynchronizationTest, CancelWhileTheRequestWaitsBehindAnotherDownload)
{
    LocalHttpServer server;
    // A 4096-byte body held back until OpenGate.
    LocalHttpServer::Body held;
    held.size = 4096;
    held.held = true;
    server.AddBody("/big", held);
    server.AddFixed("/updates", 200, SmallCatalogue(), "text/xml");
    ServiceRig rig(WithServer(server.Url("/updates")));
    testsupport::HttpEventLog downloads(*rig.manager);
    ASSERT_TRUE(rig.Start());

    // While this download is held, the catalogue request stays queued behind it, as the later
    // check that /updates was never requested shows.
    auto blocker = rig.manager->CreateRequest(std::make_shared<std::stringstream>());
    blocker->SetUrl(server.Url("/big"));
    const uint64_t blockerId = rig.manager->AddTask(std::move(blocker));
    ASSERT_TRUE(server.WaitForRequests(1));

    rig.service->Synchronize();
    // Progress 25 is the download step, reached while the catalogue request is still queued.
    ASSERT_TRUE(rig.log->WaitProgress([](const auto& progress) { return progress.done == 25; }));
    rig.service->Cancel();
    ASSERT_TRUE(rig.log->WaitTaskDone(1));
    EXPECT_EQ(rig.log->TaskDone(),
              (std::vector<Done>{{TaskKind::Synchronization, UpdaterResult::Cancelled, "", 0}}));
    EXPECT_EQ(rig.log->States(), (std::vector<StateChange>{{State::Idle, State::Constructed},
                                                           {State::Synchronizing, State::Idle},
                                                           {State::Idle, State::Synchronizing}}));

    server.OpenGate();
    EXPECT_EQ(downloads.WaitStatus(blockerId), 200);
    ASSERT_TRUE(downloads.WaitFinishedCount(2));
    // The catalogue task, one id above the blocker, ends once, with status 450.
    EXPECT_EQ(downloads.Statuses(blockerId + 1), std::vector<int>{450});
    EXPECT_EQ(server.RequestsFor("/updates").size(), 0u);
    // Removing the queued request added no second result.
    EXPECT_EQ(rig.log->TaskDone().size(), 1u);
    EXPECT_EQ(rig.StoredState(), "0");

    // The service is free for the next synchronisation.
    rig.service->Synchronize();
    ASSERT_TRUE(rig.log->WaitTaskDone(2));
    EXPECT_EQ(rig.log->TaskDone()[1], (Done{TaskKind::Synchronization, UpdaterResult::Ok, "", 0}));
}

// A cancellation that comes before the service thread has begun the
// synchronisation ends it at once; the synchronisation then never asks the
// server, and the service is free for the next one.
TEST(SynchronizationTest, CancelBeforeTheSynchronizationBegins)
{
    LocalHttpServer server;
    server.AddFixed("/", 200, SmallCatalogue(), "text/xml");
    ServiceRig rig(WithServer(server.Url("/")));
    ASSERT_TRUE(rig.Start());

    // The service thread waits until the cancellation is done.
    std::mutex lock;
    std::condition_variable changed;
    bool release = false;
    // This call holds the service thread, so the synchronisation is still queued when Cancel
    // arrives.
    ASSERT_TRUE(common::eventloop::PostAsyncCall(*rig.service, [&] {
        std::unique_lock held(lock);
        changed.wait(held, [&] { return release; });
    }));
    rig.service->Synchronize();
    rig.service->Cancel();
    // Cancelled is already logged without any wait: the cancellation ended the synchronisation on
    // the caller's thread.
    EXPECT_EQ(rig.log->TaskDone(),
              (std::vector<Done>{{TaskKind::Synchronization, UpdaterResult::Cancelled, "", 0}}));
    EXPECT_EQ(rig.log->States(), (std::vector<StateChange>{{State::Idle, State::Constructed},
                                                           {State::Synchronizing, State::Idle},
                                                           {State::Idle, State::Synchronizing}}));
    {
        std::lock_guard held(lock);
        release = true;
    }
    changed.notify_all();

    // A single request in all shows that the cancelled synchronisation never reached the server.
    EXPECT_EQ(Synchronize(rig), (Done{TaskKind::Synchronization, UpdaterResult::Ok, "", 0}));
    EXPECT_EQ(rig.log->TaskDone().size(), 2u);
    EXPECT_EQ(server.Requests().size(), 1u);
    // Unlike a cancellation outside any transaction, this one emits no cancel progress.
    EXPECT_EQ(rig.log->ProgressOf(updaterlib::kProgressCancel).size(), 0u);
}

// Once the catalogue has arrived and is being parsed, the synchronisation
// reports its own outcome: a cancellation then stops the parse, which
// reports it once, and the database stays as it was.
TEST(SynchronizationTest, CancelWhileTheCatalogueIsParsedStopsTheParse)
{
    LocalHttpServer server;
    server.AddFixed("/", 200, SmallCatalogue(), "text/xml");
    ServiceRig rig(WithServer(server.Url("/")));
    ASSERT_TRUE(rig.Start());
    UpdaterService* service = rig.service.get();
    std::atomic<int> cancels{0};
    // Progress 50 is the parsing step, so Cancel is called once the catalogue has arrived.
    rig.log->OnProgress([service, &cancels](const ServiceEventLog::Progress& progress) {
        if (progress.kind == updaterlib::kProgressSync && progress.done == 50) {
            ++cancels;
            service->Cancel();
        }
    });

    EXPECT_EQ(Synchronize(rig), (Done{TaskKind::Synchronization, UpdaterResult::Cancelled, "", 0}));
    rig.log->OnProgress(nullptr);
    // The parsing step is reported only once, so the handler cancels only once.
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(PackageNames(rig.DatabasePath()).empty());
    EXPECT_EQ(rig.log->States(), (std::vector<StateChange>{{State::Idle, State::Constructed},
                                                           {State::Synchronizing, State::Idle},
                                                           {State::Idle, State::Synchronizing}}));
    // A later result would have arrived by the time the next one does.
    EXPECT_EQ(Synchronize(rig), (Done{TaskKind::Synchronization, UpdaterResult::Ok, "", 0}));
    EXPECT_EQ(PackageNames(rig.DatabasePath()), (std::vector<std::string>{"map-cz", "voice-en"}));
    EXPECT_EQ(rig.log->TaskDone(),
              (std::vector<Done>{{TaskKind::Synchronization, UpdaterResult::Cancelled, "", 0},
                                 {TaskKind::Synchronization, UpdaterResult::Ok, "", 0}}));
    EXPECT_TRUE(rig.log->ProgressOf(updaterlib::kProgressCancel).empty());
}

// A merge that fails is a Database result; the client's identification is stored all
// the same.
TEST(SynchronizationTest, FailedMergeStillStoresTheIdentification)
{
    LocalHttpServer server;
    server.AddFixed("/", 200, SmallCatalogue(), "text/xml");
    ServiceRig rig(WithServer(server.Url("/")));
    ASSERT_TRUE(rig.Start());
    // Brand and platform are cleared so their storing can be seen, and renaming qnd_groups makes
    // the merge fail.
    ASSERT_TRUE(Exec(rig.DatabasePath(), "UPDATE app_info SET brand=NULL, platform=NULL; "
                                         "ALTER TABLE qnd_groups RENAME TO qnd_groups_gone"));

    EXPECT_EQ(Synchronize(rig), (Done{TaskKind::Synchronization, UpdaterResult::Database, "", 0}));
    EXPECT_EQ(Query(rig.DatabasePath(), "SELECT brand, platform FROM app_info"), (Rows{{"49", "WinCE"}}));
    EXPECT_TRUE(PackageNames(rig.DatabasePath()).empty());
    EXPECT_EQ(rig.log->States().back(), (StateChange{State::Idle, State::Synchronizing}));
    EXPECT_EQ(rig.StoredState(), "0");
}

// While a synchronisation runs, every other command is refused at once, on
// the caller's thread, and the running one goes on.
TEST(SynchronizationTest, CommandsWhileSynchronizingAreBusy)
{
    LocalHttpServer server;
    LocalHttpServer::Body held;
    held.size = 100;
    held.held = true;
    server.AddBody("/", held);
    ServiceRig rig(WithServer(server.Url("/")));
    ASSERT_TRUE(rig.Start());

    rig.service->Synchronize();
    ASSERT_TRUE(server.WaitForRequests(1));
    // The stored state is "1" while the synchronisation waits for the held body.
    EXPECT_EQ(rig.StoredState(), "1");

    // Used to show that each refusal is answered on the caller's thread.
    const uint32_t caller = platform::CurrentThreadId();
    rig.service->Synchronize();
    // PreparePackages is refused with a Processing result, yet its one prepare progress is still
    // emitted.
    rig.service->PreparePackages({{1, PackageOrder::Install}});
    rig.service->StartProcessing();
    const auto answers = rig.log->TaskDone();
    EXPECT_EQ(answers, (std::vector<Done>{{TaskKind::Synchronization, UpdaterResult::Busy, "", 0},
                                          {TaskKind::Processing, UpdaterResult::Busy, "", 0},
                                          {TaskKind::Processing, UpdaterResult::Busy, "", 0}}));
    for (const Done& answer : answers)
        EXPECT_EQ(answer.thread, caller);
    EXPECT_EQ(rig.log->ProgressOf(updaterlib::kProgressPrepare).size(), 1u);
    // The running synchronisation has not returned to Idle.
    EXPECT_EQ(rig.log->States(), (std::vector<StateChange>{{State::Idle, State::Constructed},
                                                           {State::Synchronizing, State::Idle}}));

    // The held body is no catalogue.
    server.OpenGate();
    // Four results: the three refusals, then the running synchronisation.
    ASSERT_TRUE(rig.log->WaitTaskDone(4));
    EXPECT_EQ(rig.log->TaskDone()[3], (Done{TaskKind::Synchronization, UpdaterResult::ParseFailed, "", 0}));
    EXPECT_EQ(rig.StoredState(), "0");
}

// A cancellation asked for when no transaction runs is carried to nobody, but
// keeps the quiet progress kinds quiet until the next transaction starts.
TEST(SynchronizationTest, CancelRequestedOutsideATransactionSilencesSynchronizationSteps)
{
    LocalHttpServer server;
    server.AddFixed("/", 200, SmallCatalogue(), "text/xml");
    ServiceRig rig(WithServer(server.Url("/")));
    ASSERT_TRUE(rig.Start());

    // Two cancellations in a row emit a single cancel progress.
    rig.service->Cancel();
    rig.service->Cancel();
    EXPECT_EQ(rig.log->ProgressOf(updaterlib::kProgressCancel).size(), 1u);

    rig.service->Synchronize();
    ASSERT_TRUE(rig.log->WaitTaskDone(1));
    EXPECT_EQ(rig.log->TaskDone()[0], (Done{TaskKind::Synchronization, UpdaterResult::Ok, "", 0}));
    // The cancellation asked for earlier keeps this synchronisation's steps from being reported,
    // though it ends Ok.
    EXPECT_TRUE(rig.log->ProgressOf(updaterlib::kProgressSync).empty());
    EXPECT_EQ(rig.log->ProgressOf(updaterlib::kProgressCancel).size(), 1u);
}

} // namespace
