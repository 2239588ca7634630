/*
 * Splits macro argument text into items and renders text values as C-style quoted literals for the
 * value-dump log statement. The splitter tracks bracket depth and double-quoted spans, so commas
 * inside calls, initialisers or string literals stay part of one item.
 */
#include "libs/common/debug/LogValues.h"

#include <cstdio>

namespace common::debug {

std::vector<std::string> SplitArgumentList(std::string_view text)
{
    std::vector<std::string> items;
    std::string current;
    int depth = 0;
    bool quoted = false;
    // Inside quotes, a backslash copies the next character verbatim so an escaped quote does not
    // end the span; e.g. `f(a, b), "x,\"y"` gives two items, `f(a, b)` and `"x,\"y"`.
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            current += c;
            if (c == '\\' && i + 1 < text.size())
                current += text[++i];
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"') {
            quoted = true;
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            --depth;
        } else if (c == ',' && depth == 0) {
            items.push_back(current);
            current.clear();
            continue;
        }
        // Only blanks before an item's first character are dropped; trailing blanks are kept.
        if (current.empty() && (c == ' ' || c == '\t' || c == '\n'))
            continue;
        current += c;
    }
    // The last item is pushed even when empty, so empty text yields one empty item and a trailing
    // comma yields an empty final item.
    items.push_back(current);
    return items;
}

std::string QuoteValue(const char* text)
{
    return text ? QuoteValue(std::string_view(text)) : std::string("(null)");
}

std::string QuoteValue(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\v':
            out += "\\v";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\'':
            out += "\\'";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            // Other control bytes and DEL become three-digit octal escapes, e.g. byte 1 becomes
            // \001; bytes of 0x80 and above pass through unchanged.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                char octal[8];
                std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
                out += octal;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

} // namespace common::debug
