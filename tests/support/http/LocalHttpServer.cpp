/*
 * Serves GET requests on a loopback port from routes keyed by exact path: a fixed body, a
 * redirect, a custom handler, a generated body, or a stored resource with ranges, plus folders
 * served under a prefix. Every request passes through _Answer, which logs it and copies its route
 * under m_lock, then answers outside the lock. Streamed bodies report how far they got back
 * through _NoteSent into the same log. One mutex and one condition variable cover routes, log,
 * gate and stopping, so the waits, the gate and the pauses all wake on any change. The destructor
 * sets m_stopping before stopping the server, which releases any provider held at the gate or
 * pausing.
 */
#include "support/http/LocalHttpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>

namespace testsupport {

namespace {

// Passed to set_keep_alive_timeout: idle connections are closed after one second.
constexpr int kKeepAliveSeconds = 1;
// A held body waits at most this long for OpenGate; on timeout _WaitGate still answers true and
// sending goes on as if the gate were open.
constexpr auto kGateLimit = std::chrono::seconds(60);

// The server's side of a connection, found by its two ports: the HTTP
// library does not hand its sockets to the answers.
int FindConnection(int localPort, int remotePort)
{
    std::error_code error;
    // Every open descriptor of the process is tried; the error_code keeps a missing /proc from
    // throwing, which leaves the answer -1.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in local{};
        sockaddr_in remote{};
        socklen_t localSize = sizeof local;
        socklen_t remoteSize = sizeof remote;
        // Descriptors that are not IPv4 sockets with a peer fail one of these checks and are
        // skipped.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0
            || local.sin_family != AF_INET
            || getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteSize) != 0)
            continue;
        // Both ports are compared in host byte order against the values the library reports for
        // the request.
        if (ntohs(local.sin_port) == localPort && ntohs(remote.sin_port) == remotePort)
            return fd;
    }
    return -1;
}

// Disconnecting a TCP socket aborts the connection with a reset, and leaves
// the descriptor to its owner.
void ResetConnection(int localPort, int remotePort)
{
    const int fd = FindConnection(localPort, remotePort);
    // No matching socket, for example when the client has already closed it, leaves nothing to
    // reset.
    if (fd < 0)
        return;
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    connect(fd, &unspecified, sizeof unspecified);
}

std::optional<std::string> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace

char PatternByte(uint64_t offset)
{
    // Not periodic at any power of two, so shifted or repeated blocks show.
    return static_cast<char>((offset * 7 + offset / 251) % 253);
}

std::string PatternBytes(uint64_t offset, size_t count)
{
    std::string bytes(count, '\0');
    // Byte i is the pattern at offset + i, so PatternBytes(10, 4) equals bytes 10 to 13 of any
    // longer run from 0, which lets a ranged answer be checked by its offset.
    for (size_t i = 0; i < count; ++i)
        bytes[i] = PatternByte(offset + i);
    return bytes;
}

struct LocalHttpServer::Route
{
    enum Kind
    {
        Fixed,
        Generated,
        Stored,
        Redirect,
        Custom,
    };
    Kind kind = Fixed;
    int status = 200;
    std::string content; // the fixed body, or the redirect's location
    std::string contentType;
    Body body;
    Resource resource;
    // Counted per route over all requests; the count at arrival chooses which of the resource's
    // cuts applies to that answer.
    size_t answers = 0; // requests answered so far
    httplib::Server::Handler handler;
};

LocalHttpServer::LocalHttpServer()
{
    // One catch-all GET handler; routes are looked up in _Answer, so they can be added while the
    // server runs.
    m_http.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        _Answer(request, response);
    });
    m_http.set_keep_alive_timeout(kKeepAliveSeconds);
    m_port = m_http.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        return;
    m_listener = std::thread([this] { m_http.listen_after_bind(); });
    while (!m_http.is_running())
        std::this_thread::yield();
}

LocalHttpServer::~LocalHttpServer()
{
    {
        std::lock_guard lock(m_lock);
        // Set under the lock and announced before stop, so providers blocked in _WaitGate or
        // _Pause return and the workers can finish.
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_listener.joinable()) {
        m_http.stop();
        m_listener.join();
    }
}

std::string LocalHttpServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void LocalHttpServer::AddFixed(const std::string& path, int status, std::string body, std::string contentType)
{
    Route route;
    route.status = status;
    route.content = std::move(body);
    route.contentType = std::move(contentType);
    // Adding at an existing path replaces the route and starts its answer count again at zero.
    std::lock_guard lock(m_lock);
    m_routes[path] = std::move(route);
}

