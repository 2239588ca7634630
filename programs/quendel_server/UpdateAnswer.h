#pragma once

#include "platform/RegularFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quendelserver {

class RequestHead;
class ServedFolder;

// What the server answers one request with; the connection adds the status
// line, Date, Server, Content-Length and, when it closes, Connection.
struct UpdateAnswer
{
    int status = 200;
    std::string fields; // "Name: value\r\n" each
    uint64_t contentLength = 0;
    bool sendBody = true; // false for HEAD and 304: the length is told, nothing sent
    // The body: bytes [first, first + contentLength) of `file`, or `body`.
    std::optional<platform::RegularFile> file;
    uint64_t first = 0;
    std::shared_ptr<const std::string> body;
    bool close = false; // the connection ends after this answer
    // Set when the body is the gzip form of `file`, which the connection
    // still has to get (GzipCache); the key names that file's version.
    std::string gzipKey;
};

// The answer to a GET or HEAD: "/" with any query is the catalogue in the
// language of its "lang" parameter (identifier or tag; English when there is
// no catalogue in that language), in gzip form when the client accepts it
// and `mayGzip`; every other path a file of the folder, with one byte range
// at most. Both carry ETag and Last-Modified and answer a matching
// If-None-Match or If-Modified-Since with 304.
UpdateAnswer AnswerRequest(const RequestHead& head, const ServedFolder& folder, bool mayGzip);

// A short text answer for a request that is not served: 400, 404, 405, 413,
// 414, 431. Those after which the rest of the request cannot be read close
// the connection.
UpdateAnswer AnswerRefusal(int status);

// The reason phrase of a status code.
const char* ReasonPhrase(int status);

} // namespace quendelserver
