/*
 * Reads the builder's hand-written manifests: a group tree file of [group] sections, and one
 * manifest per package folder with top-level keys plus [map] and [files] sections. Each file is
 * split by IniDocument, and a KeyReader per section hands out its keys while the readers check the
 * values and fill the catalogue structures. Problems appends every complaint to the caller's list
 * with path and line in front, so one run reports all of a file's problems, and a reader returns
 * false when it added any. Files listed in [files] are also checked on disk, and their checksums
 * and sizes are taken.
 */
#include "quendel_server/ManifestReader.h"

#include "libs/common/file/FileSystem.h"
#include "libs/common/file/Path.h"
#include "quendel_server/IniDocument.h"
#include "quendel_server/Languages.h"
#include "quendel_server/Md5File.h"

#include <array>
#include <limits>
#include <map>

namespace quendelserver {

namespace {

// The type words the installer's catalogue reader understands.
constexpr std::array kPackageTypes = {"app",  "application", "skin", "map", "voice",
                                      "font", "app-data",    "l10n", "l18n"};

// Map-data provider codes the navigation engine knows, in its order.
constexpr std::array kMapProviders = {"??", "TA", "NQ", "EM", "OS", "CD", "NA", "SN", "MG", "AG",
                                      "CG", "NT", "WO", "CM", "TR", "NC", "SM", "NO", "EN"};

// Joins words for messages: {"app", "skin"} gives "app, skin".
std::string Joined(const auto& words)
{
    std::string text;
    for (const char* word : words)
        text += (text.empty() ? "" : ", ") + std::string(word);
    return text;
}

// Collects the problems of one file with its path and line in front.
class Problems
{
public:
    // The path is held by reference, so the string must outlive this object. m_start remembers the
    // list's size, so None ignores errors that were already there.
    Problems(const std::string& path, std::vector<std::string>& errors)
        : m_path(path), m_errors(errors), m_start(errors.size())
    {}

    void At(int line, const std::string& what)
    {
        // A line of 0 or less leaves out the line part for a problem of the whole file: "path:
        // 'type' is missing".
        m_errors.push_back(m_path + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + what);
    }
    bool None() const { return m_errors.size() == m_start; }

private:
    const std::string& m_path;
    std::vector<std::string>& m_errors;
    size_t m_start;
};

// Hands out the keys of one section, each at most once, and reports what
// nobody asked for.
class KeyReader
{
public:
    // Bare items are reported and skipped. A repeated key keeps its first entry and reports the
    // later one. The entries are pointers into `section`, which must outlive the reader.
    KeyReader(const IniSection& section, Problems& problems) : m_problems(problems)
    {
        for (const IniEntry& entry : section.entries) {
            if (!entry.hasValue) {
                problems.At(entry.line, "expected 'key = value', found '" + entry.key + "'");
                continue;
            }
            auto [it, added] = m_entries.try_emplace(entry.key, &entry);
            if (!added)
                problems.At(entry.line, "'" + entry.key + "' is given twice (first on line "
                                            + std::to_string(it->second->line) + ")");
        }
    }

    // Taking removes the key: a second Take of it returns null, and RejectRest sees only what was
    // never taken.
    const IniEntry* Take(const std::string& key)
    {
        auto it = m_entries.find(key);
        if (it == m_entries.end())
            return nullptr;
        const IniEntry* entry = it->second;
        m_entries.erase(it);
        return entry;
    }

    // A missing key and an empty value both give the empty string.
    std::string Text(const std::string& key)
    {
        const IniEntry* entry = Take(key);
        return entry ? entry->value : std::string();
    }

