#include "libs/common/network/http/HttpRequestWizard.h"

#include "libs/common/network/http/HttpDownloadManager.h"
#include "platform/Ticks.h"

#include <cctype>
#include <charconv>
#include <curl/curl.h>
#include <exception>
#include <iostream>
#include <mutex>
#include <string_view>

namespace common::network::http {

namespace {

constexpr std::string_view kNotFoundText = "404 Not Found";
// Only a block longer than this can be the served error page.
constexpr size_t kNotFoundMinBlock = 13;
constexpr const char* kProtocols = "http,https";
constexpr long kPartialContent = 206;
constexpr long kReceiveBlock = 100 * 1024;

void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The first byte of "bytes FIRST-LAST/SIZE"; unknown for anything else.
int64_t RangeStart(std::string_view contentRange)
{
    constexpr std::string_view kUnit = "bytes ";
    if (contentRange.size() <= kUnit.size() || !SameName(contentRange.substr(0, kUnit.size()), kUnit))
        return HttpBodyStart::kUnknownOffset;
    const std::string_view rest = Trim(contentRange.substr(kUnit.size()));
    int64_t first = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), first);
    if (error != std::errc() || end == rest.data() || end == rest.data() + rest.size() || *end != '-')
        return HttpBodyStart::kUnknownOffset;
    return first;
}

struct HeaderList
{
    ~HeaderList() { curl_slist_free_all(list); }
    curl_slist* list = nullptr;
};

} // namespace

// libcurl calls plain functions; these lead back into the transfer thread.
struct HttpRequestWizard::RequestThr::Callbacks
{
    static size_t OnData(char* data, size_t size, size_t count, void* thread)
    {
        return static_cast<RequestThr*>(thread)->_Write(data, size * count);
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* thread)
    {
        static_cast<RequestThr*>(thread)->_OnHeader(data, size * count);
        return size * count;
    }

    // Called while the transfer waits, too, so a cancelled request does not
    // wait for a server that has stopped sending.
    static int OnTransferInfo(void* thread, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<RequestThr*>(thread)->_ShouldStop() ? 1 : 0;
    }
};

HttpRequestWizard::RequestThr::RequestThr(HttpRequestWizard& request) : m_request(request)
{
    SetSelfOwned();
}

int HttpRequestWizard::RequestThr::Run()
{
    m_status = _Transfer();
    m_finished.store(true, std::memory_order_release);
    SetFinished();
    return 0;
}

int HttpRequestWizard::RequestThr::ExitInstance()
{
    Thread::ExitInstance();
    m_finished.store(true, std::memory_order_release);
    const bool cancelled = m_cancelled.load(std::memory_order_acquire);
    // The output's other owners may take it up again as soon as they hear of the end.
    m_request.ReleaseOutput();
    if (const auto manager = m_request.GetManager())
        manager->_OnHttpEvent(&m_request, cancelled ? HttpEvent::kCancelled : m_status,
                              cancelled ? 0 : m_curlFailure);
    return 0;
}

void HttpRequestWizard::RequestThr::AllowRelease()
{
    std::lock_guard lock(m_releaseLock);
    m_mayRelease = true;
    m_releaseSignal.notify_one();
}

void HttpRequestWizard::RequestThr::_OnEnded()
{
    // The caller of Start may still be using the request; it says when it is done.
    {
        std::unique_lock lock(m_releaseLock);
        m_releaseSignal.wait(lock, [this] { return m_mayRelease; });
    }
    // The request, and this thread object with it, go away now; nothing of
    // either may be touched afterwards.
    m_request.Release();
}

std::string HttpRequestWizard::RequestThr::_ComposeUrl() const
{
    std::string url = m_request.GetUrl();
    // A fragment is not sent; an address with a query of its own gets the
    // parameters after it.
    if (const size_t fragment = url.find('#'); fragment != std::string::npos)
        url.erase(fragment);
    const auto& parameters = m_request.GetParameters();
    for (size_t i = 0; i < parameters.size(); ++i) {
        const char* joint = "&";
        if (i == 0)
            joint = url.find('?') == std::string::npos
                        ? "?"
                        : (url.ends_with('?') || url.ends_with('&') ? "" : "&");
        url += joint + parameters[i].first + "=" + parameters[i].second;
    }
    return url;
}

