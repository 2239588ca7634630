#include "quendel_server/HttpConnection.h"

#include "platform/Sockets.h"
#include "quendel_server/HttpDate.h"

#include <array>
#include <boost/asio/post.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <ctime>

namespace quendelserver {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {

// Room in the read buffer beyond the head limit, so that the parser, not the
// buffer, notices a head that is too large.
constexpr size_t kReadSlack = 4 * 1024;
// A connection gives back a read buffer that grew beyond this once it has read a head.
constexpr size_t kIdleBuffer = 4 * 1024;
// At most this much of a file per system call, and this much per turn
// before the other connections of the thread get theirs.
constexpr size_t kSendFileChunk = 1024 * 1024;
constexpr size_t kTurnBytes = 4 * 1024 * 1024;
// How long a closing connection waits for the client to read the answer and close.
constexpr std::chrono::milliseconds kLinger{2000};
constexpr size_t kDrainBuffer = 4 * 1024;

std::string PeerAddress(const tcp::socket& socket)
{
    boost::system::error_code ec;
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec)
        return "-";
    const asio::ip::address address = peer.address();
    // A dual-stack listener sees IPv4 clients as ::ffff:a.b.c.d.
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

} // namespace

HttpConnection::HttpConnection(tcp::socket socket, ConnectionShared& shared)
    : m_socket(std::move(socket)), m_timer(m_socket.get_executor()), m_shared(shared),
      m_peer(PeerAddress(m_socket)), m_buffer(kMaxHeaderBytes + kReadSlack)
{
    error_code ec;
    m_socket.non_blocking(true, ec);
    // A head and its file go out in two calls (the head marked as having more
    // to follow); neither may wait for the other's acknowledgement.
    m_socket.set_option(tcp::no_delay(true), ec);
}

HttpConnection::~HttpConnection()
{
    m_shared.connectionEnded();
}

void HttpConnection::Start()
{
    _ReadHead();
}

void HttpConnection::_ReadHead()
{
    m_phase = Phase::ReadingHead;
    m_head.emplace();
    _Arm(m_shared.settings.headerDeadline);
    http::async_read_header(
        m_socket, m_buffer, *m_head,
        [self = shared_from_this()](error_code ec, size_t bytes) { self->_OnHead(ec, bytes); });
}

void HttpConnection::_OnHead(error_code ec, size_t bytes)
{
    if (m_ended)
        return;
    m_received = std::chrono::system_clock::now();
    m_started = std::chrono::steady_clock::now();
    const bool fromParser =
        ec && ec.category() == http::make_error_code(http::error::end_of_stream).category();
    if ((ec && !fromParser) || ec == http::error::end_of_stream || ec == http::error::partial_message) {
        // The client went (between requests or in the middle of one), or the socket failed.
        _End();
        return;
    }
    if (!ec && bytes > kMaxHeaderBytes)
        m_head->problem = RequestHead::Problem::TooLarge;
    if (ec || m_head->problem != RequestHead::Problem::None) {
        if (m_head->problem == RequestHead::Problem::TargetTooLong)
            _Refuse(414);
        else if (m_head->problem == RequestHead::Problem::TooLarge || ec == http::error::header_limit
                 || ec == http::error::buffer_overflow)
            _Refuse(431);
        else
            _Refuse(400);
        return;
    }
    _Disarm();
    ++m_requests;
    if (m_buffer.size() == 0 && m_buffer.capacity() > kIdleBuffer)
        m_buffer.shrink_to_fit();
    // The installer reads nothing but heads; a body would have to be read
    // before the next request, so the connection ends after this answer.
    if (!m_head->is_done()) {
        _Refuse(413);
        return;
    }
    m_closeAfter = !m_head->keep_alive() || m_requests >= m_shared.settings.keepAliveRequests;
    _Answer(AnswerRequest(*m_head, m_shared.folder, true));
}

void HttpConnection::_Refuse(int status)
{
    _Disarm();
    m_closeAfter = true;
    _Answer(AnswerRefusal(status));
}

void HttpConnection::_Answer(UpdateAnswer answer)
{
    if (answer.gzipKey.empty()) {
        _StartSending(std::move(answer));
        return;
    }
    GzipCache::Body body;
    switch (m_shared.gzip.Find(answer.gzipKey, body)) {
    case GzipCache::Entry::Ready:
        answer.body = std::move(body);
        answer.contentLength = answer.body->size();
        answer.file.reset();
        _StartSending(std::move(answer));
        return;
    case GzipCache::Entry::TooLarge:
        _Answer(AnswerRequest(*m_head, m_shared.folder, false));
        return;
    case GzipCache::Entry::Missing:
        break;
    }
    m_phase = Phase::Answering;
    platform::RegularFile file = std::move(*answer.file);
    answer.file.reset();
    const std::string key = answer.gzipKey;
    m_pending = std::move(answer);
    m_shared.gzip.Compress(
        key, std::move(file),
        [self = shared_from_this(), executor = m_socket.get_executor()](GzipCache::Body made) {
            asio::post(executor, [self, made] { self->_OnGzip(made); });
        });
}

void HttpConnection::_OnGzip(GzipCache::Body body)
{
    if (m_ended)
        return;
    if (!body) {
        // Too large to keep, or changed while it was read: the file as it is now.
        _Answer(AnswerRequest(*m_head, m_shared.folder, false));
        return;
    }
    UpdateAnswer answer = std::move(m_pending);
    m_pending = {};
    answer.contentLength = body->size();
    answer.body = std::move(body);
    _StartSending(std::move(answer));
}

void HttpConnection::_StartSending(UpdateAnswer answer)
{
    m_phase = Phase::Sending;
    m_closeAfter = m_closeAfter || answer.close;
    m_status = answer.status;
    m_logged = false;
    m_out = "HTTP/1.1 " + std::to_string(answer.status) + " " + ReasonPhrase(answer.status)
            + "\r\nServer: quendel-server\r\nDate: " + FormatHttpDate(std::time(nullptr)) + "\r\n"
            + answer.fields;
    if (answer.status != 304)
        m_out += "Content-Length: " + std::to_string(answer.contentLength) + "\r\n";
    if (m_closeAfter)
        m_out += "Connection: close\r\n";
    else if (m_head->version == 10)
        m_out += "Connection: keep-alive\r\n";
    m_out += "\r\n";
    m_memorySent = 0;
    m_body.reset();
    m_file.reset();
    m_fileFirst = m_fileOffset = m_fileEnd = 0;
    if (answer.sendBody) {
        m_body = std::move(answer.body);
        if (answer.file && answer.contentLength > 0) {
            m_file = std::move(answer.file);
            m_fileFirst = m_fileOffset = answer.first;
            m_fileEnd = answer.first + answer.contentLength;
        }
    }
    _Send();
}

void HttpConnection::_Send()
{
    size_t turn = 0;
    for (;;) {
        const size_t inMemory = m_out.size() + (m_body ? m_body->size() : 0);
        size_t sent = 0;
        if (m_memorySent < inMemory && !m_body) {
            // The head alone, held back for the file that follows it when there is one.
            const long long part = platform::SendBytes(m_socket.native_handle(), m_out.data() + m_memorySent,
                                                       m_out.size() - m_memorySent, m_file.has_value());
            if (part == 0) {
                _WaitWritable();
                return;
            }
            if (part < 0) {
                _End();
                return;
            }
            sent = static_cast<size_t>(part);
            m_memorySent += sent;
        } else if (m_memorySent < inMemory) {
            std::array<asio::const_buffer, 2> parts;
            if (m_memorySent < m_out.size()) {
                parts[0] = asio::buffer(m_out) + m_memorySent;
                parts[1] = asio::buffer(*m_body);
            } else {
                parts[0] = asio::buffer(*m_body) + (m_memorySent - m_out.size());
            }
            error_code ec;
            sent = m_socket.write_some(parts, ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again) {
                _WaitWritable();
                return;
            }
            if (ec) {
                _End();
                return;
            }
            m_memorySent += sent;
        } else if (m_file && m_fileOffset < m_fileEnd) {
            const long long part = platform::SendFilePart(
                m_socket.native_handle(), *m_file, m_fileOffset,
                static_cast<size_t>(std::min<uint64_t>(m_fileEnd - m_fileOffset, kSendFileChunk)));
            if (part == 0) {
                _WaitWritable();
                return;
            }
            if (part < 0) { // the client went, or the file shrank under the answer
                _End();
                return;
            }
            sent = static_cast<size_t>(part);
        } else {
            _OnSent();
            return;
        }
        turn += sent;
        if (turn >= kTurnBytes) {
            asio::post(m_socket.get_executor(), [self = shared_from_this()] {
                if (!self->m_ended)
                    self->_Send();
            });
            return;
        }
    }
}

void HttpConnection::_WaitWritable()
{
    _Arm(m_shared.settings.sendStall);
    m_socket.async_wait(tcp::socket::wait_write, [self = shared_from_this()](error_code ec) {
        if (self->m_ended)
            return;
        self->_Disarm();
        if (ec) {
            self->_End();
            return;
        }
        self->_Send();
    });
}

void HttpConnection::_OnSent()
{
    _LogRequest(m_status);
    m_out.clear();
    m_out.shrink_to_fit();
    m_body.reset();
    m_file.reset();
    m_memorySent = 0;
    m_fileFirst = m_fileOffset = m_fileEnd = 0;
    if (m_closeAfter)
        _CloseGracefully();
    else
        _ReadHead();
}

void HttpConnection::_CloseGracefully()
{
    // Closing with unread bytes from the client would reset the connection and
    // could destroy the answer before the client has read it; so the sending
    // side is shut and what still comes is read and dropped for a while.
    m_phase = Phase::Closing;
    error_code ec;
    m_socket.shutdown(tcp::socket::shutdown_send, ec);
    if (ec) {
        _End();
        return;
    }
    m_drain = std::make_unique<char[]>(kDrainBuffer);
    _Arm(kLinger);
    _Drain();
}

void HttpConnection::_Drain()
{
    m_socket.async_read_some(asio::buffer(m_drain.get(), kDrainBuffer),
                             [self = shared_from_this()](error_code ec, size_t) {
                                 if (self->m_ended)
                                     return;
                                 if (ec)
                                     self->_End();
                                 else
                                     self->_Drain();
                             });
}

void HttpConnection::_End()
{
    if (m_ended)
        return;
    if (m_phase == Phase::Sending && !m_logged)
        _LogRequest(m_status);
    m_ended = true;
    _Disarm();
    error_code ec;
    m_socket.close(ec);
}

void HttpConnection::_Arm(std::chrono::milliseconds after)
{
    const uint64_t generation = ++m_timerGeneration;
    m_timer.expires_after(after);
    m_timer.async_wait([self = shared_from_this(), generation](error_code ec) {
        if (!ec && generation == self->m_timerGeneration && !self->m_ended)
            self->_OnDeadline();
    });
}

void HttpConnection::_Disarm()
{
    ++m_timerGeneration;
    m_timer.cancel();
}

void HttpConnection::_OnDeadline()
{
    // A head that began but did not end in time is a request that was not served.
    if (m_phase == Phase::ReadingHead && m_buffer.size() > 0) {
        m_received = std::chrono::system_clock::now();
        m_started = std::chrono::steady_clock::now();
        _LogRequest(408);
    }
    _End();
}

void HttpConnection::_LogRequest(int status)
{
    m_logged = true;
    if (!m_shared.settings.accessLog)
        return;
    AccessRecord record;
    record.address = m_peer;
    record.requestLine = m_head ? m_head->RequestLine() : std::string();
    record.status = status;
    record.bytes = _BodyBytesSent();
    record.received = m_received;
    record.took = std::chrono::steady_clock::now() - m_started;
    m_shared.settings.accessLog(AccessLine(record));
}

uint64_t HttpConnection::_BodyBytesSent() const
{
    const uint64_t fromMemory = m_memorySent > m_out.size() ? m_memorySent - m_out.size() : 0;
    return fromMemory + (m_fileOffset - m_fileFirst);
}

} // namespace quendelserver