void LocalHttpServer::AddBody(const std::string& path, const Body& body)
{
    Route route;
    route.kind = Route::Generated;
    route.body = body;
    // A size of zero means the content's length; with both empty, the body is sent empty.
    if (route.body.size == 0)
        route.body.size = route.body.content.size();
    std::lock_guard lock(m_lock);
    m_routes[path] = std::move(route);
}

void LocalHttpServer::AddResource(const std::string& path, const Resource& resource)
{
    Route route;
    route.kind = Route::Stored;
    route.resource = resource;
    std::lock_guard lock(m_lock);
    m_routes[path] = std::move(route);
}

void LocalHttpServer::AddFolder(const std::string& prefix, const std::string& folder)
{
    std::lock_guard lock(m_lock);
    // Folders are tried in the order added, and only for paths with no exact route.
    m_folders.emplace_back(prefix, folder);
}

void LocalHttpServer::AddRedirect(const std::string& path, const std::string& location, int status)
{
    Route route;
    route.kind = Route::Redirect;
    route.status = status;
    route.content = location;
    std::lock_guard lock(m_lock);
    m_routes[path] = std::move(route);
}

void LocalHttpServer::AddHandler(const std::string& path, httplib::Server::Handler handler)
{
    Route route;
    route.kind = Route::Custom;
    route.handler = std::move(handler);
    std::lock_guard lock(m_lock);
    m_routes[path] = std::move(route);
}

void LocalHttpServer::OpenGate()
{
    {
        std::lock_guard lock(m_lock);
        // Once opened, the gate stays open for every held body that follows.
        m_gateOpen = true;
    }
    m_changed.notify_all();
}

std::vector<LocalHttpServer::Request> LocalHttpServer::Requests() const
{
    std::lock_guard lock(m_lock);
    return m_requests;
}

std::vector<LocalHttpServer::Request> LocalHttpServer::RequestsFor(const std::string& path) const
{
    std::vector<Request> found;
    for (Request& request : Requests())
        if (request.path == path)
            found.push_back(std::move(request));
    return found;
}

bool LocalHttpServer::WaitForRequests(size_t count, std::chrono::milliseconds patience) const
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, patience, [&] { return m_requests.size() >= count; });
}

bool LocalHttpServer::WaitForBodyEnd(size_t index, std::chrono::milliseconds patience) const
{
    std::unique_lock lock(m_lock);
    // A request counts once _NoteSent marked its body ended, whether it finished, broke off or
    // failed; index is the request's place in arrival order.
    return m_changed.wait_for(lock, patience,
                              [&] { return index < m_bodyEnded.size() && m_bodyEnded[index]; });
}

uint64_t LocalHttpServer::BodyBytesSent(const std::string& path) const
{
    uint64_t sent = 0;
    // Adds up every request to the path, including retries of the same download.
    for (const Request& request : RequestsFor(path))
        sent += request.bodySent;
    return sent;
}

bool LocalHttpServer::WaitForBodySent(const std::string& path, uint64_t bytes,
                                      std::chrono::milliseconds patience) const
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, patience, [&] {
        return std::any_of(m_requests.begin(), m_requests.end(), [&](const Request& request) {
            return request.path == path && request.bodySent >= bytes;
        });
    });
}

void LocalHttpServer::_Answer(const httplib::Request& request, httplib::Response& response)
{
    // Method, path, target and headers are copied; params are filled below from the raw target.
    Request logged{request.method, request.path, request.target, {}, request.headers};
    // The library sorts and decodes the parameters; the log keeps them as sent.
    const size_t query = request.target.find('?');
    if (query != std::string::npos) {
        std::istringstream pairs(request.target.substr(query + 1));
        std::string pair;
        // For "?b=2&a&c=" the log gets (b,2), (a,"") and (c,"") in the order sent.
        while (std::getline(pairs, pair, '&')) {
            const size_t equals = pair.find('=');
            logged.params.emplace_back(pair.substr(0, equals),
                                       equals == std::string::npos ? "" : pair.substr(equals + 1));
        }
    }

    std::optional<Route> route;
    size_t index = 0;
    size_t answer = 0;
    {
        std::lock_guard lock(m_lock);
        // m_bodyEnded grows with m_requests, so both use the same index.
        index = m_requests.size();
        m_requests.push_back(std::move(logged));
        m_bodyEnded.push_back(false);
        const auto found = m_routes.find(request.path);
        if (found != m_routes.end()) {
            // The post-increment gives the first request to a route answer 0; the route is copied
            // so that a later replacement does not change this answer.
            answer = found->second.answers++;
            route = found->second;
        }
    }
    // Wakes WaitForRequests as soon as the request is logged, before it is answered.
    m_changed.notify_all();

    if (!route) {
        if (!_AnswerFromFolder(request, response)) {
            response.status = 404;
            response.set_content("no such route", "text/plain");
        }
        // Folder and not-found answers are marked complete with no body bytes counted.
        _NoteSent(index, 0, true, true);
        return;
    }
    switch (route->kind) {
    case Route::Fixed:
        response.status = route->status;
        response.set_content(route->content, route->contentType);
        break;
    case Route::Redirect:
        response.set_redirect(route->content, route->status);
        break;
    case Route::Custom:
        route->handler(request, response);
        break;
    case Route::Generated:
        _SendBody(route->body, index, request, response);
        // Streamed kinds return here, because their providers call _NoteSent as chunks go out.
        return;
    case Route::Stored:
        _SendResource(route->resource, index, answer, request, response);
        return;
    }
    // Fixed, redirect and custom answers are marked complete with no body bytes counted.
    _NoteSent(index, 0, true, true);
}