bool HttpRequestWizard::RequestThr::_IsHtmlAnswer(std::string_view body) const
{
    // An XML document says so first, whatever type the server gave it.
    if (body.starts_with("<?xml"))
        return false;
    char* type = nullptr;
    if (m_curl && curl_easy_getinfo(static_cast<CURL*>(m_curl), CURLINFO_CONTENT_TYPE, &type) == CURLE_OK
        && type) {
        const std::string_view contentType = Trim(type);
        constexpr std::string_view kHtml = "text/html";
        if (contentType.size() >= kHtml.size() && SameName(contentType.substr(0, kHtml.size()), kHtml))
            return true;
    }
    // Without a type, the document's own start says it.
    for (const std::string_view start : {"<!doctype html", "<html"}) {
        if (body.size() >= start.size() && SameName(body.substr(0, start.size()), start))
            return true;
    }
    return false;
}

bool HttpRequestWizard::RequestThr::_ShouldStop() const
{
    return m_cancelled.load(std::memory_order_acquire) || m_request.IsOrphaned();
}

bool HttpRequestWizard::RequestThr::_FlushOutput()
{
    try {
        m_output->flush();
    } catch (const std::exception&) {
    }
    return !m_output->fail();
}

void HttpRequestWizard::RequestThr::_OnHeader(const char* data, size_t length)
{
    const std::string_view line(data, length);
    // Each answer, a redirect's or a proxy's too, starts with its status line.
    if (line.starts_with("HTTP/")) {
        m_etag.clear();
        m_lastModified.clear();
        m_contentRange.clear();
        return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return;
    const std::string_view name = Trim(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    if (SameName(name, "ETag"))
        // A weak tag cannot ask for a part of the resource (If-Range compares strongly).
        m_etag = value.starts_with("W/") ? std::string() : std::string(value);
    else if (SameName(name, "Last-Modified"))
        m_lastModified = value;
    else if (SameName(name, "Content-Range"))
        m_contentRange = value;
}

HttpBodyAction HttpRequestWizard::RequestThr::_StartBody()
{
    m_bodyStarted = true;
    if (!m_bodyListener)
        return HttpBodyAction::Write;
    long code = 0;
    curl_easy_getinfo(static_cast<CURL*>(m_curl), CURLINFO_RESPONSE_CODE, &code);
    HttpBodyStart start;
    start.status = static_cast<int>(code);
    start.offset = code == kPartialContent ? RangeStart(m_contentRange) : 0;
    start.validator = !m_etag.empty() ? m_etag : m_lastModified;
    const HttpBodyAction action = m_bodyListener->OnBodyStart(start);
    if (action == HttpBodyAction::Write) {
        // The listener may have moved the output to where the body belongs.
        const std::streamoff position = m_output->tellp();
        m_position = position > 0 ? position : 0;
    }
    return action;
}

int HttpRequestWizard::RequestThr::_Transfer()
{
    int status = HttpEvent::kTransportFailed;
    m_output = m_request.GetOutput();
    m_bodyListener = m_request.GetBodyListener();
    if (!m_output || m_output->fail()) {
        m_output.reset();
        m_bodyListener.reset();
        return status;
    }
    const std::streamoff start = m_output->tellp();
    m_position = start > 0 ? start : 0;
    const std::string url = _ComposeUrl();

    InitCurlOnce();
    CURL* curl = curl_easy_init();
    if (!curl) {
        m_output.reset();
        m_bodyListener.reset();
        return status;
    }
    m_curl = curl;
    HeaderList headers;
    for (const auto& [name, value] : m_request.GetHeaders())
        headers.list = curl_slist_append(headers.list, (name + ": " + value).c_str());
    const HttpTransportOptions& options = m_request.Options();
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HEADER, 0L);
    // The peer and its name are checked against the system's certificate store.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Callbacks::OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    // Addresses come from the server's catalogue: they must not reach local
    // files or other protocols, not even through a redirect.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Callbacks::OnTransferInfo);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    // Other threads of the process must not get libcurl's signals.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Fewer, larger blocks for the output and its listener than libcurl's 16 KiB,
    // as curl's own program takes.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBlock);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Callbacks::OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connectTimeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT,
                     static_cast<long>(HttpTransportOptions::kStallBytesPerSecond));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stallSeconds));
    if (options.proxy) {
        // The setting stands for the whole proxy environment, no_proxy included.
        curl_easy_setopt(curl, CURLOPT_PROXY, options.proxy->c_str());
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
    }

    m_lastProgressTick = platform::TickCount();
    CURLcode result = curl_easy_perform(curl);
    if (result == CURLE_OPERATION_TIMEDOUT) {
        curl_off_t connected = 0;
        if (curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected) != CURLE_OK || connected == 0)
            result = CURLE_COULDNT_CONNECT;
    }
    const int failure = HttpEvent::kTransportFailed + static_cast<int>(result);
    long code = 0;
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code != 0)
        // A body that broke off after a success code is no success.
        status = (result != CURLE_OK && code >= 200 && code < 300) ? failure : static_cast<int>(code);
    else
        status = failure;
    // An answer without a body still tells the listener what it is.
    if (result == CURLE_OK && code != 0 && !m_bodyStarted && _StartBody() == HttpBodyAction::Refuse)
        m_outputFailed = true;
    m_curl = nullptr;
    curl_easy_cleanup(curl);
    // 451 + n overlaps the server's own 5xx codes from n = 49 on (a
    // connection reset mid-body is 507); the code tells them apart.
    if (status == failure && result != CURLE_OK)
        m_curlFailure = static_cast<int>(result);

    if (!_FlushOutput())
        m_outputFailed = true;
    m_output.reset();
    m_bodyListener.reset();
    if (m_notFoundPage || m_outputFailed)
        m_curlFailure = 0;
    if (m_notFoundPage)
        return 404;
    if (m_outputFailed)
        return HttpEvent::kTransportFailed;
    return status;
}

