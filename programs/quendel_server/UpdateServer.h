#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace quendelserver {

// The default address the installer asks for its catalogue.
inline constexpr const char* kDefaultHost = "127.0.0.1";
inline constexpr int kDefaultPort = 8642;

// Serves a folder written by the catalogue builder over HTTP: the path "/"
// answers the installer's catalogue request (any query; its "lang" parameter
// picks the catalogue of that language when there is one, else English),
// every other path a file below the folder, with single byte ranges. Each
// request is logged on the UpdateServer channel.
//
// Bind, Run and the destructor are called by the thread that owns the server,
// Stop by any thread. Requests are answered on the HTTP library's worker
// threads, which only read the folder and the immutable root.
class UpdateServer
{
public:
    explicit UpdateServer(std::string root);
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    // Binds the listening socket; port 0 picks a free port. Answers the bound
    // port, or -1.
    int Bind(const std::string& host, int port);

    // Answers requests until Stop; false when not bound or the loop failed.
    bool Run();

    // Makes Run return, also when it has not begun yet.
    void Stop();

private:
    const std::string m_root;
    std::unique_ptr<httplib::Server> m_http;
    bool m_bound = false;
    std::atomic<bool> m_runStarted = false;
    std::atomic<bool> m_runEnded = false;
    std::atomic<bool> m_stopRequested = false;
};

} // namespace quendelserver
