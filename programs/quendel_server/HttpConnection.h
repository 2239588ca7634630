#pragma once

#include "quendel_server/AccessLog.h"
#include "quendel_server/GzipCache.h"
#include "quendel_server/RequestHead.h"
#include "quendel_server/ServedFolder.h"
#include "quendel_server/ServerSettings.h"
#include "quendel_server/UpdateAnswer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quendelserver {

// What the connections of one server share; it outlives all of them.
struct ConnectionShared
{
    ConnectionShared(const std::string& root, ServerSettings serverSettings, std::function<void()> ended)
        : settings(std::move(serverSettings)), folder(root), gzip(kLargestGzipEntry, kGzipCacheCapacity),
          connectionEnded(std::move(ended))
    {}

    const ServerSettings settings;
    const ServedFolder folder;
    GzipCache gzip;
    // Called as each connection goes, on its thread.
    const std::function<void()> connectionEnded;
};

// One client's connection: reads a request's head (within the header
// deadline and the head limits), answers it, and reads the next one while
// the connection is kept alive. Answers go out without blocking: a file
// straight from the page cache (sendfile), a text or gzip body from memory
// shared with other connections; a client that takes nothing for the send
// stall time is cut off. A head that breaks the limits gets its answer and
// the connection closes after a short linger that lets the client read it.
//
// Threads: everything runs on the thread of the socket's io_context; the
// object lives as long as an operation of it is pending.
class HttpConnection : public std::enable_shared_from_this<HttpConnection>
{
public:
    HttpConnection(boost::asio::ip::tcp::socket socket, ConnectionShared& shared);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    void Start();

private:
    using error_code = boost::system::error_code;

    enum class Phase
    {
        ReadingHead,
        Answering, // waiting for the gzip form of the catalogue
        Sending,
        Closing, // answer sent, reading what the client still sends until it closes
    };

    void _ReadHead();
    void _OnHead(error_code ec, size_t bytes);
    void _Refuse(int status);
    void _Answer(UpdateAnswer answer);
    void _OnGzip(GzipCache::Body body);
    void _StartSending(UpdateAnswer answer);
    void _Send();
    void _WaitWritable();
    void _OnSent();
    void _CloseGracefully();
    void _Drain();
    void _End();
    void _Arm(std::chrono::milliseconds after);
    void _Disarm();
    void _OnDeadline();
    void _LogRequest(int status);
    uint64_t _BodyBytesSent() const;

    boost::asio::ip::tcp::socket m_socket;
    boost::asio::steady_timer m_timer;
    uint64_t m_timerGeneration = 0; // a wait whose generation is past does nothing
    ConnectionShared& m_shared;
    std::string m_peer;
    boost::beast::flat_buffer m_buffer;
    std::optional<RequestHead> m_head;
    Phase m_phase = Phase::ReadingHead;
    int m_requests = 0;
    bool m_closeAfter = false;
    bool m_ended = false;

    // The request being answered.
    std::chrono::system_clock::time_point m_received;
    std::chrono::steady_clock::time_point m_started;
    bool m_logged = true;
    int m_status = 0;
    UpdateAnswer m_pending; // while its gzip form is made
    std::string m_out;      // status line and fields
    std::shared_ptr<const std::string> m_body;
    size_t m_memorySent = 0; // of m_out and m_body together
    std::optional<platform::RegularFile> m_file;
    uint64_t m_fileFirst = 0;
    uint64_t m_fileOffset = 0;
    uint64_t m_fileEnd = 0;
    std::unique_ptr<char[]> m_drain;
};

} // namespace quendelserver
