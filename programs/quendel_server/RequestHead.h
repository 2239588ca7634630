#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <cstddef>
#include <string>

namespace quendelserver {

// Bounds of a request's head: beyond either the answer is 431. The parser
// holds no more than this much of a request line or of the fields at once.
inline constexpr size_t kMaxHeaderFields = 100;
inline constexpr size_t kMaxHeaderBytes = 16 * 1024; // request line and fields, to the empty line
// A longer request target is answered with 414.
inline constexpr size_t kMaxTargetBytes = 8 * 1024;
// A longer value of a field the server acts on is not kept: the field then
// counts as unreadable (a Range, an If-Range, an If-None-Match: the whole
// file goes out) or as absent (Accept-Encoding, If-Modified-Since).
inline constexpr size_t kMaxKeptValue = 1024;

// The request line and the header fields that the server acts on, read by
// Beast's HTTP parser. Other fields are counted and dropped, so a head costs
// no more memory than the limits above allow. One object per request; the
// total size is the reader's to check (the parser bounds each part alone).
class RequestHead : public boost::beast::http::basic_parser<true>
{
public:
    enum class Problem
    {
        None,
        TooLarge,      // too many fields or bytes: 431
        TargetTooLong, // 414
    };

    RequestHead();

    // Valid once the head was read.
    Problem problem = Problem::None;
    std::string method;
    std::string target;
    int version = 11; // 10 for HTTP/1.0
    std::string range;
    int rangeFields = 0;
    std::string ifRange;
    bool hasIfRange = false;
    std::string ifNoneMatch; // several fields joined into one list
    bool hasIfNoneMatch = false;
    std::string ifModifiedSince;
    std::string acceptEncoding;

    // "GET /path HTTP/1.1", for the access log.
    std::string RequestLine() const;

private:
    using error_code = boost::beast::error_code;
    using string_view = boost::beast::string_view;

    void on_request_impl(boost::beast::http::verb, string_view method, string_view target, int version,
                         error_code& ec) override;
    void on_response_impl(int, string_view, int, error_code&) override {}
    void on_field_impl(boost::beast::http::field name, string_view, string_view value,
                       error_code& ec) override;
    void on_header_impl(error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
    std::size_t on_body_impl(string_view body, error_code&) override { return body.size(); }
    void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code&) override
    {
        return body.size();
    }
    void on_finish_impl(error_code&) override {}

    size_t m_fields = 0;
    bool m_noneMatchCut = false;
};

} // namespace quendelserver
