/*
 * Drives HttpDownloadManager through the FakeTransport, so each test decides when transfers start,
 * progress and end. The manager runs queued tasks one at a time in the order they were added, and
 * HttpEventLog records the progress and finished events it posts. Tests check which tasks the
 * transport started or cancelled, which requests were destroyed, what statuses were reported and
 * what the manager logged.
 */
#include "libs/common/network/http/HttpDownloadManager.h"

#include "FakeTransport.h"
#include "libs/common/network/http/HttpEvent.h"
#include "support/CaptureSink.h"
#include "support/http/HttpEventLog.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace {

using common::network::http::HttpDownloadManager;
using common::network::http::HttpEvent;
using common::network::http::HttpRequest;
using httptest::FakeFactory;
using httptest::FakeTransport;
using testsupport::CaptureSink;
using testsupport::HttpEventLog;
using Entry = HttpEventLog::Entry;
using Ids = std::vector<uint64_t>;

class HttpDownloadManagerTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so the transport exists before the factory that
    // captures it is set. The log also subscribes only after the manager exists.
    HttpDownloadManagerTest() : manager(HttpDownloadManager::Create()), log(*manager)
    {
        manager->SetFactory(std::make_unique<FakeFactory>(transport));
    }
    // Finishes whatever still runs before the members are destroyed, so no request outlives the
    // test.
    ~HttpDownloadManagerTest() override { transport->FinishAll(200); }

    uint64_t Add(const std::string& url = "http://127.0.0.1/file")
    {
        std::unique_ptr<HttpRequest> request = manager->CreateRequest();
        request->SetUrl(url);
        return manager->AddTask(std::move(request));
    }

    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::shared_ptr<HttpDownloadManager> manager;
    HttpEventLog log;
};

TEST_F(HttpDownloadManagerTest, RequestsGetIdentifiersFromOneAndTheirManager)
{
    // A manager without a factory returns no request, and AddTask rejects a null one with
    // identifier 0.
    EXPECT_EQ(HttpDownloadManager::Create()->CreateRequest(), nullptr) << "no factory, no request";
    EXPECT_EQ(manager->AddTask(nullptr), 0u);

    auto first = manager->CreateRequest();
    auto output = std::make_shared<std::stringstream>();
    auto second = manager->CreateRequest(output);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetTaskId(), 1u);
    EXPECT_EQ(second->GetTaskId(), 2u);
    EXPECT_EQ(first->GetManager(), manager);
    EXPECT_EQ(first->GetOutput(), nullptr);
    EXPECT_EQ(second->GetOutput(), output);
    EXPECT_EQ(manager->AddTask(std::move(second)), 2u);
    // Identifiers start at 1. The first request was never added, yet 3 comes next, so an
    // identifier is used up when the request is created.
    EXPECT_EQ(manager->CreateRequest()->GetTaskId(), 3u) << "identifiers are never reused";
}

TEST_F(HttpDownloadManagerTest, TasksRunOneAfterAnotherInTheirOrder)
{
    const Ids ids = {Add(), Add(), Add()};
    // Only the first task starts; each later one waits until the one before it finishes.
    EXPECT_EQ(transport->Started(), Ids{1});
    transport->Finish(1, 200);
    EXPECT_EQ(transport->Started(), (Ids{1, 2}));
    EXPECT_TRUE(transport->IsDestroyed(1)) << "a request is gone after its report";
    transport->Finish(2, 404);
    EXPECT_EQ(transport->Started(), (Ids{1, 2, 3}));
    transport->Finish(3, 500);

    EXPECT_EQ(log.Entries(),
              (std::vector<Entry>{
                  {Entry::Finished, 1, 200}, {Entry::Finished, 2, 404}, {Entry::Finished, 3, 500}}));
    const uint64_t later = Add();
    EXPECT_EQ(transport->Started().back(), later) << "an idle manager starts a new task at once";
}

TEST_F(HttpDownloadManagerTest, RemovingAQueuedTaskEndsItWithoutStartingIt)
{
    Add();
    Add();
    Add();
    EXPECT_TRUE(manager->RemoveTask(2));
    // A removed queued task gets progress 0 and then status 450 from the manager itself, and its
    // request is destroyed at once.
    EXPECT_EQ(log.Entries(), (std::vector<Entry>{{Entry::Progress, 2, 0}, {Entry::Finished, 2, 450}}));
    EXPECT_TRUE(transport->IsDestroyed(2));
    EXPECT_FALSE(manager->RemoveTask(2)) << "already gone";

    transport->Finish(1, 200);
    transport->Finish(3, 200);
    // Task 3 starts right after 1 and skips the removed task 2.
    EXPECT_EQ(transport->Started(), (Ids{1, 3}));
    EXPECT_EQ(log.Statuses(2), std::vector<int>{450});
}

