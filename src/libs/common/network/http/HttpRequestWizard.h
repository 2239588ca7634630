#pragma once

#include "libs/common/network/http/HttpBodyListener.h"
#include "libs/common/network/http/HttpEvent.h"
#include "libs/common/network/http/HttpRequest.h"
#include "libs/common/network/http/HttpTransportOptions.h"
#include "libs/common/thread/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace common::network::http {

// The installer's HTTP transport: one GET through libcurl's easy interface on
// the request's own thread. The URL is GetUrl followed by "?" and the
// parameters as name=value joined by "&" (no percent-encoding: callers pass
// names and values that need none); headers and body are not sent. Only
// http and https are spoken, https with the peer and its host name checked
// against the system's certificate store; libcurl's proxy environment
// variables apply.
//
// The status reported is the final response code; 404 also when the first
// block of a body (written at the start of the output) is a page saying
// "404 Not Found"; 450 when cancelled or when the manager went away; 451
// when the output is unusable (at the start, at any block, or when flushed
// at the end, or refused by the body listener); 451 + n for libcurl failure n
// without a response code, and also when the body broke off after a 2xx
// response code; a connection not made within the connect time-out counts
// as one that could not be made (458, libcurl's 7), so that 479 (libcurl's
// time-out, 28) only ever means a stalled transfer.
//
// Threads: Start runs on the thread that makes the request current, Cancel on
// the download manager's caller's thread; the transfer, its callbacks, the
// completion report and Release on the request's own thread, which frees
// the request as the very last thing it does.
class HttpRequestWizard : public HttpRequest
{
public:
    // The transfer thread. Its loop never runs: the thread body is the
    // transfer, and its end step the single completion report.
    class RequestThr : public common::thread::Thread
    {
    public:
        static constexpr size_t kStackSize = 1024 * 1024;
        static constexpr int32_t kProgressIntervalMs = 250;

        explicit RequestThr(HttpRequestWizard& request);

        int Run() override;
        int ExitInstance() override;

        void SetCancelled() { m_cancelled.store(true, std::memory_order_release); }
        // The starting thread is done with the request: the transfer may free it when it ends.
        void AllowRelease();
        bool IsTransferFinished() const { return m_finished.load(std::memory_order_acquire); }

    protected:
        void _OnEnded() override;

    private:
        struct Callbacks;

        int _Transfer();
        std::string _ComposeUrl() const;
        bool _ShouldStop() const;
        // Whether the answer that begins with `body` is an HTML document.
        bool _IsHtmlAnswer(std::string_view body) const;
        void _OnHeader(const char* data, size_t length);
        size_t _Write(const char* data, size_t length);
        // Tells the body listener where the body starts; what to do with it.
        HttpBodyAction _StartBody();
        bool _FlushOutput();

        HttpRequestWizard& m_request;
        // Guards m_mayRelease. The transfer thread frees this object as soon
        // as it sees the flag, so the flag is set and signalled under the lock.
        std::mutex m_releaseLock;
        std::condition_variable m_releaseSignal;
        bool m_mayRelease = false;
        std::atomic<bool> m_cancelled{false};
        std::atomic<bool> m_finished{false};
        // Used by the transfer only, on this thread.
        std::shared_ptr<std::iostream> m_output;
        std::shared_ptr<HttpBodyListener> m_bodyListener;
        void* m_curl = nullptr; // the easy handle while the transfer runs
        // What the latest answer's headers said.
        std::string m_etag;
        std::string m_lastModified;
        std::string m_contentRange;
        bool m_bodyStarted = false;
        HttpBodyAction m_bodyAction = HttpBodyAction::Write;
        int64_t m_position = 0; // the start position, then the current one
        int m_status = HttpEvent::kTransportFailed;
        int m_curlFailure = 0; // n when m_status is the transport failure 451 + n
        uint32_t m_lastProgressTick = 0;
        bool m_notFoundPage = false;
        bool m_outputFailed = false;
    };

    explicit HttpRequestWizard(uint64_t taskId, HttpTransportOptions options = {});
    // Cancels first. A started request is only destroyed through Release,
    // after its transfer; one that never started may be destroyed by its owner.
    ~HttpRequestWizard() override;

    bool Start() override;
    bool Cancel() override;
    // Flushes and lets go of the output, then destroys the request; called
    // by its own thread when that thread has nothing more to do.
    void Release() override;

    const HttpTransportOptions& Options() const { return m_options; }

private:
    const HttpTransportOptions m_options;
    RequestThr m_thread;
};

} // namespace common::network::http
