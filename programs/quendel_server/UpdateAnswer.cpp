/*
 * Turns a parsed RequestHead into an UpdateAnswer. AnswerRequest checks the method and the target,
 * then sends "/" to AnswerCatalogue and every other path to AnswerFile. Both open through
 * ServedFolder, build the validator fields and settle on 304, 206, 416 or a full body. Refusals
 * come from AnswerRefusal with a plain-text body; an opened file is handed on in the answer for
 * the connection to send.
 */
#include "quendel_server/UpdateAnswer.h"

#include "libs/common/debug/Log.h"
#include "quendel_server/ByteRange.h"
#include "quendel_server/HeaderValues.h"
#include "quendel_server/HttpDate.h"
#include "quendel_server/Languages.h"
#include "quendel_server/RequestHead.h"
#include "quendel_server/RequestTarget.h"
#include "quendel_server/ServedFolder.h"

QND_DECLARE_LOG_CHANNEL(UpdateServer)

namespace quendelserver {

using namespace common::debug;

namespace {

constexpr const char* kXmlType = "application/xml; charset=utf-8";

std::string Field(std::string_view name, std::string_view value)
{
    return std::string(name) + ": " + std::string(value) + "\r\n";
}

std::string ContentType(const std::string& path)
{
    return path.ends_with(".xml") ? kXmlType : "application/octet-stream";
}

// Whether the client holds this version already. If-None-Match, when sent,
// decides alone; a date is only a fallback for clients without tags.
bool NotModified(const RequestHead& head, const std::string& etag, std::time_t modified)
{
    // A client that sent a tag list is judged only by it, even when its If-Modified-Since would
    // match.
    if (head.hasIfNoneMatch)
        return NoneMatchNames(head.ifNoneMatch, etag);
    if (head.ifModifiedSince.empty())
        return false;
    const std::optional<std::time_t> since = ParseHttpDate(head.ifModifiedSince);
    // A date that cannot be parsed counts as modified, so the full answer goes out.
    return since && modified <= *since;
}

UpdateAnswer NotModifiedAnswer(std::string fields)
{
    UpdateAnswer answer;
    answer.status = 304;
    answer.fields = std::move(fields);
    answer.sendBody = false;
    return answer;
}

UpdateAnswer AnswerCatalogue(const RequestHead& head, const std::string& query, const ServedFolder& folder,
                             bool mayGzip)
{
    // When no language is read from the parameter, only the default catalogue is tried.
    const std::optional<Language> language = LanguageFromParameter(QueryParameter(query, "lang"));
    // A language nobody wrote texts in is answered in English.
    std::optional<ServedFile> catalogue;
    if (language)
        catalogue = folder.Open("/" + CatalogueFileName(*language));
    if (!catalogue)
        catalogue = folder.Open("/" + CatalogueFileName(kDefaultLanguage));
    if (!catalogue) {
        QND_LOG(UpdateServer, LogError, "No catalogue in %s; build one first", folder.Root());
        return AnswerRefusal(404);
    }
    const bool gzip = mayGzip && AcceptsGzip(head.acceptEncoding);
    // The gzip form is another representation, so it has a tag of its own.
    const std::string etag =
        gzip ? catalogue->etag.substr(0, catalogue->etag.size() - 1) + "-gzip\"" : catalogue->etag;
    std::string fields = Field("Cache-Control", "no-cache") + Field("Vary", "Accept-Encoding")
                         + Field("ETag", etag) + Field("Last-Modified", catalogue->lastModified);
    // Checked against the tag of the form being sent, so a client holding the plain form's tag
    // gets the gzip form in full.
    if (NotModified(head, etag, catalogue->modified))
        return NotModifiedAnswer(std::move(fields));
    UpdateAnswer answer;
    // The validator fields also go out on a 304; Content-Type is added only to a full answer.
    answer.fields = Field("Content-Type", kXmlType) + fields;
    answer.contentLength = catalogue->file.Size();
    if (gzip) {
        answer.fields += Field("Content-Encoding", "gzip");
        // contentLength above is still the plain file's size. The key pairs the resolved path with
        // the gzip tag, so a changed catalogue gets a new key.
        answer.gzipKey = catalogue->realPath + "\n" + etag;
    }
    answer.file = std::move(catalogue->file);
    return answer;
}

UpdateAnswer AnswerFile(const RequestHead& head, const std::string& path, const ServedFolder& folder)
{
    std::optional<ServedFile> served = folder.Open(path);
    if (!served)
        return AnswerRefusal(404);
    const uint64_t size = served->file.Size();
    std::string fields = Field("Accept-Ranges", "bytes") + Field("ETag", served->etag)
                         + Field("Last-Modified", served->lastModified);
    if (NotModified(head, served->etag, served->modified))
        return NotModifiedAnswer(std::move(fields));
    UpdateAnswer answer;
    answer.fields = Field("Content-Type", ContentType(path)) + fields;
    // A part of another version than the one the client holds would spoil
    // its file: it gets all of this one. So does a request with several
    // Range fields, or one that cannot be read.
    const bool sameVersion =
        !head.hasIfRange || head.ifRange == served->etag || head.ifRange == served->lastModified;
    // ResolveByteRange is asked only for a single Range field whose If-Range, if any, equals this
    // file's tag or its exact Last-Modified text; a date is compared as text, not as a time.
    const ByteRange range =
        head.rangeFields == 1 && sameVersion ? ResolveByteRange(head.range, size) : ByteRange{};
    switch (range.kind) {
    case ByteRange::Unsatisfiable:
        answer.status = 416;
        answer.fields += Field("Content-Range", "bytes */" + std::to_string(size));
        return answer;
    case ByteRange::Part:
        answer.status = 206;
        answer.first = range.first;
        // Bounds are inclusive: first 100 and last 199 of a 5000-byte file give length 100 and
        // "bytes 100-199/5000".
        answer.contentLength = range.last - range.first + 1;
        answer.fields +=
            Field("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last)
                                       + "/" + std::to_string(size));
        break;
    case ByteRange::Whole:
        answer.contentLength = size;
        break;
    }
    answer.file = std::move(served->file);
    return answer;
}

} // namespace

UpdateAnswer AnswerRequest(const RequestHead& head, const ServedFolder& folder, bool mayGzip)
{
    // Any other method, POST included, gets 405 with an Allow field.
    if (head.method != "GET" && head.method != "HEAD") {
        UpdateAnswer refused = AnswerRefusal(405);
        refused.fields += Field("Allow", "GET, HEAD");
        return refused;
    }
    const std::optional<RequestTarget> target = ReadRequestTarget(head.target);
    if (!target)
        return AnswerRefusal(400);
    // Only the exact path "/" is the catalogue; "/?lang=de" is too, since the query has been split
    // off.
    UpdateAnswer answer = target->path == "/" ? AnswerCatalogue(head, target->query, folder, mayGzip)
                                              : AnswerFile(head, target->path, folder);
    // HEAD builds the same answer, fields and length included, and then drops only the body.
    if (head.method == "HEAD")
        answer.sendBody = false;
    return answer;
}

UpdateAnswer AnswerRefusal(int status)
{
    UpdateAnswer answer;
    answer.status = status;
    // Example: 404 gives "Not Found\n", 10 bytes, which contentLength states.
    answer.body = std::make_shared<const std::string>(std::string(ReasonPhrase(status)) + "\n");
    answer.contentLength = answer.body->size();
    answer.fields = Field("Content-Type", "text/plain; charset=utf-8");
    // 404 and 405 leave close false, so the connection goes on.
    answer.close = status == 400 || status == 413 || status == 414 || status == 431;
    return answer;
}

const char* ReasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 414:
        return "URI Too Long";
    case 416:
        return "Range Not Satisfiable";
    case 431:
        return "Request Header Fields Too Large";
    default:
        // Any status not listed, such as 500, gets "Error".
        return "Error";
    }
}

} // namespace quendelserver