    // "key" is English; "key.<tag>" the language with that tag.
    LocalizedText Localized(const std::string& key)
    {
        LocalizedText text;
        // Matches "display-name" as "en" and "display-name.de" as "de", but not "display-names".
        // The map is sorted, so the bare key comes before "display-name.en", and the ".en" entry
        // is then the one reported as a repeat.
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            const std::string& name = it->first;
            std::string tag;
            if (name == key)
                tag = kDefaultLanguage.tag;
            else if (name.starts_with(key + "."))
                tag = name.substr(key.size() + 1);
            else {
                ++it;
                continue;
            }
            if (!LanguageByTag(tag)) {
                m_problems.At(it->second->line, "unknown language '" + tag + "' in '" + name
                                                    + "' (known: " + KnownTags() + ")");
            } else if (!text.texts.try_emplace(tag, it->second->value).second) {
                m_problems.At(it->second->line, "'" + name + "' repeats the English '" + key + "'");
            }
            // Erased even when reported, so RejectRest does not report the same key again.
            it = m_entries.erase(it);
        }
        return text;
    }

    // A missing key gives false. The words are case-sensitive, so "True" is reported and also
    // gives false.
    bool Boolean(const std::string& key)
    {
        const IniEntry* entry = Take(key);
        if (!entry)
            return false;
        if (entry->value == "true" || entry->value == "yes" || entry->value == "1")
            return true;
        if (entry->value != "false" && entry->value != "no" && entry->value != "0")
            m_problems.At(entry->line, "'" + key + "' is true or false, not '" + entry->value + "'");
        return false;
    }

    // Reports every key that nobody took.
    void RejectRest(const std::string& where)
    {
        // Reported in key order, not line order, since the entries are kept in a sorted map.
        for (const auto& [key, entry] : m_entries)
            m_problems.At(entry->line, "unknown key '" + key + "'" + where);
        m_entries.clear();
    }

private:
    static std::string KnownTags()
    {
        std::string tags;
        for (const Language& language : KnownLanguages())
            tags += (tags.empty() ? "" : ", ") + std::string(language.tag);
        return tags;
    }

