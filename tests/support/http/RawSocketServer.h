#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A TCP listener on 127.0.0.1 that misbehaves below HTTP, where an HTTP
// library cannot:
//  - Silent: accepts every connection, takes what the client sends and
//    never answers;
//  - Unaccepting: never accepts, and keeps its queue full with a connection
//    of its own, so that the system drops every new connection attempt and
//    the client waits for a connection that never comes.
//
// Threads: construction, destruction and the accessors on the test's thread;
// the accepting on a thread of its own.
class RawSocketServer
{
public:
    enum class Mode
    {
        Silent,
        Unaccepting,
    };

    explicit RawSocketServer(Mode mode);
    ~RawSocketServer();
    RawSocketServer(const RawSocketServer&) = delete;
    RawSocketServer& operator=(const RawSocketServer&) = delete;

    int Port() const { return m_port; }
    // "http://127.0.0.1:PORT" followed by `path`.
    std::string Url(const std::string& path = "/") const;
    // Connections accepted so far (Silent only).
    int Accepted() const { return m_accepted.load(); }

private:
    void _Accept();

    int m_listener = -1;
    int m_filler = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::vector<int> m_connections; // the accepting thread's until it is joined
    std::thread m_thread;
};

} // namespace testsupport
