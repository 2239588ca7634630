#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace common::setting {
class ISetting;
}

namespace common::network::http {

// The limits and the proxy of the installer's transport, from the settings
// section "Updater":
//  - "ConnectTimeout": seconds a connection may take to be made (default 30);
//  - "StallSeconds": seconds a transfer may move fewer than 1000 bytes per
//    second, waiting for the answer included, before it counts as stalled
//    (default 60);
//  - "Proxy": the proxy for every request, in place of the environment's
//    http_proxy, https_proxy and no_proxy; present but empty, no proxy at all.
// A limit below one second, or one that is not a number, is the default.
struct HttpTransportOptions
{
    static constexpr int64_t kDefaultConnectTimeoutSeconds = 30;
    static constexpr int64_t kDefaultStallSeconds = 60;
    // Below this rate a transfer is not moving.
    static constexpr int64_t kStallBytesPerSecond = 1000;

    int64_t connectTimeoutSeconds = kDefaultConnectTimeoutSeconds;
    int64_t stallSeconds = kDefaultStallSeconds;
    // None: the environment decides.
    std::optional<std::string> proxy;

    // The defaults without settings.
    static HttpTransportOptions Read(common::setting::ISetting* settings);
};

} // namespace common::network::http
