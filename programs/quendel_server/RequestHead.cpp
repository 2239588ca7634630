/*
 * Fills a RequestHead from Beast's parser callbacks. The request line is copied as it arrives, and
 * each header field is counted but kept only when the server acts on it and it fits kMaxKeptValue.
 * Setting ec stops the parse, and problem tells the caller which refusal applies.
 */
#include "quendel_server/RequestHead.h"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>

namespace quendelserver {

namespace http = boost::beast::http;

namespace {

// Adds `value` to a comma-separated list unless the list would grow beyond
// what is kept of a field; false then.
bool AppendToList(std::string& list, std::string_view value)
{
    // The separator counts toward the limit. A list landing exactly on kMaxKeptValue is accepted,
    // one byte more is refused, and nothing is appended on refusal.
    const size_t separator = list.empty() ? 0 : 2;
    if (list.size() + separator + value.size() > kMaxKeptValue)
        return false;
    if (separator > 0)
        list += ", ";
    list += value;
    return true;
}

} // namespace

RequestHead::RequestHead()
{
    header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
}

std::string RequestHead::RequestLine() const
{
    if (method.empty())
        return {};
    return method + " " + target + (version == 10 ? " HTTP/1.0" : " HTTP/1.1");
}

void RequestHead::on_request_impl(http::verb, string_view methodText, string_view targetText, int httpVersion,
                                  error_code& ec)
{
    method.assign(methodText.data(), methodText.size());
    version = httpVersion;
    if (targetText.size() > kMaxTargetBytes) {
        // Keeps only the first 64 bytes plus "...", so the logged request line stays short while
        // still showing how the target began.
        target.assign(targetText.data(), 64);
        target += "...";
        problem = Problem::TargetTooLong;
        ec = http::error::bad_target;
        return;
    }
    target.assign(targetText.data(), targetText.size());
}

void RequestHead::on_field_impl(http::field name, string_view, string_view value, error_code& ec)
{
    // Counted before the switch, so dropped fields count too; the 101st field of any kind fails
    // the parse.
    if (++m_fields > kMaxHeaderFields) {
        problem = Problem::TooLarge;
        ec = http::error::header_limit;
        return;
    }
    const std::string_view text(value.data(), value.size());
    const bool kept = text.size() <= kMaxKeptValue;
    switch (name) {
    case http::field::range:
        // A too-long value leaves range empty while rangeFields still counts it, so the caller can
        // tell an unreadable Range from none.
        range.assign(kept ? text : std::string_view());
        ++rangeFields;
        break;
    case http::field::if_range:
        ifRange.assign(kept ? text : std::string_view());
        hasIfRange = true;
        break;
    case http::field::if_none_match:
        // A list not known whole names nothing here, whatever follows.
        if (!m_noneMatchCut && !AppendToList(ifNoneMatch, text)) {
            ifNoneMatch = "\"\"";
            m_noneMatchCut = true;
        }
        hasIfNoneMatch = true;
        break;
    case http::field::if_modified_since:
        if (kept)
            ifModifiedSince.assign(text);
        break;
    case http::field::accept_encoding:
        AppendToList(acceptEncoding, text);
        break;
    default:
        break;
    }
}

} // namespace quendelserver
