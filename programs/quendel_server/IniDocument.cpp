/*
 * Splits a settings text into sections of trimmed entries, reading it from a file first when
 * asked. Parse rejects the whole text unless the UTF-8 check passes. It then walks the text line
 * by line, counting from 1 for messages, skipping blank and comment lines, opening a new section
 * at each header and appending every other line to the latest section.
 */
#include "quendel_server/IniDocument.h"

#include "quendel_server/TextFile.h"

#include <algorithm>

namespace quendelserver {

namespace {

std::string Trim(std::string_view text)
{
    // '\r' is trimmed so that CRLF line endings leave nothing behind.
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string At(const std::string& path, int line)
{
    return path + ":" + std::to_string(line) + ": ";
}

} // namespace

bool IniDocument::Load(const std::string& path, std::string& error)
{
    std::string text;
    if (!ReadWholeFile(path, text)) {
        error = path + ": cannot be read";
        return false;
    }
    return Parse(path, text, error);
}

bool IniDocument::Parse(const std::string& path, const std::string& text, std::string& error)
{
    m_path = path;
    // One unnamed section is always first, so Sections().front() exists and lines before the first
    // header land there; a second Parse replaces earlier content.
    m_sections.assign(1, IniSection{});
    std::string_view rest = text;
    // Editors on Windows like to start UTF-8 files with a byte order mark.
    if (rest.starts_with("\xef\xbb\xbf"))
        rest.remove_prefix(3);
    size_t offset = 0;
    if (!IsCleanUtf8(rest, &offset)) {
        // The reported line is one plus the newlines before the offset the check returns.
        const int line = 1 + static_cast<int>(std::count(rest.begin(), rest.begin() + offset, '\n'));
        error = At(path, line) + "not UTF-8 text, or holds a control character";
        return false;
    }
    int line = 0;
    while (!rest.empty()) {
        ++line;
        // A last line without '\n' gets npos and takes the rest, and a trailing '\n' ends the loop
        // without an extra empty line.
        const size_t end = rest.find('\n');
        const std::string content = Trim(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // A comment sign counts only as the first character after trimming, so "a = b # c" keeps
        // "b # c" as its value.
        if (content.empty() || content.front() == '#' || content.front() == ';')
            continue;
        if (content.front() == '[') {
            // "[]", "[ ]" and "[abc" all yield an empty name and fail. Repeated names are not
            // refused here; each becomes its own section.
            std::string name =
                content.back() == ']' ? Trim(std::string_view(content).substr(1, content.size() - 2)) : "";
            if (name.empty()) {
                error = At(path, line) + "a section header is written [name]";
                return false;
            }
            m_sections.push_back({std::move(name), line, {}});
            continue;
        }
        IniEntry entry;
        entry.line = line;
        // The split is at the first '=': "a = b=c" gives key "a" and value "b=c". An empty value
        // is allowed, and a line without '=' is a bare item.
        const size_t equals = content.find('=');
        if (equals == std::string::npos) {
            entry.key = content;
        } else {
            entry.key = Trim(std::string_view(content).substr(0, equals));
            entry.value = Trim(std::string_view(content).substr(equals + 1));
            entry.hasValue = true;
            if (entry.key.empty()) {
                error = At(path, line) + "a line 'key = value' needs a key";
                return false;
            }
        }
        m_sections.back().entries.push_back(std::move(entry));
    }
    return true;
}

} // namespace quendelserver
