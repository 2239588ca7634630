#pragma once

#include <string>
#include <vector>

namespace quendelserver {

// One line of a section: "key = value", or a bare item (a line without '=').
struct IniEntry
{
    std::string key; // the bare item's whole text
    std::string value;
    bool hasValue = false;
    int line = 0;
};

struct IniSection
{
    std::string name; // empty for the lines before the first header
    int line = 0;
    std::vector<IniEntry> entries;
};

// A hand-written settings text: "[section]" headers, "key = value" lines and
// bare items, comments on lines of their own starting with '#' or ';'. Keys,
// values and items are trimmed; a value keeps any '#' or ';' it contains.
// Used by one thread.
class IniDocument
{
public:
    // Reads and splits a file. False with a message ("path: why" or
    // "path:line: why") when the file cannot be read or is not UTF-8 text.
    bool Load(const std::string& path, std::string& error);
    // Splits a text; `path` only names it in messages.
    bool Parse(const std::string& path, const std::string& text, std::string& error);

    const std::string& Path() const { return m_path; }
    // The unnamed section first (possibly empty), then the others in file order.
    const std::vector<IniSection>& Sections() const { return m_sections; }

private:
    std::string m_path;
    std::vector<IniSection> m_sections;
};

} // namespace quendelserver