bool LocalHttpServer::_AnswerFromFolder(const httplib::Request& request, httplib::Response& response)
{
    std::vector<std::pair<std::string, std::string>> folders;
    {
        std::lock_guard lock(m_lock);
        folders = m_folders;
    }
    for (const auto& [prefix, folder] : folders) {
        if (!request.path.starts_with(prefix))
            continue;
        const std::string relative = request.path.substr(prefix.size());
        // A remainder that is empty or holds ".." skips this folder, and the next one is tried.
        if (relative.empty() || relative.find("..") != std::string::npos)
            continue;
        const std::string path = folder + "/" + relative;
        if (!std::filesystem::is_regular_file(path))
            continue;
        const std::optional<std::string> content = ReadWholeFile(path);
        if (!content)
            continue;
        // No status set: the library answers 200, or applies the request's
        // ranges (206, or 416 when none can be met).
        response.set_header("Accept-Ranges", "bytes");
        response.set_content(*content, "application/octet-stream");
        return true;
    }
    return false;
}

void LocalHttpServer::_SendBody(const Body& body, size_t index, const httplib::Request& request,
                                httplib::Response& response)
{
    // The body is generated as a whole; ranges are not applied to it.
    const_cast<httplib::Request&>(request).ranges.clear();
    response.status = body.status;
    // Sending stops at limit: size 1000 with breakAfter 400 sends 400 bytes and ends the answer.
    const uint64_t limit = std::min(body.size, body.breakAfter.value_or(body.size));
    // An empty body is complete at once; no provider is installed.
    if (body.size == 0) {
        response.set_content("", body.contentType);
        _NoteSent(index, 0, true, true);
        return;
    }
    // The ports are taken now because the provider runs later and needs them to find the socket
    // for a reset.
    const int localPort = request.local_port;
    const int remotePort = request.remote_port;
    // The declared length is body.size, so when the provider returns false early the client
    // receives fewer bytes than announced.
    response.set_content_provider(
        body.size, body.contentType,
        [this, body, index, limit, localPort, remotePort](size_t offset, size_t length,
                                                          httplib::DataSink& sink) {
            // A held body waits at the gate before its first byte, or when it reaches holdAfter;
            // delayMs pauses before every chunk. A false from either means the server is stopping,
            // and the body ends where it is.
            if ((offset == 0 && body.held && !_WaitGate())
                || (body.holdAfter && offset == *body.holdAfter && !_WaitGate())
                || (body.delayMs > 0 && !_Pause(std::chrono::milliseconds(body.delayMs)))) {
                _NoteSent(index, offset, false, true);
                return false;
            }
            // At the break, a body marked reset aborts the TCP connection; otherwise sending just
            // stops.
            if (offset >= limit) {
                if (body.reset)
                    ResetConnection(localPort, remotePort);
                _NoteSent(index, offset, false, true);
                return false;
            }
            // A chunk ends where the body is held, so that exactly that much arrives.
            const uint64_t beforeHold =
                body.holdAfter && offset < *body.holdAfter ? *body.holdAfter - offset : limit - offset;
            const size_t count =
                static_cast<size_t>(std::min<uint64_t>({length, body.chunk, limit - offset, beforeHold}));
            const std::string bytes =
                body.content.empty() ? PatternBytes(offset, count) : body.content.substr(offset, count);
            if (!sink.write(bytes.data(), bytes.size())) {
                _NoteSent(index, offset, false, true);
                return false;
            }
            // Complete only when the last byte of the full size went out; a break short of size
            // leaves it false.
            const bool complete = offset + count == body.size;
            _NoteSent(index, offset + count, complete, complete);
            return true;
        });
}

