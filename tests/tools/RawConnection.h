#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tools_test {

// One answer as it came over the wire.
struct RawAnswer
{
    int status = 0;
    std::map<std::string, std::string> fields; // names in lower case
    std::string body;                          // Content-Length bytes; none for HEAD and 304

    std::string Field(const std::string& lowerName) const
    {
        const auto found = fields.find(lowerName);
        return found == fields.end() ? std::string() : found->second;
    }
};

// A TCP connection to a loopback port that sends bytes as given and reads
// answers as they come, for what an HTTP client library does not let a test
// do: many requests on one connection it can see, heads of any size, sending
// slowly, not reading. Threads: one at a time, except that Send and a read
// may run on two threads at once.
class RawConnection
{
public:
    // `receiveBuffer` > 0 makes the socket's receive buffer that small, so
    // that a client that stops reading soon holds the server up.
    explicit RawConnection(int port, int receiveBuffer = 0);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool Connected() const { return m_fd >= 0; }
    // False when not everything could be sent (the server closed, for one).
    bool Send(std::string_view bytes);
    // The next answer; nothing when none came whole within `timeoutMs`.
    // `head` for an answer to HEAD, which has no body whatever its length says.
    std::optional<RawAnswer> ReadAnswer(int timeoutMs = 5000, bool head = false);
    // Reads and drops what arrives until the server closes the connection:
    // the bytes read, or -1 when it did not close within `timeoutMs`.
    long long ReadUntilClosed(int timeoutMs);
    // Whether the server closed (or reset) the connection within `timeoutMs`, reading nothing.
    bool ClosedWithin(int timeoutMs);

private:
    // Fills m_pending with at least `count` bytes; false on time-out or close.
    bool _Fill(size_t count, int timeoutMs);
    // Bytes received in one read: 0 when closed, -1 on time-out or failure.
    long long _Receive(char* buffer, size_t size, int timeoutMs);

    int m_fd = -1;
    std::string m_pending;
};

} // namespace tools_test
