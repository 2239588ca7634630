/*
 * Replaces each of the five markup characters with its named entity, and each tab, line feed and
 * carriage return with a numeric character reference, copying every other byte unchanged.
 */
#include "libs/common/xml/XmlEscape.h"

namespace common::xml {

std::string Escaped(std::string_view text)
{
    std::string out;
    // Reserves only the input size; each entity grows the string further, so "a<b" becomes
    // "a&lt;b", six bytes from three.
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        // Line ends inside attribute values would be normalised to spaces.
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        case '\t':
            out += "&#9;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace common::xml
