#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quendelserver {

// The request target of a request line, split into its path (decoded) and
// its query (as sent).
struct RequestTarget
{
    std::string path;
    std::string query;
};

// Reads "/path?query" and the absolute form "http://host/path?query" that
// proxies send. Nothing for other forms ("*", "host:port"), a path that does
// not start with "/", or a broken or NUL escape.
std::optional<RequestTarget> ReadRequestTarget(std::string_view target);

// The first value of a query parameter, decoded ("+" is a space); empty
// when it is missing or cannot be decoded.
std::string QueryParameter(std::string_view query, std::string_view name);

} // namespace quendelserver
