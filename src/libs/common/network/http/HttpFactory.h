#pragma once

#include <cstdint>
#include <memory>

namespace common::network::http {

class HttpRequest;

// Makes the concrete requests of one transport for an HttpDownloadManager.
//
// Threads: CreateRequest runs on the thread that calls the manager's
// CreateRequest.
class HttpFactory
{
public:
    HttpFactory() = default;
    virtual ~HttpFactory() = default;
    HttpFactory(const HttpFactory&) = delete;
    HttpFactory& operator=(const HttpFactory&) = delete;

    virtual std::unique_ptr<HttpRequest> CreateRequest(uint64_t taskId) = 0;
};

} // namespace common::network::http
