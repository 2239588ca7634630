#pragma once

#include "libs/common/network/http/HttpFactory.h"
#include "tools/quendel_wizard/http/HttpTransportOptions.h"

namespace wizard {

// Makes the installer's requests, which transfer with libcurl on a thread of
// their own, each with the factory's limits and proxy.
//
// Threads: CreateRequest runs on the thread that asks the download manager
// for a request.
class HttpFactoryWizard : public common::network::http::HttpFactory
{
public:
    explicit HttpFactoryWizard(HttpTransportOptions options = {});

    std::unique_ptr<common::network::http::HttpRequest> CreateRequest(uint64_t taskId) override;

private:
    const HttpTransportOptions m_options;
};

} // namespace wizard
