#pragma once

#include "libs/common/network/http/HttpFactory.h"
#include "libs/common/network/http/HttpTransportOptions.h"

namespace common::network::http {

// Makes the installer's requests, which transfer with libcurl on a thread of
// their own, each with the factory's limits and proxy.
//
// Threads: CreateRequest runs on the thread that asks the download manager
// for a request.
class HttpFactoryWizard : public HttpFactory
{
public:
    explicit HttpFactoryWizard(HttpTransportOptions options = {});

    std::unique_ptr<HttpRequest> CreateRequest(uint64_t taskId) override;

private:
    const HttpTransportOptions m_options;
};

} // namespace common::network::http
