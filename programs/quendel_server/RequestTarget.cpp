/*
 * Splits a request target into a percent-decoded path and a raw query, and pulls single parameters
 * out of that query. ReadRequestTarget first strips the scheme and host of an absolute-form
 * target, then decodes only the path. QueryParameter decodes a value only when asked, and treats
 * '+' as a space there but not in paths.
 */
#include "quendel_server/RequestTarget.h"

#include <algorithm>
#include <cctype>

namespace quendelserver {

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Undoes "%XX" escapes; nothing for a broken escape or an escaped NUL, which
// no file name or parameter may hold.
std::optional<std::string> Decoded(std::string_view text, bool plusIsSpace)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plusIsSpace) {
            decoded += ' ';
        } else if (c == '%') {
            // An escape needs two characters after '%': for "%4", i is 0 and the size is 2, so 0 +
            // 2 >= 2 refuses it.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            // Only %00 is refused among well-formed escapes; any other byte, '/' from %2F
            // included, is decoded into the text.
            if (high < 0 || low < 0 || (high == 0 && low == 0))
                return std::nullopt;
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            decoded += c;
        }
    }
    return decoded;
}

} // namespace

std::optional<RequestTarget> ReadRequestTarget(std::string_view target)
{
    // The absolute form: the host part is the server's business, not the path's.
    for (std::string_view scheme : {"http://", "https://"}) {
        const auto sameLetter = [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        };
        if (target.size() >= scheme.size()
            && std::equal(scheme.begin(), scheme.end(), target.begin(), sameLetter)) {
            const size_t slash = target.find('/', scheme.size());
            target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
            break;
        }
    }
    if (!target.starts_with('/'))
        return std::nullopt;
    const size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);
    std::optional<std::string> decoded = Decoded(path, false);
    if (!decoded)
        return std::nullopt;
    RequestTarget result;
    result.path = std::move(*decoded);
    if (question != std::string_view::npos)
        result.query = std::string(target.substr(question + 1));
    return result;
}

std::string QueryParameter(std::string_view query, std::string_view name)
{
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const size_t equals = pair.find('=');
        // Names compare as sent, undecoded, and a pair without '=' still matches its name.
        if (pair.substr(0, equals) != name)
            continue;
        // "lang" without '=' gives an empty value, and so does a value with a broken escape,
        // through value_or.
        if (equals == std::string_view::npos)
            return {};
        return Decoded(pair.substr(equals + 1), true).value_or(std::string());
    }
    return {};
}

} // namespace quendelserver
