/*
 * Parses two request header values by hand, splitting on commas and semicolons over string views.
 * AcceptsGzip reads each coding with its q weight. Weight returns nothing for an unreadable
 * weight, and that item is then ignored. NoneMatchNames walks the quoted entity tags and compares
 * each with the W/ prefix dropped on both sides.
 */
#include "quendel_server/HeaderValues.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace quendelserver {

namespace {

// Only spaces and tabs are trimmed.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Equality ignoring ASCII letter case.
bool SameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x))
                      == std::tolower(static_cast<unsigned char>(y));
           });
}

// The weight of one "coding;q=0.5" item: 1 without one, nothing when unreadable.
std::optional<double> Weight(std::string_view parameters)
{
    double weight = 1;
    while (!parameters.empty()) {
        const size_t semicolon = parameters.find(';');
        const std::string_view parameter = Trimmed(parameters.substr(0, semicolon));
        parameters =
            semicolon == std::string_view::npos ? std::string_view() : parameters.substr(semicolon + 1);
        // Parameters other than q are skipped, and a later q overrides an earlier one.
        if (parameter.size() < 2 || std::tolower(static_cast<unsigned char>(parameter[0])) != 'q'
            || parameter[1] != '=')
            continue;
        // A qvalue is "0", "1" or "0." / "1." with up to three digits.
        const std::string_view value = Trimmed(parameter.substr(2));
        if (value.empty() || value.size() > 5 || (value[0] != '0' && value[0] != '1')
            || (value.size() > 1 && value[1] != '.'))
            return std::nullopt;
        // "0.25" gives 0 + 2*0.1 + 5*0.01 = 0.25. "1.5" gives 1.5 and is rejected below, and
        // "0.1234" is refused as too long.
        weight = value[0] - '0';
        double scale = 0.1;
        for (size_t i = 2; i < value.size(); ++i, scale /= 10) {
            if (value[i] < '0' || value[i] > '9')
                return std::nullopt;
            weight += (value[i] - '0') * scale;
        }
        if (weight > 1)
            return std::nullopt;
    }
    return weight;
}

} // namespace

bool AcceptsGzip(std::string_view acceptEncoding)
{
    std::optional<double> gzip;
    std::optional<double> any;
    while (!acceptEncoding.empty()) {
        const size_t comma = acceptEncoding.find(',');
        const std::string_view item = acceptEncoding.substr(0, comma);
        acceptEncoding =
            comma == std::string_view::npos ? std::string_view() : acceptEncoding.substr(comma + 1);
        const size_t semicolon = item.find(';');
        const std::string_view coding = Trimmed(item.substr(0, semicolon));
        const std::optional<double> weight =
            Weight(semicolon == std::string_view::npos ? std::string_view() : item.substr(semicolon + 1));
        if (!weight)
            continue;
        // Repeated gzip items keep the highest weight; for "*" the last one counts.
        if (SameLetters(coding, "gzip") || SameLetters(coding, "x-gzip"))
            gzip = std::max(gzip.value_or(0), *weight);
        else if (coding == "*")
            any = *weight;
    }
    // A gzip named by itself decides alone, so "gzip;q=0, *" refuses. Without one, "*" decides,
    // and an empty value gives false.
    return gzip ? *gzip > 0 : any.value_or(0) > 0;
}

bool NoneMatchNames(std::string_view ifNoneMatch, std::string_view etag)
{
    const auto opaque = [](std::string_view tag) { return tag.starts_with("W/") ? tag.substr(2) : tag; };
    const std::string_view wanted = opaque(etag);
    ifNoneMatch = Trimmed(ifNoneMatch);
    // Only a lone "*" matches every tag.
    if (ifNoneMatch == "*")
        return true;
    // Entity tags are quoted and hold no quote, so the list splits at the
    // commas between closing and opening quotes.
    size_t at = 0;
    while (at < ifNoneMatch.size()) {
        while (at < ifNoneMatch.size()
               && (ifNoneMatch[at] == ' ' || ifNoneMatch[at] == '\t' || ifNoneMatch[at] == ','))
            ++at;
        const size_t start = at;
        if (ifNoneMatch.substr(at).starts_with("W/"))
            at += 2;
        // An item that does not start with a quote (after an optional W/) makes the whole value
        // not match.
        if (at >= ifNoneMatch.size() || ifNoneMatch[at] != '"')
            return false;
        const size_t close = ifNoneMatch.find('"', at + 1);
        if (close == std::string_view::npos)
            return false;
        // For `W/"a", "b"` against "b" or W/"b", "a" is compared first, then "b" returns true.
        if (opaque(ifNoneMatch.substr(start, close + 1 - start)) == wanted)
            return true;
        at = close + 1;
    }
    return false;
}

} // namespace quendelserver
