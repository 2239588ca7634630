/*
 * Holds what a request carries: its address, query parameters, body, headers and output, for a
 * concrete transport to read. Release flushes the output and deletes the object, so a request must
 * live on the heap and must not be touched after Release.
 */
#include "libs/common/network/http/HttpRequest.h"

#include "libs/common/debug/Log.h"

#include <iostream>

QND_DEFINE_LOG_CHANNEL(HttpRequest)

namespace common::network::http {

using namespace common::debug;

HttpRequest::HttpRequest(uint64_t taskId) : m_taskId(taskId) {}

HttpRequest::~HttpRequest() = default;

bool HttpRequest::SetUrl(const std::string& url)
{
    m_url = url;
    return true;
}

std::string HttpRequest::GetUrl() const
{
    return m_url;
}

void HttpRequest::AddParameter(const std::string& name, const std::string& value)
{
    // Duplicate names are kept, in the order they were added.
    if (name.empty()) {
        QND_LOG(HttpRequest, LogError, "Request parameter must have name.");
        return;
    }
    m_parameters.emplace_back(name, value);
}

void HttpRequest::AddParameter(const char* name, const char* value)
{
    // A null name is treated as empty, and the null value is logged before the name is checked, so
    // a call with both null logs twice.
    const std::string ownedName = name ? name : "";
    if (!value)
        QND_LOG(HttpRequest, LogWarning, "Request parameter '%s' with NULL value.", ownedName);
    if (ownedName.empty()) {
        QND_LOG(HttpRequest, LogError, "Request parameter must have name.");
        return;
    }
    // A null value goes on as an empty string.
    AddParameter(ownedName, std::string(value ? value : ""));
}

const HttpPairs& HttpRequest::GetParameters() const
{
    return m_parameters;
}

void HttpRequest::SetBody(const std::string& body)
{
    m_body = body;
}

std::string HttpRequest::GetBody() const
{
    return m_body;
}

bool HttpRequest::AddHeader(const std::string& name, const std::string& value)
{
    if (name.empty()) {
        QND_LOG(HttpRequest, LogError, "Request header must have a name.");
        return false;
    }
    m_headers.emplace_back(name, value);
    return true;
}

const HttpPairs& HttpRequest::GetHeaders() const
{
    return m_headers;
}

void HttpRequest::FlushOutput()
{
    // Without an output there is nothing to flush.
    if (!m_output)
        return;
    // A stream told to throw must not throw into the transport; its state
    // tells the failure.
    try {
        m_output->flush();
    } catch (const std::exception&) {
    }
}

void HttpRequest::Release()
{
    FlushOutput();
    // Deletes the object itself, so the caller must not use the request after this call returns.
    delete this;
}

} // namespace common::network::http
