/*
 * Runs an HTTP server on a loopback port that treats each GET target as an absolute URL, fetches
 * it again from the server it names, and copies back the status, a few headers and the body. The
 * constructor binds, starts the listener thread and spins until the server reports running, so Url
 * is usable once it returns; the destructor stops the server before joining. _Forward runs on
 * library worker threads and records the target under m_lock before checking it, so malformed
 * requests also appear in Targets.
 */
#include "support/http/ForwardingProxy.h"

namespace testsupport {

namespace {

constexpr const char* kScheme = "http://";
// Only these request headers are copied onto the onward request.
const char* const kRequestHeaders[] = {"Range", "If-Range"};
// Only these answer headers are copied back; Content-Type is handled on its own in _Forward.
const char* const kAnswerHeaders[] = {"ETag", "Last-Modified", "Content-Range", "Accept-Ranges"};

} // namespace

ForwardingProxy::ForwardingProxy()
{
    m_http.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        _Forward(request, response);
    });
    // A failed bind gives a port of zero or less; no listener thread starts, IsRunning answers
    // false and the destructor has nothing to join.
    m_port = m_http.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        return;
    m_listener = std::thread([this] { m_http.listen_after_bind(); });
    while (!m_http.is_running())
        std::this_thread::yield();
}

ForwardingProxy::~ForwardingProxy()
{
    if (m_listener.joinable()) {
        m_http.stop();
        m_listener.join();
    }
}

std::string ForwardingProxy::Url() const
{
    return std::string(kScheme) + "127.0.0.1:" + std::to_string(m_port);
}

std::vector<std::string> ForwardingProxy::Targets() const
{
    std::lock_guard lock(m_lock);
    return m_targets;
}

void ForwardingProxy::_Forward(const httplib::Request& request, httplib::Response& response)
{
    {
        std::lock_guard lock(m_lock);
        m_targets.push_back(request.target);
    }
    // The answer passes as the server gave it; the library must not cut it again.
    const_cast<httplib::Request&>(request).ranges.clear();
    const std::string& target = request.target;
    const size_t hostStart = std::string(kScheme).size();
    const size_t pathStart = target.find('/', hostStart);
    // A target without the scheme, or without a path after the host, is answered 400 and nothing
    // is fetched.
    if (!target.starts_with(kScheme) || pathStart == std::string::npos) {
        response.status = 400;
        return;
    }
    // A new client is made for every request, so no connection is reused between forwards.
    httplib::Client server(target.substr(0, pathStart));
    httplib::Headers headers;
    for (const char* name : kRequestHeaders) {
        if (request.has_header(name))
            headers.emplace(name, request.get_header_value(name));
    }
    const httplib::Result answer = server.Get(target.substr(pathStart), headers);
    // No answer at all becomes 502; an error status from the server passes through unchanged.
    if (!answer) {
        response.status = 502;
        return;
    }
    response.status = answer->status;
    for (const char* name : kAnswerHeaders) {
        if (answer->has_header(name))
            response.set_header(name, answer->get_header_value(name));
    }
    const std::string type = answer->get_header_value("Content-Type");
    // The whole body is buffered and then sent; an answer without Content-Type goes out as
    // octet-stream.
    response.set_content(answer->body, type.empty() ? "application/octet-stream" : type);
}

} // namespace testsupport
