/*
 * Implements a blocking loopback TCP client used to speak raw HTTP. Reads go through _Receive,
 * which polls and then does one recv. _Fill accumulates those reads into m_pending until it holds
 * enough bytes. ReadAnswer cuts one head and body out of m_pending and leaves any following bytes
 * for the next call, so pipelined answers stay separate. Every read method fixes one deadline at
 * entry, so its repeated waits together never exceed the timeout.
 */
#include "tools/RawConnection.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tools_test {

namespace {

int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Clamped at 0 because a negative poll timeout would mean waiting forever; 0 makes an expired
    // deadline return at once.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

RawConnection::RawConnection(int port, int receiveBuffer)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // On any failure m_fd ends as -1, which Connected() reports; sends and reads on -1 then fail.
    if (m_fd < 0)
        return;
    // Set before connect so the small receive buffer is in place for the whole connection.
    if (receiveBuffer > 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

RawConnection::~RawConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RawConnection::Send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that would end the test process. Partial sends loop until every byte is out.
        const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        // Zero bytes sent, or any error other than EINTR, ends sending with false.
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

long long RawConnection::_Receive(char* buffer, size_t size, int timeoutMs)
{
    pollfd wait{m_fd, POLLIN, 0};
    // A time-out or poll failure gives -1.
    if (::poll(&wait, 1, timeoutMs) <= 0)
        return -1;
    const ssize_t got = ::recv(m_fd, buffer, size, 0);
    if (got < 0)
        return errno == ECONNRESET ? 0 : -1;
    return got;
}

bool RawConnection::_Fill(size_t count, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[16384];
    // `count` is the total m_pending must reach, not an amount to add.
    while (m_pending.size() < count) {
        const long long got = _Receive(buffer, sizeof buffer, RemainingMs(deadline));
        if (got <= 0)
            return false;
        m_pending.append(buffer, static_cast<size_t>(got));
    }
    return true;
}

std::optional<RawAnswer> RawConnection::ReadAnswer(int timeoutMs, bool head)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t end = m_pending.find("\r\n\r\n");
    while (end == std::string::npos) {
        // Asking for one byte more than is held makes _Fill read at least once, after which the
        // blank line is searched for again.
        if (!_Fill(m_pending.size() + 1, RemainingMs(deadline)))
            return std::nullopt;
        end = m_pending.find("\r\n\r\n");
    }
    // Keeping the final CRLF means every header line, the last one included, ends in CRLF for the
    // loop below. The erase drops the head together with its blank line.
    const std::string headText = m_pending.substr(0, end + 2);
    m_pending.erase(0, end + 4);
    RawAnswer answer;
    // %*d skips the minor version; for example "HTTP/1.1 431 ..." gives 431, and a status line not
    // of the form HTTP/1.x gives no answer.
    if (std::sscanf(headText.c_str(), "HTTP/1.%*d %d", &answer.status) != 1)
        return std::nullopt;
    // Starts after the status line. Lines without a colon are skipped, names are lower-cased, and
    // leading spaces are trimmed from the value. A repeated field keeps its last value.
    for (size_t at = headText.find("\r\n") + 2; at < headText.size();) {
        const size_t lineEnd = headText.find("\r\n", at);
        const std::string line = headText.substr(at, lineEnd - at);
        at = lineEnd + 2;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t valueStart = line.find_first_not_of(' ', colon + 1);
        answer.fields[name] = valueStart == std::string::npos ? "" : line.substr(valueStart);
    }
    // Prefixing "0" lets a missing Content-Length parse as zero: "" becomes "0", giving 0, while
    // "1000" becomes "01000", giving 1000.
    const size_t length = head || answer.status == 304 ? 0 : std::stoul("0" + answer.Field("content-length"));
    if (!_Fill(length, RemainingMs(deadline)))
        return std::nullopt;
    // Bytes beyond this body stay in m_pending for the next answer.
    answer.body = m_pending.substr(0, length);
    m_pending.erase(0, length);
    return answer;
}

long long RawConnection::ReadUntilClosed(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Bytes already buffered count toward the total.
    long long total = static_cast<long long>(m_pending.size());
    m_pending.clear();
    char buffer[65536];
    for (;;) {
        const long long got = _Receive(buffer, sizeof buffer, RemainingMs(deadline));
        if (got == 0)
            return total;
        // -1 means the deadline passed or a read failed before the server closed.
        if (got < 0)
            return -1;
        total += got;
    }
}

bool RawConnection::ClosedWithin(int timeoutMs)
{
    pollfd wait{m_fd, POLLIN, 0};
    if (::poll(&wait, 1, timeoutMs) <= 0)
        return false;
    char byte = 0;
    // MSG_PEEK leaves any data unread, so pending data yields got > 0 and therefore false: the
    // connection is not closed.
    const ssize_t got = ::recv(m_fd, &byte, 1, MSG_PEEK);
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

} // namespace tools_test
