/*
 * Resolves one "bytes=" Range header against a file size. The header is trimmed, lists are
 * refused, and the spec is split at its first dash into the suffix form or the first-last form.
 * Anything unparseable gives Whole, and a start at or past the end gives Unsatisfiable.
 */
#include "quendel_server/ByteRange.h"

#include <charconv>
#include <optional>

namespace quendelserver {

namespace {

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Accepts only a run of decimal digits covering the whole text. A sign, other characters or a
// value above UINT64_MAX give nullopt.
std::optional<uint64_t> Number(std::string_view text)
{
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

} // namespace

ByteRange ResolveByteRange(std::string_view header, uint64_t size)
{
    header = Trimmed(header);
    if (!header.starts_with("bytes="))
        return {};
    // The offset 6 skips "bytes=".
    const std::string_view spec = Trimmed(header.substr(6));
    const size_t dash = spec.find('-');
    // A comma means several ranges, which fall back to Whole.
    if (dash == std::string_view::npos || spec.find(',') != std::string_view::npos)
        return {};
    const std::string_view from = Trimmed(spec.substr(0, dash));
    const std::string_view to = Trimmed(spec.substr(dash + 1));
    if (from.empty()) {
        const auto suffix = Number(to);
        if (!suffix)
            return {};
        // For size 1000, "-300" gives 700..999 and "-5000" gives 0..999. "-0" and an empty file
        // are unsatisfiable.
        if (*suffix == 0 || size == 0)
            return {ByteRange::Unsatisfiable};
        return {ByteRange::Part, *suffix >= size ? 0 : size - *suffix, size - 1};
    }
    const auto first = Number(from);
    // An open end ("a-") is read as UINT64_MAX and then cut to the last byte.
    const auto last = to.empty() ? std::optional<uint64_t>(UINT64_MAX) : Number(to);
    // A reversed range such as "5-3" gives Whole.
    if (!first || !last || *last < *first)
        return {};
    if (*first >= size)
        return {ByteRange::Unsatisfiable};
    // For size 1000, "900-2000" gives 900..999.
    return {ByteRange::Part, *first, *last >= size ? size - 1 : *last};
}

} // namespace quendelserver
