/*
 * Opens a loopback TCP listener on a port the system picks, then either starts a thread that
 * accepts connections and holds them unread, or connects a socket of its own to fill the accept
 * queue and never accepts. The constructor sets the port only after bind, listen and getsockname
 * all succeed, so Port() stays 0 when any of them fails. The destructor raises the stop flag and
 * joins the thread before closing the collected connections, then closes the filler and the
 * listener.
 */
#include "support/http/RawSocketServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Bounds how long the accepting thread takes to notice m_stop, so the destructor's join waits at
// most about this long.
constexpr int kPollMs = 20;

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

} // namespace

RawSocketServer::RawSocketServer(Mode mode)
{
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the system choose a free port, which getsockname reads back below.
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    // A backlog of 0 holds one connection, which the filler takes below.
    const int backlog = mode == Mode::Unaccepting ? 0 : 16;
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || listen(m_listener, backlog) != 0
        || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return;
    m_port = ntohs(address.sin_port);
    if (mode == Mode::Unaccepting) {
        m_filler = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in target = Loopback(m_port);
        // A failed filler connect resets the port to 0, so the test can see the server is not
        // usable.
        if (m_filler < 0 || connect(m_filler, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0)
            m_port = 0;
        return;
    }
    m_thread = std::thread([this] { _Accept(); });
}

RawSocketServer::~RawSocketServer()
{
    m_stop = true;
    // Joining first matters because m_connections belongs to the accepting thread until it has
    // stopped.
    if (m_thread.joinable())
        m_thread.join();
    for (const int connection : m_connections)
        close(connection);
    if (m_filler >= 0)
        close(m_filler);
    if (m_listener >= 0)
        close(m_listener);
}

std::string RawSocketServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void RawSocketServer::_Accept()
{
    while (!m_stop) {
        pollfd listener{m_listener, POLLIN, 0};
        if (poll(&listener, 1, kPollMs) <= 0)
            continue;
        const int connection = accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            continue;
        // Held open, never read and never answered.
        m_connections.push_back(connection);
        ++m_accepted;
    }
}

} // namespace testsupport
