/*
 * Creates one HttpRequestWizard for each task id, and hands each one the factory's transport
 * options, which stay fixed after construction.
 */
#include "tools/quendel_wizard/http/HttpFactoryWizard.h"

#include "tools/quendel_wizard/http/HttpRequestWizard.h"

namespace wizard {

HttpFactoryWizard::HttpFactoryWizard(HttpTransportOptions options) : m_options(std::move(options)) {}

std::unique_ptr<common::network::http::HttpRequest> HttpFactoryWizard::CreateRequest(uint64_t taskId)
{
    return std::make_unique<HttpRequestWizard>(taskId, m_options);
}

} // namespace wizard