void LocalHttpServer::_SendResource(const Resource& resource, size_t index, size_t answer,
                                    const httplib::Request& request, httplib::Response& response)
{
    // The ranges are applied here, with If-Range, which the library does not know.
    const_cast<httplib::Request&>(request).ranges.clear();
    const uint64_t size = resource.content.size();
    if (!resource.etag.empty())
        response.set_header("ETag", resource.etag);
    if (!resource.lastModified.empty())
        response.set_header("Last-Modified", resource.lastModified);
    response.set_header("Accept-Ranges", "bytes");
    uint64_t first = 0;
    const std::string range = request.get_header_value("Range");
    const std::string ifRange = request.get_header_value("If-Range");
    // Without If-Range the range always applies; with it, the value has to equal the ETag, or
    // Last-Modified when there is no ETag.
    const bool sameVersion =
        !request.has_header("If-Range")
        || (!resource.etag.empty() ? ifRange == resource.etag : ifRange == resource.lastModified);
    // Only open-ended ranges of the form "bytes=N-" are applied; any other Range, or an If-Range
    // that does not match, gets the whole resource with 200.
    if (range.starts_with("bytes=") && range.ends_with("-") && sameVersion) {
        // For "bytes=100-" the string has 10 characters, so substr(6, 3) gives "100".
        first = std::stoull(range.substr(6, range.size() - 7));
        if (first >= size) {
            response.status = 416;
            response.set_header("Content-Range", "bytes */" + std::to_string(size));
            _NoteSent(index, 0, true, true);
            return;
        }
        response.status = 206;
        response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(size - 1)
                                                 + "/" + std::to_string(size));
    } else {
        response.status = 200;
    }
    const uint64_t length = size - first;
    // Only an empty resource answered whole gets here, since a range on it already took the 416
    // branch.
    if (length == 0) {
        response.set_content("", "application/octet-stream");
        _NoteSent(index, 0, true, true);
        return;
    }
    // cuts[n] limits the n-th answer to this route, counted from first; answers beyond the list
    // send everything.
    const uint64_t limit = answer < resource.cuts.size() ? resource.cuts[answer] : length;
    response.set_content_provider(
        length, "application/octet-stream",
        [this, resource, index, first, length, limit](size_t offset, size_t wanted, httplib::DataSink& sink) {
            // Past the limit a held resource waits at the gate and then continues to the end,
            // while one that is not held ends the answer there, short of its declared length.
            if ((resource.delayMs > 0 && !_Pause(std::chrono::milliseconds(resource.delayMs)))
                || (offset >= limit && resource.hold && !_WaitGate())
                || (offset >= limit && !resource.hold)) {
                _NoteSent(index, offset, false, true);
                return false;
            }
            // Before the cut a chunk stops at the cut; after it, chunks may run to the end. With
            // length 1000, limit 400 and chunk 256: 256, then 144, then the gate wait, then the
            // rest.
            const uint64_t end = offset < limit ? limit : length;
            const size_t count =
                static_cast<size_t>(std::min<uint64_t>({wanted, resource.chunk, end - offset}));
            // Offsets count from the start of this answer, so first shifts them into the resource.
            if (!sink.write(resource.content.data() + first + offset, count)) {
                _NoteSent(index, offset, false, true);
                return false;
            }
            const bool complete = offset + count == length;
            _NoteSent(index, offset + count, complete, complete);
            return true;
        });
}

bool LocalHttpServer::_Pause(std::chrono::milliseconds delay)
{
    std::unique_lock lock(m_lock);
    // Answers false when stopping began during the pause, so the caller ends its body.
    return !m_changed.wait_for(lock, delay, [&] { return m_stopping; });
}

bool LocalHttpServer::_WaitGate()
{
    std::unique_lock lock(m_lock);
    m_changed.wait_for(lock, kGateLimit, [&] { return m_gateOpen || m_stopping; });
    // A timeout still answers true; only stopping refuses.
    return !m_stopping;
}

void LocalHttpServer::_NoteSent(size_t index, uint64_t sent, bool complete, bool ended)
{
    {
        std::lock_guard lock(m_lock);
        // index always names an entry pushed in _Answer, and entries are only appended, so it
        // stays valid.
        Request& request = m_requests[index];
        // Overwritten rather than added to, because providers report the total offset they have
        // reached.
        request.bodySent = sent;
        request.bodyComplete = complete;
        if (ended)
            m_bodyEnded[index] = true;
    }
    m_changed.notify_all();
}

} // namespace testsupport