size_t HttpRequestWizard::RequestThr::_Write(const char* data, size_t length)
{
    if (_ShouldStop())
        return 0;
    if (!m_bodyStarted)
        m_bodyAction = _StartBody();
    if (m_bodyAction == HttpBodyAction::Discard)
        return length;
    if (m_bodyAction == HttpBodyAction::Refuse || m_output->fail()) {
        m_outputFailed = true;
        return 0;
    }
    // Some servers answer a missing file with an error page and status 200.
    if (m_position == 0 && m_request.ErrorPageCheck() && length > kNotFoundMinBlock && data[0] == '<'
        && _IsHtmlAnswer(std::string_view(data, length))
        && std::string_view(data, length).find(kNotFoundText) != std::string_view::npos) {
        m_notFoundPage = true;
        return 0;
    }
    try {
        m_output->write(data, static_cast<std::streamsize>(length));
    } catch (const std::exception&) {
    }
    if (m_output->fail()) {
        m_outputFailed = true;
        return 0;
    }
    m_position += static_cast<int64_t>(length);
    if (m_bodyListener)
        m_bodyListener->OnBodyData(data, length);
    const uint32_t now = platform::TickCount();
    if (platform::TickDiff(now, m_lastProgressTick) >= kProgressIntervalMs) {
        m_lastProgressTick = now;
        if (const auto manager = m_request.GetManager())
            manager->ReportProgress(&m_request, m_position);
    }
    return length;
}

HttpRequestWizard::HttpRequestWizard(uint64_t taskId, HttpTransportOptions options)
    : HttpRequest(taskId), m_options(std::move(options)), m_thread(*this)
{}

HttpRequestWizard::~HttpRequestWizard()
{
    m_thread.SetCancelled();
}

bool HttpRequestWizard::Start()
{
    // A thread that exists reports by itself, even when its start-up was slow.
    const bool started = m_thread.CreateThread(RequestThr::kStackSize) || m_thread.IsCreated();
    // From here on the request may be gone: a short transfer can end and
    // free it as soon as this call no longer needs it.
    m_thread.AllowRelease();
    return started;
}

bool HttpRequestWizard::Cancel()
{
    m_thread.SetCancelled();
    return m_thread.IsTransferFinished();
}

void HttpRequestWizard::Release()
{
    FlushOutput();
    ReleaseOutput();
    delete this;
}

} // namespace common::network::http
