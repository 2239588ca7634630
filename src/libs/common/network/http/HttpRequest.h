#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace common::network::http {

class HttpBodyListener;
class HttpDownloadManager;

// Ordered (name, value) pairs: query parameters and headers.
using HttpPairs = std::vector<std::pair<std::string, std::string>>;

// One HTTP GET: the address, its query parameters and the stream that takes
// the response body. A concrete transport supplies Start and Cancel and must
// keep this contract:
//  - Start begins the transfer on a thread of its own and returns at once;
//    false when the transfer cannot begin.
//  - The body goes to the output; at most every 250 ms the output's position
//    is reported through the manager's ReportProgress. A body listener, when
//    there is one, is told where the body starts before its first byte.
//  - When the transfer has ended, it lets go of the output and the body
//    listener, reports exactly once through the manager's _OnHttpEvent
//    (status 450 when cancelled), then calls Release. Whoever shares the
//    output may use it again as soon as the report arrives.
//  - Cancel asks a running transfer to stop and answers whether it had
//    already ended.
// Reports are dropped once the manager is gone: the request only holds a
// weak reference to it.
//
// Threads: the user fills the request on its own thread before AddTask; from
// then on the manager owns it. Start runs on the thread that makes the
// request current (the manager's caller, or the transport thread of the
// request before it); Cancel on the manager's caller's thread, under the
// manager's queue lock; Release on the request's own transport thread.
class HttpRequest
{
public:
    explicit HttpRequest(uint64_t taskId);
    virtual ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    virtual bool SetUrl(const std::string& url);
    virtual std::string GetUrl() const;
    // An empty name is refused (logged).
    virtual void AddParameter(const std::string& name, const std::string& value);
    // A null name counts as empty; a null value is logged and sent empty.
    virtual void AddParameter(const char* name, const char* value);
    virtual const HttpPairs& GetParameters() const;
    virtual void SetBody(const std::string& body);
    virtual std::string GetBody() const;
    // False (logged) for an empty name.
    virtual bool AddHeader(const std::string& name, const std::string& value);
    virtual const HttpPairs& GetHeaders() const;
    virtual bool Start() = 0;
    virtual bool Cancel() = 0;
    // Flushes the output, then destroys the request.
    virtual void Release();

    uint64_t GetTaskId() const { return m_taskId; }
    void SetOutput(std::shared_ptr<std::iostream> output) { m_output = std::move(output); }
    const std::shared_ptr<std::iostream>& GetOutput() const { return m_output; }
    void SetBodyListener(std::shared_ptr<HttpBodyListener> listener) { m_bodyListener = std::move(listener); }
    const std::shared_ptr<HttpBodyListener>& GetBodyListener() const { return m_bodyListener; }
    void SetManager(std::weak_ptr<HttpDownloadManager> manager) { m_manager = std::move(manager); }
    // The manager while it exists.
    std::shared_ptr<HttpDownloadManager> GetManager() const { return m_manager.lock(); }
    // The manager that made this request is gone: a running transfer stops
    // as if cancelled, and nobody hears of it any more.
    bool IsOrphaned() const { return m_manager.expired(); }
    // Whether an HTML answer with status 200 that says "404 Not Found" counts
    // as 404 (a server's error page in place of the document); off unless set.
    void SetErrorPageCheck(bool check) { m_errorPageCheck = check; }
    bool ErrorPageCheck() const { return m_errorPageCheck; }

    // Only names the method in the manager's diagnostics: every request of
    // the installer's transport is a GET.
    bool get = false;

protected:
    // Flushes the output (a failure is already logged by the stream's file).
    void FlushOutput();
    // Drops this request's references to the output and the body listener,
    // closing the output when it was the last.
    void ReleaseOutput()
    {
        m_output.reset();
        m_bodyListener.reset();
    }

private:
    const uint64_t m_taskId;
    std::string m_url;
    std::shared_ptr<std::iostream> m_output;
    std::shared_ptr<HttpBodyListener> m_bodyListener;
    HttpPairs m_parameters;
    HttpPairs m_headers;
    std::string m_body;
    std::weak_ptr<HttpDownloadManager> m_manager;
    bool m_errorPageCheck = false;
};

} // namespace common::network::http
