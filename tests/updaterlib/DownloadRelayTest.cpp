/*
 * Tests that DownloadRelay gives one relay per download manager and delivers a forwarded task's
 * HTTP events to a listener on a chosen thread, until the task is forgotten. Recorder stores each
 * delivery with the calling thread's id, guarded by a mutex because deliveries and reads happen on
 * different threads. RunOn posts a call to the loop thread and waits for it to finish. The test
 * uses it both to run Forget on that thread and as a barrier that flushes earlier deliveries.
 */
#include "updaterlib/DownloadRelay.h"

#include "libs/common/eventloop/AsyncCall.h"
#include "libs/common/file/FileStreamSolid.h"
#include "libs/common/network/http/HttpDownloadManager.h"
#include "libs/common/network/http/HttpEvent.h"
#include "libs/common/network/http/HttpFactoryWizard.h"
#include "libs/common/network/http/HttpProgressEvent.h"
#include "libs/common/network/http/HttpRequest.h"
#include "libs/common/thread/Thread.h"
#include "platform/Ticks.h"
#include "platform/WaitHandle.h"
#include "support/TempDir.h"
#include "support/http/HttpEventLog.h"
#include "support/http/LocalHttpServer.h"

#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using common::network::http::HttpDownloadManager;
using common::network::http::HttpEvent;
using common::network::http::HttpProgressEvent;
using updaterlib::DownloadRelay;

// What reached the listener, and on which thread.
class Recorder : public DownloadRelay::Listener
{
public:
    struct Entry
    {
        uint64_t taskId;
        int status; // -1 for progress
        uint32_t thread;
    };

    void OnHttpEvent(const HttpEvent& event) override
    {
        _Add({event.taskId, event.status, platform::CurrentThreadId()});
    }
    void OnHttpProgress(const HttpProgressEvent& event) override
    {
        _Add({event.taskId, -1, platform::CurrentThreadId()});
    }
    std::vector<Entry> Entries()
    {
        std::lock_guard lock(m_lock);
        return m_entries;
    }

private:
    void _Add(const Entry& entry)
    {
        std::lock_guard lock(m_lock);
        m_entries.push_back(entry);
    }

    std::mutex m_lock;
    std::vector<Entry> m_entries;
};

// Returns false if the call cannot be posted or does not finish within the 10000 given to Wait;
// otherwise returns whether the wait succeeded.
bool RunOn(common::thread::Thread& thread, const std::function<void()>& fn)
{
    // Shared: the loop's thread may still be inside Set when the wait returns.
    auto done = std::make_shared<platform::WaitHandle>(true);
    if (!common::eventloop::PostAsyncCall(thread, [fn, done] {
            fn();
            done->Set();
        }))
        return false;
    return done->Wait(10000);
}

TEST(DownloadRelayTest, OneRelayPerManager)
{
    const auto first = HttpDownloadManager::Create();
    const auto second = HttpDownloadManager::Create();
    const auto relay = DownloadRelay::For(first);
    ASSERT_TRUE(relay);
    // The same manager always yields the same relay, a different manager yields a different one,
    // and a null manager yields an empty pointer.
    EXPECT_EQ(DownloadRelay::For(first), relay);
    EXPECT_NE(DownloadRelay::For(second), relay);
    EXPECT_FALSE(DownloadRelay::For(nullptr));
}

TEST(DownloadRelayTest, EventsReachTheListenerOnItsThreadUntilItForgetsTheTask)
{
    testsupport::TempDir dir;
    testsupport::LocalHttpServer server;
    server.AddFixed("/small", 200, "small body");
    testsupport::LocalHttpServer::Body held;
    held.size = 64 * 1024;
    held.held = true;
    server.AddBody("/held", held);

    const auto manager = HttpDownloadManager::Create();
    manager->SetFactory(std::make_unique<common::network::http::HttpFactoryWizard>());
    const auto relay = DownloadRelay::For(manager);
    testsupport::HttpEventLog log(*manager);
    common::thread::Thread thread;
    ASSERT_TRUE(thread.CreateThread());
    Recorder recorder;

    const auto download = [&](const std::string& path, const std::string& file) {
        auto request = manager->CreateRequest(
            std::make_shared<common::file::FileStreamSolid>(dir / file, common::file::File::kWrite));
        request->SetUrl(server.Url(path));
        const uint64_t taskId = request->GetTaskId();
        // Forwarding is registered before the task is added, so the task has a listener from its
        // first event.
        relay->Forward(taskId, thread, recorder);
        EXPECT_EQ(manager->AddTask(std::move(request)), taskId);
        return taskId;
    };
    const uint64_t heard = download("/small", "small");
    // The small download must finish before the held one starts, so all of its events come before
    // anything from the held task.
    ASSERT_EQ(log.WaitStatus(heard), 200);
    const uint64_t forgotten = download("/held", "held");
    // Two requests means the held body is in flight, and it stays open until OpenGate, so Forget
    // runs while that task is still active.
    ASSERT_TRUE(server.WaitForRequests(2));
    ASSERT_TRUE(RunOn(thread, [&] { relay->Forget(forgotten); }));
    server.OpenGate();
    ASSERT_EQ(log.WaitStatus(forgotten), 200);
    // Whatever was relayed has been delivered once the thread has served a later call.
    ASSERT_TRUE(RunOn(thread, [] {}));

    const auto entries = recorder.Entries();
    ASSERT_FALSE(entries.empty());
    // The held task's 200 came later, so a last entry for `heard` shows that nothing from the
    // forgotten task was delivered.
    EXPECT_EQ(entries.back().taskId, heard);
    EXPECT_EQ(entries.back().status, 200);
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.taskId, heard);
        EXPECT_EQ(entry.thread, thread.ThreadId());
    }
    thread.HardStop();
}

} // namespace
