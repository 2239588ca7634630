#include "quendel_server/UpdateServer.h"

#include "libs/common/debug/Log.h"
#include "libs/common/file/File.h"
#include "libs/common/file/FileSystem.h"
#include "platform/Sockets.h"
#include "quendel_server/ByteRange.h"
#include "quendel_server/Languages.h"
#include "quendel_server/TextFile.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <httplib.h>
#include <optional>
#include <thread>

QND_DEFINE_LOG_CHANNEL(UpdateServer)

namespace quendelserver {

using namespace common::debug;
using common::file::File;

namespace {

constexpr size_t kChunkSize = 64 * 1024;

void AnswerNotFound(httplib::Response& response)
{
    response.status = 404;
    response.set_content("Not found\n", "text/plain");
}

void AnswerCatalogue(const std::string& root, const httplib::Request& request, httplib::Response& response)
{
    std::string text;
    const std::optional<Language> language = LanguageFromParameter(request.get_param_value("lang"));
    // A language nobody wrote texts in is answered in English.
    const bool found = (language && ReadWholeFile(root + "/" + CatalogueFileName(*language), text))
                       || ReadWholeFile(root + "/" + CatalogueFileName(kDefaultLanguage), text);
    if (!found) {
        QND_LOG(UpdateServer, LogError, "No catalogue in %s; build one first", root);
        AnswerNotFound(response);
        return;
    }
    response.set_header("Cache-Control", "no-cache");
    response.set_content(text, "application/xml; charset=utf-8");
}

// The file below the root that a decoded request path names; nothing for a
// path that tries to leave the root.
std::optional<std::string> FileBelowRoot(const std::string& root, const std::string& requestPath)
{
    std::string path = root;
    size_t start = 0;
    while (start < requestPath.size()) {
        size_t end = requestPath.find('/', start);
        if (end == std::string::npos)
            end = requestPath.size();
        const std::string part = requestPath.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == ".." || part.find('\0') != std::string::npos || part.find('\\') != std::string::npos)
            return std::nullopt;
        path += "/" + part;
    }
    return path;
}

// What names a file's version for If-Range: a strong ETag from its size and
// modification time, and that time as an HTTP date; none when it cannot be read.
struct Version
{
    std::string etag;
    std::string lastModified;
};

Version VersionOf(const std::string& path, uint64_t size)
{
    std::error_code error;
    const auto written = std::filesystem::last_write_time(path, error);
    if (error)
        return {};
    const auto since = std::chrono::file_clock::to_sys(written).time_since_epoch();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    std::tm utc{};
    if (!gmtime_r(&seconds, &utc))
        return {};
    // Written out by hand: the C library's day and month names follow the locale.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char date[64] = {};
    std::snprintf(date, sizeof date, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday], utc.tm_mday,
                  kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    char tag[64] = {};
    std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(nanoseconds));
    return {tag, date};
}

std::string ContentType(const std::string& path)
{
    return path.ends_with(".xml") ? "application/xml; charset=utf-8" : "application/octet-stream";
}

void AnswerFile(const std::string& root, const httplib::Request& request, httplib::Response& response)
{
    const std::optional<std::string> path = FileBelowRoot(root, request.path);
    if (!path || !common::file::FileExists(*path) || common::file::DirectoryExists(*path)) {
        AnswerNotFound(response);
        return;
    }
    auto file = std::make_shared<File>(*path);
    file->SetLogErrors(false);
    const int64_t fileSize = file->Open(File::kRead) ? file->Size() : -1;
    if (fileSize < 0) {
        AnswerNotFound(response);
        return;
    }
    const auto size = static_cast<uint64_t>(fileSize);
    // The HTTP library would apply the ranges it parsed on its own, and gets
    // ends past the file and out-of-file starts wrong; this answer has
    // already applied them.
    const_cast<httplib::Request&>(request).ranges.clear();
    response.set_header("Accept-Ranges", "bytes");
    const Version version = VersionOf(*path, size);
    if (!version.etag.empty()) {
        response.set_header("ETag", version.etag);
        response.set_header("Last-Modified", version.lastModified);
    }
    // A part of another version than the one the client holds would spoil its file: it gets all of this one.
    const std::string ifRange = request.get_header_value("If-Range");
    const bool sameVersion =
        !request.has_header("If-Range")
        || (!version.etag.empty() && (ifRange == version.etag || ifRange == version.lastModified));
    const ByteRange range = request.has_header("Range") && sameVersion
                                ? ResolveByteRange(request.get_header_value("Range"), size)
                                : ByteRange{};
    uint64_t first = 0;
    uint64_t length = size;
    switch (range.kind) {
    case ByteRange::Unsatisfiable:
        response.status = 416;
        response.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
    case ByteRange::Part:
        response.status = 206;
        first = range.first;
        length = range.last - range.first + 1;
        response.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-"
                                                 + std::to_string(range.last) + "/" + std::to_string(size));
        break;
    case ByteRange::Whole:
        response.status = 200;
        break;
    }
    if (length == 0) {
        response.set_content("", ContentType(*path));
        return;
    }
    response.set_content_provider(
        length, ContentType(*path), [file, first](size_t offset, size_t wanted, httplib::DataSink& sink) {
            std::unique_ptr<char[]> buffer(new char[kChunkSize]);
            size_t got = 0;
            if (file->Seek(static_cast<int64_t>(first + offset), common::file::SeekOrigin::Begin) < 0
                || !file->Read(buffer.get(), std::min(wanted, kChunkSize), &got) || got == 0)
                return false; // the file shrank or vanished: drop the connection
            return sink.write(buffer.get(), got);
        });
}

void LogRequest(const httplib::Request& request, const httplib::Response& response)
{
    const std::string range =
        request.has_header("Range") ? " (" + request.get_header_value("Range") + ")" : "";
    QND_LOG(UpdateServer, LogInfo, "%s %s %s%s -> %d", request.remote_addr, request.method, request.target,
            range, response.status);
}

} // namespace

UpdateServer::UpdateServer(std::string root)
    : m_root(std::move(root)), m_http(std::make_unique<httplib::Server>())
{
    const std::string& folder = m_root;
    m_http->Get(".*", [&folder](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/")
            AnswerCatalogue(folder, request, response);
        else
            AnswerFile(folder, request, response);
    });
    m_http->set_logger(LogRequest);
    // The library would share the port (SO_REUSEPORT): a second server on a
    // busy port must fail instead of quietly taking part of the requests.
    m_http->set_socket_options([](int socket) { platform::SetExclusiveListenOptions(socket); });
}

UpdateServer::~UpdateServer() = default;

int UpdateServer::Bind(const std::string& host, int port)
{
    const int bound =
        port == 0 ? m_http->bind_to_any_port(host) : (m_http->bind_to_port(host, port) ? port : -1);
    if (bound <= 0) {
        QND_LOG(UpdateServer, LogError, "Cannot listen on %s port %d", host, port);
        return -1;
    }
    m_bound = true;
    return bound;
}

bool UpdateServer::Run()
{
    m_runStarted = true;
    bool served = false;
    if (m_bound && !m_stopRequested)
        served = m_http->listen_after_bind();
    m_runEnded = true;
    return served;
}

void UpdateServer::Stop()
{
    m_stopRequested = true;
    if (!m_runStarted)
        return;
    // The library ignores a stop that comes before its loop is running.
    while (!m_http->is_running() && !m_runEnded)
        std::this_thread::yield();
    m_http->stop();
}

} // namespace quendelserver