TEST_F(HttpDownloadManagerTest, RemovingAnUnknownTaskPostsNothing)
{
    Add();
    transport->Finish(1, 200);
    Add();
    const size_t before = log.Entries().size();
    // 0 was never issued, 1 has finished, and 3 and 99 do not exist; task 2 is running but is not
    // among these.
    for (uint64_t id : {0, 1, 3, 99})
        EXPECT_FALSE(manager->RemoveTask(id)) << id;
    EXPECT_EQ(log.Entries().size(), before);
    // None of these removals reaches the running transfer.
    EXPECT_TRUE(transport->Cancelled().empty());
}

TEST_F(HttpDownloadManagerTest, RemovingTheRunningTaskCancelsIt)
{
    const std::pair<bool, bool> cases[] = {
        // what Cancel answers (the transfer had ended), whether a warning is logged
        {false, true},
        {true, false},
    };
    // Both rounds share one fixture, so the first uses ids 1 and 2 and the second 3 and 4.
    for (const auto& [ended, warned] : cases) {
        CaptureSink sink("HttpDownloadManager");
        transport->cancelAnswer = ended;
        const uint64_t id = Add();
        const uint64_t queued = Add();
        // RemoveTask returns what Cancel answers, and a false answer logs one warning.
        EXPECT_EQ(manager->RemoveTask(id), ended);
        EXPECT_EQ(transport->Cancelled().back(), id);
        EXPECT_TRUE(log.Statuses(id).empty()) << "the transport reports the end itself";
        EXPECT_EQ(sink.Messages("HttpDownloadManager", common::debug::LogWarning).size(), warned ? 1u : 0u);
        if (warned) {
            EXPECT_EQ(sink.Messages("HttpDownloadManager")[0],
                      "Failed to remove running task ID " + std::to_string(id) + ".");
        }

        // The status comes from the transport ending the transfer, here with 450, and only then
        // does the queued task start.
        transport->Finish(id, 450);
        EXPECT_EQ(log.Statuses(id), std::vector<int>{450});
        EXPECT_EQ(transport->Started().back(), queued);
        transport->Finish(queued, 200);
    }
}

TEST_F(HttpDownloadManagerTest, DestroyingTheManagerEndsEveryTaskOnce)
{
    Add();
    Add();
    Add();
    manager.reset();
    // The running task gets only a finished event with 450, while each queued task first gets
    // progress 0, as with RemoveTask.
    EXPECT_EQ(log.Entries(), (std::vector<Entry>{{Entry::Finished, 1, 450},
                                                 {Entry::Progress, 2, 0},
                                                 {Entry::Finished, 2, 450},
                                                 {Entry::Progress, 3, 0},
                                                 {Entry::Finished, 3, 450}}));
    EXPECT_TRUE(transport->IsDestroyed(2));
    EXPECT_TRUE(transport->IsDestroyed(3));

    // The running transfer ends later; with its manager gone nobody hears of it.
    transport->Progress(1, 10);
    transport->Finish(1, 200);
    EXPECT_EQ(log.Statuses(1), std::vector<int>{450});
    // No queued task starts after the manager is gone, and Finish still releases the request.
    EXPECT_EQ(transport->Started(), Ids{1});
    EXPECT_TRUE(transport->IsDestroyed(1));
}

TEST_F(HttpDownloadManagerTest, ATaskThatCannotStartIsReportedAndTheQueueGoesOn)
{
    CaptureSink sink("HttpDownloadManager");
    // Tasks 1 and 3 refuse to start. Each is reported with status 451 and destroyed, and the next
    // task in the queue is tried.
    transport->refuseStart = {1, 3};
    Add();
    EXPECT_EQ(log.Statuses(1), std::vector<int>{451}) << "reported at once";
    EXPECT_TRUE(transport->IsDestroyed(1));

    Add(); // 2 runs
    Add(); // 3 cannot start
    Add(); // 4
    transport->Finish(2, 200);
    // Task 3 is reported when 2 finishes and the manager tries to start it, so the finish order is
    // 1, 2, 3 and task 4 starts in its place.
    EXPECT_EQ(log.FinishOrder(), (Ids{1, 2, 3}));
    EXPECT_EQ(log.Statuses(3), std::vector<int>{451});
    EXPECT_EQ(transport->Started(), (Ids{2, 4}));
    // Each refused start logs one error line.
    EXPECT_EQ(sink.Messages("HttpDownloadManager", common::debug::LogError),
              (std::vector<std::string>{"Failed to start new download.", "Failed to start new download."}));
}

