#pragma once

#include <httplib.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A small HTTP proxy on 127.0.0.1: takes requests in absolute form
// ("GET http://host:port/path"), fetches them from their server with the
// headers that choose a part (Range, If-Range) and passes the answer back
// with its status and validators. Only plain http, and only GET.
//
// Threads: the targets may be read from any thread; the forwarding runs on
// the HTTP library's worker threads.
class ForwardingProxy
{
public:
    ForwardingProxy();
    ~ForwardingProxy();
    ForwardingProxy(const ForwardingProxy&) = delete;
    ForwardingProxy& operator=(const ForwardingProxy&) = delete;

    bool IsRunning() const { return m_port > 0; }
    // "http://127.0.0.1:PORT", the value for http_proxy.
    std::string Url() const;
    // The absolute addresses asked for, in order.
    std::vector<std::string> Targets() const;

private:
    void _Forward(const httplib::Request& request, httplib::Response& response);

    httplib::Server m_http;
    std::thread m_listener;
    int m_port = -1;
    mutable std::mutex m_lock; // guards m_targets
    std::vector<std::string> m_targets;
};

} // namespace testsupport
