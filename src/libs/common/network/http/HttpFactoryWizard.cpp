/*
 * Makes each request as an HttpRequestWizard with the task identifier the manager chose and a copy
 * of the factory's transport options.
 */
#include "libs/common/network/http/HttpFactoryWizard.h"

#include "libs/common/network/http/HttpRequestWizard.h"

namespace common::network::http {

HttpFactoryWizard::HttpFactoryWizard(HttpTransportOptions options) : m_options(std::move(options)) {}

std::unique_ptr<HttpRequest> HttpFactoryWizard::CreateRequest(uint64_t taskId)
{
    return std::make_unique<HttpRequestWizard>(taskId, m_options);
}

} // namespace common::network::http
