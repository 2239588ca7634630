#include "quendel_server/UpdateServer.h"

#include "libs/common/debug/Log.h"
#include "platform/ProcessInfo.h"
#include "platform/Sockets.h"
#include "quendel_server/HttpConnection.h"

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <optional>
#include <thread>
#include <vector>

QND_DEFINE_LOG_CHANNEL(UpdateServer)

namespace quendelserver {

using namespace common::debug;
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr int kListenBacklog = 512;
constexpr int kMostThreads = 4;
// Descriptors kept aside from the connection limit: the listener, the log, the gzip thread's file.
constexpr long kSpareDescriptors = 64;
// After a failed accept (no descriptors left, for one), the next one waits this long.
constexpr std::chrono::milliseconds kAcceptRetry{100};

} // namespace

// The event loops, one per answering thread, and what their connections
// share. Members go in reverse order: the listener, then the loops with the
// connections still in them, and what those use last.
struct UpdateServer::Loops
{
    Loops(const std::string& root, const ServerSettings& settings, std::function<void()> ended, size_t count)
        : shared(root, settings, std::move(ended))
    {
        for (size_t i = 0; i < count; ++i) {
            contexts.push_back(std::make_unique<asio::io_context>());
            guards.push_back(asio::make_work_guard(*contexts.back()));
        }
    }

    ConnectionShared shared;
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    std::optional<tcp::acceptor> acceptor;
    int connectionLimit = 0;
    bool acceptFailing = false; // the first loop's
};

UpdateServer::UpdateServer(std::string root, ServerSettings settings)
    : m_root(std::move(root)), m_settings(std::move(settings))
{
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    const int threads = m_settings.threads > 0 ? m_settings.threads : std::clamp(processors, 1, kMostThreads);
    m_loops = std::make_unique<Loops>(
        m_root, m_settings, [this] { _ConnectionEnded(); }, static_cast<size_t>(threads));
}

UpdateServer::~UpdateServer()
{
    m_stopping = true;
    m_loops.reset();
}

int UpdateServer::Bind(const std::string& host, int port)
{
    asio::io_context& first = *m_loops->contexts.front();
    boost::system::error_code ec;
    tcp::endpoint endpoint;
    const asio::ip::address address = asio::ip::make_address(host, ec);
    if (!ec) {
        endpoint = tcp::endpoint(address, static_cast<unsigned short>(port));
    } else {
        tcp::resolver resolver(first);
        const auto found = resolver.resolve(host, std::to_string(port), ec);
        if (!ec && !found.empty())
            endpoint = *found.begin();
        else if (!ec)
            ec = asio::error::host_not_found;
    }
    tcp::acceptor& acceptor = m_loops->acceptor.emplace(first);
    if (!ec)
        acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        // Never share the port (SO_REUSEPORT): a second server on a busy port
        // must fail instead of quietly taking part of the requests.
        platform::SetExclusiveListenOptions(acceptor.native_handle());
        acceptor.bind(endpoint, ec);
    }
    if (!ec)
        acceptor.listen(kListenBacklog, ec);
    const int bound = ec ? -1 : acceptor.local_endpoint(ec).port();
    if (ec || bound <= 0) {
        QND_LOG(UpdateServer, LogError, "Cannot listen on %s port %d: %s", host, port, ec.message());
        m_loops->acceptor.reset();
        return -1;
    }
    m_bound = true;
    return bound;
}

bool UpdateServer::Run()
{
    if (!m_bound)
        return false;
    platform::IgnoreBrokenPipe();
    // Every connection may hold a socket and a file open.
    const long descriptors = platform::RaiseOpenFileLimit();
    const long affordable = descriptors > 0 ? std::max(1L, (descriptors - kSpareDescriptors) / 2) : 1L;
    m_loops->connectionLimit = static_cast<int>(std::min<long>(m_settings.maxConnections, affordable));
    asio::post(*m_loops->contexts.front(), [this] { _Accept(); });
    std::vector<std::thread> threads;
    for (size_t i = 1; i < m_loops->contexts.size(); ++i)
        threads.emplace_back([context = m_loops->contexts[i].get()] { context->run(); });
    m_loops->contexts.front()->run();
    for (std::thread& thread : threads)
        thread.join();
    // Compressions still queued hold connections and would post to the loops.
    m_loops->shared.gzip.Stop();
    boost::system::error_code ec;
    m_loops->acceptor->close(ec);
    return true;
}

void UpdateServer::Stop()
{
    m_stopping = true;
    // A loop stopped before it runs returns from run at once.
    for (const auto& context : m_loops->contexts)
        context->stop();
}

void UpdateServer::_Accept()
{
    if (m_stopping)
        return;
    const int limit = m_loops->connectionLimit;
    if (m_open >= limit) {
        m_acceptPaused = true;
        // A connection may have ended between the count and the flag.
        if (m_open >= limit || !m_acceptPaused.exchange(false))
            return;
    }
    asio::io_context& loop = *m_loops->contexts[m_nextLoop++ % m_loops->contexts.size()];
    m_loops->acceptor->async_accept(loop, [this, &loop](boost::system::error_code ec, tcp::socket socket) {
        if (m_stopping || ec == asio::error::operation_aborted)
            return;
        if (ec) {
            // Once per spell of failures (out of descriptors, say), not ten times a second.
            if (!m_loops->acceptFailing)
                QND_LOG(UpdateServer, LogWarning, "Cannot accept a connection: %s", ec.message());
            m_loops->acceptFailing = true;
            auto pause = std::make_shared<asio::steady_timer>(*m_loops->contexts.front(), kAcceptRetry);
            pause->async_wait([this, pause](boost::system::error_code) { _Accept(); });
            return;
        }
        m_loops->acceptFailing = false;
        ++m_open;
        auto connection = std::make_shared<HttpConnection>(std::move(socket), m_loops->shared);
        // Started on its own loop's thread, where all of it runs.
        asio::post(loop, [connection] { connection->Start(); });
        _Accept();
    });
}

void UpdateServer::_ConnectionEnded()
{
    const int open = --m_open;
    if (m_stopping || open >= m_loops->connectionLimit || !m_acceptPaused.exchange(false))
        return;
    asio::post(*m_loops->contexts.front(), [this] { _Accept(); });
}

} // namespace quendelserver
