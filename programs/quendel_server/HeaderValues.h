#pragma once

#include <string_view>

namespace quendelserver {

// Whether an Accept-Encoding value lets the answer be gzip: "gzip" (or the
// old "x-gzip") or "*" with a weight above 0, and gzip not refused by name.
bool AcceptsGzip(std::string_view acceptEncoding);

// Whether an If-None-Match value ("*" or a list of entity tags) names
// `etag`. Weak tags ("W/...") match their strong form, as the comparison for
// If-None-Match asks.
bool NoneMatchNames(std::string_view ifNoneMatch, std::string_view etag);

} // namespace quendelserver
