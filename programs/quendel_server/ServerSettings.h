#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace quendelserver {

// How an update server treats its clients. The defaults are what
// `quendel-server serve` runs with; tests shorten the times.
struct ServerSettings
{
    // A connection is closed when a request's head has not fully arrived this
    // long after the connection opened or its previous answer went out, however
    // slowly bytes trickle in (slow-header attacks).
    std::chrono::milliseconds headerDeadline{10000};
    // An answer waits this long for a client that takes nothing before giving
    // up on it: the installer's own rule for a stalled transfer.
    std::chrono::milliseconds sendStall{60000};
    // After this many requests on one connection the answer says "close".
    int keepAliveRequests = 1000;
    // Connections served at once; more wait in the listen queue. Each holds
    // at most about 35 KiB while its head is read (read buffer, target and
    // the fields kept), so together with the gzip catalogues the server
    // stays under 64 MiB.
    int maxConnections = 1024;
    // Threads that answer; 0: one per processor, at most 4.
    int threads = 0;
    // Receives one access log line per request, on an answering thread; none when empty.
    std::function<void(const std::string& line)> accessLog;
};

// Bounds of the gzip forms the server keeps (see GzipCache): a catalogue
// whose gzip form is larger is served as it is.
inline constexpr size_t kLargestGzipEntry = 4 * 1024 * 1024;
inline constexpr size_t kGzipCacheCapacity = 8 * 1024 * 1024;

} // namespace quendelserver
