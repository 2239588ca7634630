#pragma once

#include "quendel_server/ServerSettings.h"

#include <atomic>
#include <memory>
#include <string>

namespace quendelserver {

// The default address the installer asks for its catalogue.
inline constexpr const char* kDefaultHost = "127.0.0.1";
inline constexpr int kDefaultPort = 8642;

// Serves a folder written by the catalogue builder over HTTP: the path "/"
// answers the installer's catalogue request (any query; its "lang" parameter
// picks the catalogue of that language when there is one, else English),
// every other path a file below the folder, with single byte ranges. See
// UpdateAnswer for the answers, HttpConnection for a connection's life and
// ServerSettings for the limits.
//
// Event-driven: a few threads, each with its own event loop, serve every
// connection, so clients that send or read slowly hold nothing but their
// connection; at most ServerSettings::maxConnections are served at once and
// the rest wait in a listen queue of 512.
//
// Bind, Run and the destructor are called by the thread that owns the server,
// Stop by any thread.
class UpdateServer
{
public:
    explicit UpdateServer(std::string root, ServerSettings settings = {});
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    // Binds the listening socket; port 0 picks a free port. Answers the bound
    // port, or -1.
    int Bind(const std::string& host, int port);

    // Answers requests until Stop; false when not bound.
    bool Run();

    // Makes Run return, also when it has not begun yet.
    void Stop();

private:
    struct Loops;

    void _Accept();
    void _ConnectionEnded();

    const std::string m_root;
    const ServerSettings m_settings;
    std::atomic<int> m_open{0};              // connections being served
    std::atomic<bool> m_acceptPaused{false}; // at the connection limit
    std::atomic<bool> m_stopping{false};
    size_t m_nextLoop = 0;
    bool m_bound = false;
    // Destroyed first, while everything its connections use is still there.
    std::unique_ptr<Loops> m_loops;
};

} // namespace quendelserver
