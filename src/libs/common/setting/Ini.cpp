/*
 * Keeps an INI file as an ordered list of entries (section headers, keys and comment lines), so
 * that saving writes back the same order with its comments. Next to the list is an index from the
 * ASCII-lowercased section and key to each header and key entry. Load only records the path; Read
 * parses the file line by line, GetValue and SetValue work through the index, and new keys are
 * inserted at the end of their section. Save rewrites the whole file with CRLF line ends, and only
 * when something has changed since the last Read or successful Save.
 */
#include "libs/common/setting/Ini.h"

#include <algorithm>

namespace common::setting {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Only ASCII letters are folded, so names match regardless of case in ASCII only; every other byte
// must match exactly.
std::string Fold(std::string_view text)
{
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && Fold(a) == Fold(b);
}

std::pair<std::string, std::string> IndexKey(std::string_view section, std::string_view key)
{
    return {Fold(section), Fold(key)};
}

// Skips blanks and UTF-8 byte-order marks (a hand-edited file may carry one
// at the start, or where files were pasted together).
size_t SkipBlanks(std::string_view line, size_t pos)
{
    // This loops because a mark may be followed by more blanks and then another mark; for two
    // spaces, a mark and then a tab, all of them are skipped.
    for (;;) {
        while (pos < line.size() && IsBlank(line[pos]))
            ++pos;
        if (line.substr(pos, kByteOrderMark.size()) != kByteOrderMark)
            return pos;
        pos += kByteOrderMark.size();
    }
}

std::string_view TrimTrailingBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A ';' that follows a blank starts a comment; a value is written after a tab.
bool HasCommentStart(const std::string& value)
{
    for (size_t i = 0; i < value.size(); ++i)
        if (value[i] == ';' && (i == 0 || IsBlank(value[i - 1])))
            return true;
    return false;
}

// The written form must read back as the same value: blanks at either end, a
// leading quote or byte-order mark, or a comment start would otherwise be
// lost on the next read.
std::string WrittenValue(const std::string& value)
{
    const bool needsQuotes =
        !value.empty()
        && (IsBlank(value.front()) || IsBlank(value.back()) || value.front() == '"' || value.front() == '\''
            || value.starts_with(kByteOrderMark) || HasCommentStart(value));
    if (!needsQuotes)
        return value;
    // The parser ends a quoted value at the next copy of its opening quote, so only a quote
    // character that the value does not contain can wrap it.
    if (value.find('"') == std::string::npos)
        return '"' + value + '"';
    if (value.find('\'') == std::string::npos)
        return '\'' + value + '\'';
    return value;
}

} // namespace

void Ini::Load(const std::string& path)
{
    m_path = path;
}

void Ini::_Clear()
{
    m_entries.clear();
    m_index.clear();
}

void Ini::_Index(EntryIt it)
{
    if (it->kind == IniEntry::Kind::Comment)
        return;
    // Headers are indexed under an empty key, which is how _Find(section, {}) reaches them;
    // comment lines stay out of the index.
    m_index.emplace(IndexKey(it->section, it->kind == IniEntry::Kind::Key ? it->key : std::string()), it);
}