    Problems& m_problems;
    std::map<std::string, const IniEntry*> m_entries;
};

// Only reports; the caller still stores the unknown type.
void CheckType(const std::string& type, int line, Problems& problems)
{
    for (const char* known : kPackageTypes)
        if (type == known)
            return;
    problems.At(line, "unknown type '" + type + "' (one of " + Joined(kPackageTypes) + ")");
}

// A relative path with '/' between its parts; no empty, "." or ".." parts.
bool NormalizeRelativePath(std::string& path)
{
    // Backslashes become '/' first, so "maps\de" passes as "maps/de". "a//b", "a/", "./a" and
    // "../a" all fail on an empty, "." or ".." part.
    for (char& c : path)
        if (c == '\\')
            c = '/';
    if (path.empty() || common::file::IsAbsolutePath(path))
        return false;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find('/', start);
        // With npos the length reaches to the end, taking the last part.
        const std::string part = path.substr(start, end == std::string::npos ? end : end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

// Takes a copy so removing the prefix leaves the caller's text alone; the stored format keeps it.
// "0x1F" passes, the prefix does not count toward the 8 digits, and "0x" alone is empty and fails.
bool IsHexadecimal(std::string text)
{
    if (text.starts_with("0x") || text.starts_with("0X"))
        text.erase(0, 2);
    if (text.empty() || text.size() > 8)
        return false;
    return text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

bool IsDecimal(const std::string& text)
{
    // Ten digits can still pass the first test, so the value is compared too: "4294967295" passes,
    // "4294967296" fails. Leading zeros are accepted.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return std::stoull(text) <= std::numeric_limits<uint32_t>::max();
}

// Every key is optional; a bad value is reported and leaves its package field unset.
void ReadMapSection(const IniSection& section, CataloguePackage& package, Problems& problems)
{
    KeyReader keys(section, problems);
    if (const IniEntry* format = keys.Take("format")) {
        if (IsHexadecimal(format->value))
            package.mapFormat = format->value;
        else
            problems.At(format->line,
                        "map format is a hexadecimal number of up to 8 digits, not '" + format->value + "'");
    }
    if (const IniEntry* provider = keys.Take("provider")) {
        bool known = false;
        for (const char* code : kMapProviders)
            known = known || provider->value == code;
        if (known)
            package.mapProvider = provider->value;
        else
            problems.At(provider->line, "unknown map provider '" + provider->value + "' (one of "
                                            + Joined(kMapProviders) + ")");
    }
    if (const IniEntry* release = keys.Take("release")) {
        if (IsDecimal(release->value))
            package.mapRelease = release->value;
        else
            problems.At(release->line, "map release is a decimal number, not '" + release->value + "'");
    }
    keys.RejectRest(" in [map]");
}

// Each line is one bare path. A line that fails any check is reported and skipped, so
// package.files and package.size cover only accepted files.
void ReadFilesSection(const IniSection& section, CataloguePackage& package, Problems& problems)
{
    std::map<std::string, int> seen;
    for (const IniEntry& entry : section.entries) {
        if (entry.hasValue) {
            problems.At(entry.line, "a line of [files] holds one path and no '='");
            continue;
        }
        std::string path = entry.key;
        if (!NormalizeRelativePath(path)) {
            problems.At(entry.line, "'" + entry.key + "' is not a relative path inside the package folder");
            continue;
        }
        // Duplicates are found after normalizing, so "a\b" and "a/b" count as the same file.
        if (auto [it, added] = seen.try_emplace(path, entry.line); !added) {
            problems.At(entry.line, "file '" + path + "' is listed twice (first on line "
                                        + std::to_string(it->second) + ")");
            continue;
        }
        CatalogueFile file;
        file.path = path;
        file.sourcePath = package.folder + "/" + path;
        file.line = entry.line;
        // A directory at the path is reported as not found.
        if (!common::file::FileExists(file.sourcePath) || common::file::DirectoryExists(file.sourcePath)) {
            problems.At(entry.line, "file '" + path + "' not found in " + package.folder);
            continue;
        }
        if (!Md5OfFile(file.sourcePath, file.md5, file.size)) {
            problems.At(entry.line, "file '" + path + "' cannot be read");
            continue;
        }
        package.size += file.size;
        package.files.push_back(std::move(file));
    }
    // Counts lines, not accepted files, so a section whose every line failed gets only the
    // per-line reports.
    if (section.entries.empty())
        problems.At(section.line, "[files] lists no file");
}

// Every comma gives an item, empty ones included: "a, ,b" gives "a", "" and "b", "a," ends with
// "", and "" gives one empty item. The `<=` makes the item after the last comma count.
std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        std::string item = text.substr(start, end - start);
        item.erase(0, item.find_first_not_of(" \t"));
        // After an all-blank item the first erase has emptied it, npos + 1 wraps to 0, and this
        // erase does nothing.
        item.erase(item.find_last_not_of(" \t") + 1);
        items.push_back(item);
        start = end + 1;
    }
    return items;
}

} // namespace

bool IsValidName(const std::string& name)
{
    // "." and ".." are refused even though their characters are allowed, while "..." passes.
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-")
           == std::string::npos;
}

// Groups are appended even when reported, so `groups` is filled even when the result is false. A
// file that cannot be loaded adds its one message and returns at once.
bool ReadGroupTree(const std::string& path, std::vector<CatalogueGroup>& groups,
                   std::vector<std::string>& errors)
{
    IniDocument document;
    std::string error;
    if (!document.Load(path, error)) {
        errors.push_back(error);
        return false;
    }
    Problems problems(path, errors);
    std::map<std::string, int> seen;
    for (const IniSection& section : document.Sections()) {
        if (section.name.empty()) {
            for (const IniEntry& entry : section.entries)
                problems.At(entry.line, "'" + entry.key + "' stands before the first [group] section");
            continue;
        }
        KeyReader keys(section, problems);
        CatalogueGroup group;
        group.name = section.name;
        group.line = section.line;
        if (!IsValidName(group.name))
            problems.At(section.line,
                        "group name '" + group.name + "' may hold only letters, digits, '.', '_' and '-'");
        // A repeated group is reported and still appended.
        if (auto [it, added] = seen.try_emplace(group.name, section.line); !added)
            problems.At(section.line, "group '" + group.name + "' is defined twice (first on line "
                                          + std::to_string(it->second) + ")");
        group.parent = keys.Text("parent");
        if (const IniEntry* type = keys.Take("type")) {
            CheckType(type->value, type->line, problems);
            group.type = type->value;
        }
        if (const IniEntry* required = keys.Take("required")) {
            // "one" gives true and "none" gives false. Any other word is reported and also gives
            // false.
            group.requiredOne = required->value == "one";
            if (!group.requiredOne && required->value != "none")
                problems.At(required->line, "group 'required' is one or none, not '" + required->value + "'");
        }
        group.displayName = keys.Localized("display-name");
        group.description = keys.Localized("description");
        keys.RejectRest(" in group '" + group.name + "'");
        groups.push_back(std::move(group));
    }
    return problems.None();
}

// `package` is reset first, so no field survives from an earlier call.
bool ReadPackageManifest(const std::string& folder, CataloguePackage& package,
                         std::vector<std::string>& errors)
{
    package = CataloguePackage{};
    package.folder = folder;
    package.manifestPath = folder + "/" + kPackageManifestName;
    IniDocument document;
    std::string error;
    if (!document.Load(package.manifestPath, error)) {
        errors.push_back(error);
        return false;
    }
    Problems problems(package.manifestPath, errors);
    // The top-level keys are the lines before any header, which IniDocument always puts in the
    // first section.
    KeyReader keys(document.Sections().front(), problems);
    // A missing key is reported without a line and gives "". An invalid name is reported but still
    // returned and stored.
    const auto required = [&](const char* key) {
        const IniEntry* entry = keys.Take(key);
        if (!entry)
            problems.At(0, std::string("'") + key + "' is missing");
        else if (!IsValidName(entry->value))
            problems.At(entry->line,
                        std::string("'") + key + "' may hold only letters, digits, '.', '_' and '-'");
        return entry ? entry->value : std::string();
    };
    package.name = required("name");
    package.version = required("version");
    if (const IniEntry* type = keys.Take("type")) {
        CheckType(type->value, type->line, problems);
        package.type = type->value;
    } else {
        problems.At(0, "'type' is missing");
    }
    package.required = keys.Boolean("required");
    package.recommended = keys.Boolean("recommended");
    if (const IniEntry* groups = keys.Take("groups")) {
        package.groupsLine = groups->line;
        // "maps, voices" gives two names, while "maps,,voices" reports the empty one and keeps the
        // other two.
        for (const std::string& group : SplitList(groups->value)) {
            if (group.empty())
                problems.At(groups->line, "'groups' holds an empty group name");
            else
                package.groups.push_back(group);
        }
    }
    package.displayName = keys.Localized("display-name");
    package.description = keys.Localized("description");
    package.country = keys.Text("country");
    package.brand = keys.Text("brand");
    package.trial = keys.Text("trial");
    if (const IniEntry* targetDir = keys.Take("target-dir")) {
        package.targetDir = targetDir->value;
        // An empty value is accepted as it is. Any other value is normalized in place, so its
        // backslashes become '/'.
        if (!package.targetDir.empty() && !NormalizeRelativePath(package.targetDir))
            problems.At(targetDir->line, "'target-dir' is a relative path such as maps or voices/en");
    }
    // Runs before the sections are read, so every top-level key must have been taken above it.
    keys.RejectRest("");

    std::map<std::string, int> seen;
    for (const IniSection& section : document.Sections()) {
        if (section.name.empty())
            continue;
        // The second of two sections with one name is reported and not read; the unnamed section
        // was handled by the keys above.
        if (auto [it, added] = seen.try_emplace(section.name, section.line); !added) {
            problems.At(section.line, "[" + section.name + "] is given twice (first on line "
                                          + std::to_string(it->second) + ")");
        } else if (section.name == "map") {
            ReadMapSection(section, package, problems);
        } else if (section.name == "files") {
            ReadFilesSection(section, package, problems);
        } else {
            problems.At(section.line, "unknown section [" + section.name + "] (known: [map], [files])");
        }
    }
    // A missing [files] section is not reported by ReadFilesSection, so it is checked here.
    if (!seen.contains("files"))
        problems.At(0, "no [files] section");
    // The limit applies to the summed size of the accepted files.
    if (package.size > std::numeric_limits<uint32_t>::max())
        problems.At(0, "the files add up to more than 4 GiB, which a catalogue cannot describe");
    return problems.None();
}

} // namespace quendelserver
