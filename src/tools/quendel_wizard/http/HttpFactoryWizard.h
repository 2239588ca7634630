#pragma once

#include "libs/common/network/http/HttpFactory.h"

namespace wizard {

// Makes the installer's requests, which transfer with libcurl on a thread of
// their own.
//
// Threads: CreateRequest runs on the thread that asks the download manager
// for a request.
class HttpFactoryWizard : public common::network::http::HttpFactory
{
public:
    std::unique_ptr<common::network::http::HttpRequest> CreateRequest(uint64_t taskId) override;
};

} // namespace wizard