bool Ini::Read()
{
    _Clear();
    m_dirty = false;
    // opened records whether this call opened the file, so a file the caller already had open is
    // only rewound and is left open.
    const bool opened = !m_file.IsOpen();
    if (opened && !m_file.privOpen(file::File::kRead, m_path.c_str()))
        return false;
    m_file.Rewind();
    std::string line;
    std::string section;
    char c;
    // Lines are split on '\n' alone: _ParseLine drops a trailing '\r', and a last line with no
    // newline is still parsed below.
    while (m_file.GetChar(c)) {
        if (c == '\n') {
            _ParseLine(line, section);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        _ParseLine(line, section);
    if (opened)
        m_file.Close();
    return true;
}

void Ini::_ParseLine(std::string_view line, std::string& currentSection)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    size_t pos = SkipBlanks(line, 0);
    if (pos >= line.size())
        return;

    IniEntry entry;
    if (line[pos] == '[') {
        const size_t close = line.find(']', pos + 1);
        entry.kind = IniEntry::Kind::Section;
        if (close == std::string_view::npos) {
            // An unclosed header takes the rest of the line as its name, with trailing blanks cut,
            // so "[Main  " names the section "Main".
            entry.section = TrimTrailingBlanks(line.substr(pos + 1));
        } else {
            entry.section = line.substr(pos + 1, close - pos - 1);
            // After ']' any ';' starts the header's comment, whether or not a blank comes before
            // it; any other text there is dropped.
            if (const size_t semicolon = line.find(';', close + 1); semicolon != std::string_view::npos) {
                entry.comment = line.substr(semicolon + 1);
                entry.hasComment = true;
            }
        }
        currentSection = entry.section;
    } else if (line[pos] == ';') {
        entry.kind = IniEntry::Kind::Comment;
        entry.comment = line.substr(pos + 1);
        entry.hasComment = true;
    } else {
        const size_t keyStart = pos;
        while (pos < line.size() && !IsBlank(line[pos]) && line[pos] != '=')
            ++pos;
        // A key longer than the limit keeps its first bytes.
        entry.key = line.substr(keyStart, std::min(pos - keyStart, kMaxKeyBytes));
        pos = SkipBlanks(line, pos);
        // A line with no '=' after its key, such as "justtext", adds no entry and leaves the
        // current section unchanged.
        if (entry.key.empty() || pos >= line.size() || line[pos] != '=')
            return; // not an entry: nothing of it is kept
        pos = SkipBlanks(line, pos + 1);

        std::string_view value;
        size_t rest = line.size();
        if (pos < line.size() && (line[pos] == '"' || line[pos] == '\'')) {
            // A quoted value ends at the next copy of the same quote; text after that is kept only
            // when it is a ';' comment, after any blanks.
            const size_t close = line.find(line[pos], pos + 1);
            if (close == std::string_view::npos) {
                value = TrimTrailingBlanks(line.substr(pos + 1));
            } else {
                value = line.substr(pos + 1, close - pos - 1);
                rest = SkipBlanks(line, close + 1);
            }
        } else {
            size_t end = pos;
            // A ';' ends an unquoted value only when a blank comes before it, so "a=x;y" keeps the
            // value "x;y", while "a=x ;y" gives the value "x" and the comment "y".
            while (end < line.size() && !(line[end] == ';' && end > 0 && IsBlank(line[end - 1])))
                ++end;
            value = TrimTrailingBlanks(line.substr(pos, end - pos));
            rest = end;
        }
        entry.kind = IniEntry::Kind::Key;
        entry.section = currentSection;
        // The cap is applied after unquoting, so the quotes do not count toward kMaxValueBytes.
        entry.value = value.substr(0, kMaxValueBytes);
        if (rest < line.size() && line[rest] == ';') {
            entry.comment = line.substr(rest + 1);
            entry.hasComment = true;
        }
    }
    m_entries.push_back(std::move(entry));
    // Every parsed entry is appended, so the entries keep the file's order.
    _Index(std::prev(m_entries.end()));
}

Ini::EntryIt Ini::_Find(std::string_view section, std::string_view key)
{
    const auto found = m_index.find(IndexKey(section, key));
    return found == m_index.end() ? m_entries.end() : found->second;
}

bool Ini::GetValue(std::string_view section, std::string_view key, std::string& value) const
{
    const auto found = m_index.find(IndexKey(section, key));
    // Checking the key stops a section header, which is indexed under an empty key, from being
    // read as a value.
    if (found == m_index.end() || key.empty())
        return false;
    value = found->second->value;
    return true;
}

Ini::EntryIt Ini::_SectionHeader(std::string_view section)
{
    // An existing header is reused; otherwise a new header is appended at the end of the file.
    if (const EntryIt header = _Find(section, {}); header != m_entries.end())
        return header;
    IniEntry entry;
    entry.kind = IniEntry::Kind::Section;
    entry.section = section;
    const EntryIt header = m_entries.insert(m_entries.end(), std::move(entry));
    _Index(header);
    return header;
}

Ini::EntryIt Ini::_InsertKey(std::string_view section, IniEntry entry)
{
    entry.kind = IniEntry::Kind::Key;
    entry.section = section;

    // After the last record of the section; entries outside any section go
    // before the first section header.
    EntryIt position = m_entries.end();
    // If no key comes before the first header, the new key goes just before that header, after any
    // leading comments; if there is no header at all, it goes after the last key, or at the end.
    if (section.empty()) {
        const EntryIt firstHeader = std::find_if(m_entries.begin(), m_entries.end(), [](const IniEntry& e) {
            return e.kind == IniEntry::Kind::Section;
        });
        position = firstHeader;
        for (auto it = m_entries.begin(); it != firstHeader; ++it)
            if (it->kind == IniEntry::Kind::Key)
                position = std::next(it);
    } else {
        bool seen = false;
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            // Comments are skipped, so the key lands before any comment lines that trail the
            // section: for [Updater], x=1, ;note, [Other], the new key goes between x=1 and ;note.
            if (it->kind != IniEntry::Kind::Comment && SameName(it->section, section)) {
                position = std::next(it);
                seen = true;
            }
        }
        // A section not seen yet gets a header appended, and the key follows it at the end.
        if (!seen) {
            _SectionHeader(section);
            position = m_entries.end();
        }
    }
    const EntryIt inserted = m_entries.insert(position, std::move(entry));
    _Index(inserted);
    return inserted;
}