TEST_F(HttpDownloadManagerTest, StatusesBelow100AreLoggedWithTheRequest)
{
    struct Case
    {
        bool get;
        std::vector<std::pair<const char*, const char*>> parameters;
        int status;
        const char* logged; // empty: nothing logged
    };
    // From the table: statuses 0 and 99 log a warning that names the method from get, the URL and
    // each parameter as "name: value, ". Status 100 logs nothing, and the status is reported in
    // every case.
    const Case cases[] = {
        {true,
         {{"a", "1"}, {"b", ""}},
         0,
         "Http response code lower than 100! Current response code: 0. GET: http://h/f, parameters: [a: 1, "
         "b: , ]"},
        {false,
         {},
         99,
         "Http response code lower than 100! Current response code: 99. POST: http://h/f, parameters: []"},
        {true, {}, 100, ""},
    };
    for (const Case& c : cases) {
        CaptureSink sink("HttpDownloadManager");
        auto request = manager->CreateRequest();
        request->SetUrl("http://h/f");
        request->get = c.get;
        for (const auto& [name, value] : c.parameters)
            request->AddParameter(name, value);
        const uint64_t id = manager->AddTask(std::move(request));
        transport->Finish(id, c.status);
        EXPECT_EQ(log.Statuses(id), std::vector<int>{c.status});
        const auto warnings = sink.Messages("HttpDownloadManager", common::debug::LogWarning);
        if (*c.logged)
            EXPECT_EQ(warnings, std::vector<std::string>{c.logged});
        else
            EXPECT_TRUE(warnings.empty());
    }
}

TEST_F(HttpDownloadManagerTest, AListenerMayRemoveATaskWhileItHearsAnother)
{
    Add();
    Add();
    Add();
    std::vector<bool> removed;
    // The listener removes task 3 while task 1's finished event is being delivered.
    common::eventloop::Connect(manager->finished, [&](HttpEvent& event) {
        if (event.taskId == 1)
            removed.push_back(manager->RemoveTask(3));
    });
    transport->Finish(1, 200);
    EXPECT_EQ(removed, std::vector<bool>{true});
    EXPECT_EQ(
        log.Entries(),
        (std::vector<Entry>{{Entry::Finished, 1, 200}, {Entry::Progress, 3, 0}, {Entry::Finished, 3, 450}}))
        << "the removal is delivered after the event that caused it";
    // Task 2 starts after 1, and the removed task 3 never does.
    EXPECT_EQ(transport->Started(), (Ids{1, 2}));
}

TEST_F(HttpDownloadManagerTest, ReportsFromSeveralThreadsReachListenersOneAtATime)
{
    constexpr int kProgressReports = 3000;
    constexpr uint64_t kQueued = 200;
    // delivering counts the listeners inside the progress callback. A call that finds another
    // already there adds to overlaps, and the yield widens that window.
    std::atomic<int> delivering{0};
    std::atomic<int> overlaps{0};
    common::eventloop::Connect(manager->progress, [&](common::eventloop::Event&) {
        if (delivering.fetch_add(1) != 0)
            ++overlaps;
        std::this_thread::yield();
        --delivering;
    });
    Add();
    for (uint64_t i = 0; i < kQueued; ++i)
        Add();

    // The reporter thread plays the transport for task 1 while the main thread removes queued
    // tasks, so reports and removals race.
    std::thread reporter([&] {
        for (int i = 1; i <= kProgressReports; ++i)
            transport->Progress(1, i);
        transport->Finish(1, 200);
    });
    // Removal runs from the last queued id downward, so task 2, next in line, is among the last
    // removed and may already have started when task 1 finishes.
    for (uint64_t id = kQueued + 1; id >= 2; --id)
        manager->RemoveTask(id);
    reporter.join();

    EXPECT_EQ(overlaps, 0);
    size_t progressOfOne = 0;
    for (const Entry& entry : log.Entries())
        progressOfOne += entry.kind == Entry::Progress && entry.taskId == 1;
    // Each of the 3000 progress reports for task 1 reaches the log exactly once.
    EXPECT_EQ(progressOfOne, static_cast<size_t>(kProgressReports));
    // Each queued task was either removed or started once the first ended.
    for (uint64_t id = 2; id <= kQueued + 1; ++id) {
        const std::vector<int> statuses = log.Statuses(id);
        // A task that started before its removal keeps running, because Cancel answers false by
        // default and the manager posts no status for it; the test ends it here.
        if (transport->IsRunning(id)) {
            EXPECT_TRUE(statuses.empty()) << id;
            transport->Finish(id, 200);
        } else {
            EXPECT_EQ(statuses, std::vector<int>{450}) << id;
        }
    }
    EXPECT_EQ(log.Statuses(1), std::vector<int>{200});
}

} // namespace
