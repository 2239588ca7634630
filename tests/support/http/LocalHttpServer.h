#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <httplib.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

// Byte `offset` of every generated body, so that a test can check any part
// of a body it received.
char PatternByte(uint64_t offset);
std::string PatternBytes(uint64_t offset, size_t count);

// An HTTP server on 127.0.0.1 for tests: the constructor starts it on a free
// port, the destructor stops it. Routes answer exact paths (the path without
// its query; for a request through a proxy, the absolute address); a path
// without a route answers 404 with a plain-text body. Every request is
// logged when it arrives, with what its body sent so far.
//
// Routes may be added or replaced while the server runs (a retry that finds
// a mended answer, for example).
//
// Threads: any thread may add routes, open the gate and read the log; the
// answers run on the HTTP library's worker threads.
class LocalHttpServer
{
public:
    // A generated body (PatternBytes from 0, or `content`) and how it is sent.
    struct Body
    {
        uint64_t size = 0;                  // announced as Content-Length; `content`'s size when 0
        size_t chunk = 64 * 1024;           // bytes per write
        int delayMs = 0;                    // pause before each chunk
        bool held = false;                  // the first chunk waits for OpenGate()
        std::optional<uint64_t> holdAfter;  // the bytes from here on wait for OpenGate()
        std::string content;                // sent instead of the pattern when not empty
        std::optional<uint64_t> breakAfter; // send only this much, then drop the connection
        bool reset = false;                 // drop it with a reset instead of an orderly close
        int status = 200;
        std::string contentType = "application/octet-stream";
    };

    // A stored file served as a server that keeps versions serves it: with
    // its validators, continuing from "Range: bytes=N-" when If-Range still
    // names this version (else the whole file, 200), 416 when N is at or past
    // the end. Its answers can be cut off to make broken downloads.
    struct Resource
    {
        std::string content;
        std::string etag;         // sent as ETag when not empty
        std::string lastModified; // sent as Last-Modified when not empty
        // Answer n (counting every request for the path) drops the connection
        // after cuts[n] bytes of its body; answers past the list send all.
        std::vector<uint64_t> cuts;
        bool hold = false; // at a cut, send nothing until OpenGate, then the rest

        size_t chunk = 16 * 1024; // bytes per write
        int delayMs = 0;          // pause before each chunk
    };

    struct Request
    {
        std::string method;
        std::string path;   // decoded, without the query
        std::string target; // as sent: path and query
        std::vector<std::pair<std::string, std::string>> params;
        httplib::Headers headers;
        uint64_t bodySent = 0;     // generated bodies: bytes written so far
        bool bodyComplete = false; // generated bodies: all of it was written
    };

    static constexpr auto kPatience = std::chrono::seconds(10);

    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    bool IsRunning() const { return m_port > 0; }
    int Port() const { return m_port; }
    // "http://127.0.0.1:PORT" followed by `path`.
    std::string Url(const std::string& path = "/") const;

    // A fixed answer.
    void AddFixed(const std::string& path, int status, std::string body = {},
                  std::string contentType = "text/html");
    void AddBody(const std::string& path, const Body& body);
    void AddResource(const std::string& path, const Resource& resource);
    // The files below `folder` under the path prefix `prefix` ("/files/"),
    // with Range requests answered 206, or 416 when they cannot be met.
    void AddFolder(const std::string& prefix, const std::string& folder);
    void AddRedirect(const std::string& path, const std::string& location, int status = 302);
    void AddHandler(const std::string& path, httplib::Server::Handler handler);

    // Lets held bodies go on.
    void OpenGate();

    std::vector<Request> Requests() const;
    // Requests for one path.
    std::vector<Request> RequestsFor(const std::string& path) const;
    // Waits until at least `count` requests have arrived.
    bool WaitForRequests(size_t count, std::chrono::milliseconds patience = kPatience) const;
    // Waits until the body of request `index` has been sent whole or was broken off.
    bool WaitForBodyEnd(size_t index, std::chrono::milliseconds patience = kPatience) const;
    // The body bytes sent to all requests for `path` so far.
    uint64_t BodyBytesSent(const std::string& path) const;
    // Waits until a request for `path` has been sent at least `bytes` of its body.
    bool WaitForBodySent(const std::string& path, uint64_t bytes,
                         std::chrono::milliseconds patience = kPatience) const;

private:
    struct Route;

    void _Answer(const httplib::Request& request, httplib::Response& response);
    bool _AnswerFromFolder(const httplib::Request& request, httplib::Response& response);
    void _SendBody(const Body& body, size_t index, const httplib::Request& request,
                   httplib::Response& response);
    void _SendResource(const Resource& resource, size_t index, size_t answer, const httplib::Request& request,
                       httplib::Response& response);
    // Waits for `delay`, or without limit for the gate; false when the server stops.
    bool _Pause(std::chrono::milliseconds delay);
    bool _WaitGate();
    void _NoteSent(size_t index, uint64_t sent, bool complete, bool ended);

    httplib::Server m_http;
    std::thread m_listener;
    int m_port = -1;

    mutable std::mutex m_lock; // guards everything below
    mutable std::condition_variable m_changed;
    std::map<std::string, Route> m_routes;
    std::vector<std::pair<std::string, std::string>> m_folders; // prefix, folder
    std::vector<Request> m_requests;
    std::vector<bool> m_bodyEnded;
    bool m_gateOpen = false;
    bool m_stopping = false;
};

} // namespace testsupport
