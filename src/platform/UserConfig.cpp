/*
 * Reads one top-level key from the user's INI file, scanning it line by line on every call;
 * nothing is cached or written.
 */
#include "platform/UserConfig.h"

#include "platform/Paths.h"

#include <fstream>
#include <strings.h>

namespace platform {
namespace {

std::string_view Trim(std::string_view s)
{
    // A trailing '\r' counts as blank, so files with CRLF line ends parse the same.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::string UserConfigPath()
{
    return ConfigHome() + "/Trevandor/Car NavigationWizard.conf";
}

std::optional<std::string> UserConfigValue(std::string_view key)
{
    std::ifstream in(UserConfigPath());
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        std::string_view text = line;
        // A UTF-8 byte order mark is removed, and only from the first line.
        if (first && text.substr(0, 3) == "\xEF\xBB\xBF")
            text.remove_prefix(3);
        first = false;
        text = Trim(text);
        if (text.empty() || text[0] == ';' || text[0] == '#')
            continue;
        if (text[0] == '[')
            break; // only keys before the first section count
        const size_t eq = text.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view name = Trim(text.substr(0, eq));
        // Lengths are compared first because strncasecmp alone would accept a longer name that
        // starts with the key.
        if (name.size() == key.size() && strncasecmp(name.data(), key.data(), key.size()) == 0) {
            std::string_view value = Trim(text.substr(eq + 1));
            // One pair of matching quotes is stripped: "a b" gives a b, while a value opening with
            // " and closing with ' stays as written.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
                && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
    }
    // A missing file, like a missing key, gives none.
    return std::nullopt;
}

} // namespace platform
