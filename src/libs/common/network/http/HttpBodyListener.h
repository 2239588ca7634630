#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace common::network::http {

// What the transport knows of an answer when its body begins.
struct HttpBodyStart
{
    static constexpr int64_t kUnknownOffset = -1;

    int status = 0;
    // Where the body belongs in the whole resource: the first byte of a 206's
    // Content-Range (kUnknownOffset when it has none that can be read), 0 for
    // every other answer.
    int64_t offset = 0;
    // The answer's strong ETag, else its Last-Modified, else empty: what an
    // If-Range header may name to continue this very version later.
    std::string validator;
};

// What the transport does with the body it is about to write.
enum class HttpBodyAction
{
    Write,   // write it to the output from the output's position
    Discard, // take it without writing it; the transfer ends with its status
    Refuse,  // end the transfer at once as with an unusable output (451)
};

// Learns where an answer's body starts before any of it reaches the output,
// so that an output holding part of the resource can continue it or start
// again, and then sees every block the output took. An answer without a body
// is reported when its transfer has ended without failure.
//
// Threads: both run on the transport thread of the request that holds the
// listener, OnBodyStart at most once per request, all before the request's
// completion report.
class HttpBodyListener
{
public:
    virtual ~HttpBodyListener() = default;
    virtual HttpBodyAction OnBodyStart(const HttpBodyStart& start) = 0;
    // `size` bytes of the body, just written to the output.
    virtual void OnBodyData(const char* data, size_t size) = 0;
};

} // namespace common::network::http