void Ini::SetValue(std::string_view section, std::string_view key, std::string_view value)
{
    m_dirty = true;
    // An empty key would match the section header itself; this check leaves the header alone and
    // adds a key entry instead.
    if (const EntryIt found = _Find(section, key); found != m_entries.end() && !key.empty()) {
        found->value = value;
        return;
    }
    IniEntry entry;
    entry.key = key;
    entry.value = value;
    _InsertKey(section, std::move(entry));
}

void Ini::AddEntry(std::string_view section, std::string_view key, std::string_view value,
                   std::string_view comment)
{
    m_dirty = true;
    // With neither key nor section, the comment becomes a comment line appended at the end,
    // outside the index.
    if (key.empty() && section.empty()) {
        IniEntry entry;
        entry.kind = IniEntry::Kind::Comment;
        entry.comment = comment;
        entry.hasComment = true;
        m_entries.push_back(std::move(entry));
        return;
    }
    if (key.empty()) {
        const EntryIt header = _SectionHeader(section);
        if (!comment.empty()) {
            header->comment = comment;
            header->hasComment = true;
        }
        return;
    }
    EntryIt entry = _Find(section, key);
    if (entry == m_entries.end()) {
        IniEntry record;
        record.key = key;
        entry = _InsertKey(section, std::move(record));
    }
    entry->value = value;
    entry->comment = comment;
    // Unlike a header's comment, a key's comment is replaced even by an empty one, which removes
    // it.
    entry->hasComment = !comment.empty();
}

std::string Ini::EntryText(const IniEntry& entry)
{
    switch (entry.kind) {
    case IniEntry::Kind::Section:
        // Each header is preceded by an empty line; its comment follows two tabs and a ';', which
        // Read takes back as the header's comment.
        return entry.hasComment ? "\r\n[" + entry.section + "]\t\t;" + entry.comment + "\r\n"
                                : "\r\n[" + entry.section + "]\r\n";
    case IniEntry::Kind::Key: {
        // A value that starts with ';' and holds both kinds of quote ("k=;'a' \"b\"" in a file edited
        // by hand) has no quoted form; right after the '=' its ';' starts no comment.
        const std::string value = WrittenValue(entry.value);
        // A tab here would put a blank before the value's leading ';', and Read would then take
        // the whole value as a comment and leave the key with an empty value.
        const std::string assignment = entry.key + (value.starts_with(';') ? "\t\t=" : "\t\t=\t") + value;
        return entry.hasComment ? assignment + "\t\t;" + entry.comment + "\r\n" : assignment + "\r\n";
    }
    case IniEntry::Kind::Comment:
        break;
    }
    return ";" + entry.comment + "\r\n";
}

bool Ini::Save()
{
    // If nothing has changed since the last Read or successful Save, the file is left untouched.
    if (!m_dirty)
        return true;
    const bool opened = !m_file.IsOpen();
    if (opened && !m_file.privOpen(file::File::kUpdate, m_path.c_str()))
        return false;
    std::string text;
    for (const IniEntry& entry : m_entries)
        text += EntryText(entry);
    // The whole text is written from the start and the file is then truncated. If any step fails,
    // Save returns false and the entries stay dirty, so a later Save writes them again.
    const bool ok = m_file.Seek(0, file::SeekOrigin::Begin) == 0 && m_file.Write(text.data(), text.size())
                    && m_file.Truncate() && m_file.Size() >= 0;
    if (ok)
        m_dirty = false;
    if (opened)
        m_file.Close();
    return ok;
}

} // namespace common::setting
