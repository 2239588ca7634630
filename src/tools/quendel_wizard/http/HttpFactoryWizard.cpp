#include "tools/quendel_wizard/http/HttpFactoryWizard.h"

#include "tools/quendel_wizard/http/HttpRequestWizard.h"

namespace wizard {

std::unique_ptr<common::network::http::HttpRequest> HttpFactoryWizard::CreateRequest(uint64_t taskId)
{
    return std::make_unique<HttpRequestWizard>(taskId);
}

} // namespace wizard
