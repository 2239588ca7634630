#pragma once

#include "libs/common/file/File.h"

#include <list>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace common::setting {

// One line of a settings file.
struct IniEntry
{
    enum class Kind
    {
        Section, // "[section]", optionally with a comment
        Key,     // "key = value", optionally with a comment, inside `section`
        Comment, // a line holding only a comment
    };

    Kind kind = Kind::Comment;
    std::string section;
    std::string key;
    std::string value;
    std::string comment;
    bool hasComment = false;
};

// An INI-style settings file that keeps every line, comment and the order of
// entries, so that a file edited by hand survives a save. Section names and
// keys match without regard to the case of ASCII letters. Used by one thread
// at a time (the owner serialises access).
class Ini
{
public:
    static constexpr size_t kMaxKeyBytes = 510;
    static constexpr size_t kMaxValueBytes = 2044;

    Ini() = default;
    Ini(const Ini&) = delete;
    Ini& operator=(const Ini&) = delete;

    // Remembers the path; Read does the reading.
    void Load(const std::string& path);
    // Replaces the entries with those of the file. A file that cannot be
    // opened leaves no entries and gives false; malformed lines are skipped.
    bool Read();

    // The value of (section, key); found = false when there is none.
    bool GetValue(std::string_view section, std::string_view key, std::string& value) const;
    // Replaces the value of an existing entry (its comment stays); otherwise
    // adds the entry after the last entry of its section, or at the end of the
    // file under a new section header.
    void SetValue(std::string_view section, std::string_view key, std::string_view value);
    // Adds a record placed as by SetValue, with a comment. With an empty key
    // only the section header is created; with neither section nor key a
    // comment line is appended.
    void AddEntry(std::string_view section, std::string_view key, std::string_view value,
                  std::string_view comment);

    // Writes every record from the start of the file in the written forms
    // below and cuts the file after them. Only when dirty; false on a file error.
    bool Save();

    bool IsDirty() const { return m_dirty; }
    const std::string& Path() const { return m_path; }
    const std::list<IniEntry>& Entries() const { return m_entries; }

    // The text Save writes for one record.
    static std::string EntryText(const IniEntry& entry);

private:
    using EntryIt = std::list<IniEntry>::iterator;

    void _Clear();
    void _Index(EntryIt it);
    void _ParseLine(std::string_view line, std::string& currentSection);
    EntryIt _Find(std::string_view section, std::string_view key);
    EntryIt _InsertKey(std::string_view section, IniEntry entry);
    EntryIt _SectionHeader(std::string_view section);

    std::string m_path;
    file::File m_file;
    std::list<IniEntry> m_entries;
    // (section, key) folded to lower case -> the first entry with that name;
    // a section header is indexed under an empty key.
    std::map<std::pair<std::string, std::string>, EntryIt> m_index;
    bool m_dirty = false;
};

} // namespace common::setting
