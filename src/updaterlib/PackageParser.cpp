/*
 * Turns a server's XML update catalogue into package, group and refusal records, fed element by
 * element through XmlParserBase's callbacks. A start tag opens a record in m_package, m_file or
 * m_group from its attributes; character data collects into the element's text, capped in size; an
 * end tag stores that text in the innermost open record that takes it and closes records. A
 * finished package is kept only when every file's path stays inside its folders and spares the
 * database's files. When the root closes, groups nested too deeply are dropped with their
 * packages, and a caller's stop callback is polled at each start tag.
 */
#include "updaterlib/PackageParser.h"

#include "libs/common/debug/Log.h"
#include "updaterlib/MapProviders.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

QND_DEFINE_LOG_CHANNEL(PackageParser)

namespace updaterlib {

using common::debug::LogError;

namespace {

// The C locale's isspace set, written out so the result does not depend on the current locale.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Letters count as digits 10 to 35 in either case; 99 lies above every base ParseUnsigned is
// given, so any other character ends a number, e.g. 'g' in base 16.
int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The files of the package database beside the packages' files, in the data
// root and in the install folder; letter case does not tell files apart on a card.
constexpr const char* kDatabaseFiles[] = {
    "packages",     "packages-journal", "packages-wal",  "packages-shm",
    "packages.new", "packages.old",     "packages.lock", "package.dat",
};

// Whether `folder` joined with `path` names one of the database's files
// (after "." components and doubled separators).
bool NamesDatabaseFile(const std::string& folder, const std::string& path)
{
    std::vector<std::string> parts;
    const std::string joined = folder + "/" + path;
    size_t start = 0;
    // Empty and "." parts are dropped, so "" with "./Packages" gives the one part "Packages",
    // while "maps" with "packages" gives two parts and is not the database.
    while (start <= joined.size()) {
        size_t end = start;
        while (end < joined.size() && !IsSeparator(joined[end]))
            ++end;
        std::string part = joined.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        start = end + 1;
    }
    // Only a file straight in the folder the names are relative to can be one of the database's
    // files; paths with ".." are refused before this is called.
    if (parts.size() != 1)
        return false;
    std::string name = parts[0];
    // ASCII-only lowering, so "PACKAGES-WAL" matches the list.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return std::find(std::begin(kDatabaseFiles), std::end(kDatabaseFiles), name) != std::end(kDatabaseFiles);
}

} // namespace

PackageParser::PackageParser() = default;
PackageParser::~PackageParser() = default;

PackageParser::Element PackageParser::_Kind(const char* name)
{
    // Built once on first call; its keys view string literals, which live as long as the program.
    // Ignored marks known elements that carry nothing read here, Other anything unknown.
    static const std::unordered_map<std::string_view, Element> kinds = {
        {"updates", Element::Updates},
        {"packages", Element::Packages},
        {"groups", Element::Groups},
        {"package", Element::Package},
        {"size", Element::Size},
        {"baseurl", Element::BaseUrl},
        {"display-name", Element::DisplayName},
        {"description", Element::Description},
        {"in-group", Element::InGroup},
        {"country", Element::Country},
        {"trial", Element::Trial},
        {"brand", Element::Brand},
        {"map", Element::Map},
        {"file", Element::File},
        {"path", Element::Path},
        {"checksum", Element::Checksum},
        {"url", Element::Url},
        {"group", Element::Group},
        {"error", Element::Error},
        {"type", Element::Ignored},
        {"screensize", Element::Ignored},
        {"voice", Element::Ignored},
        {"platform", Element::Ignored},
        {"expires", Element::Ignored},
        {"icon", Element::Ignored},
    };
    const auto it = kinds.find(name);
    return it == kinds.end() ? Element::Other : it->second;
}

int32_t PackageParser::ParseType(const char* text)
{
    static const std::pair<const char*, int32_t> kTypes[] = {
        {"app", PackageTypeApplication},   {"application", PackageTypeApplication},
        {"skin", PackageTypeSkin},         {"map", PackageTypeMap},
        {"voice", PackageTypeVoice},       {"font", PackageTypeFont},
        {"app-data", PackageTypeAppData},  {"l10n", PackageTypeLocalization},
        {"l18n", PackageTypeLocalization},
    };
    // Matching is exact and case-sensitive: "App" or a missing attribute gives PackageTypeUnknown.
    if (!text)
        return PackageTypeUnknown;
    for (const auto& [name, type] : kTypes) {
        if (std::strcmp(text, name) == 0)
            return type;
    }
    return PackageTypeUnknown;
}

uint32_t PackageParser::ParseUnsigned(const char* text, int base)
{
    if (!text)
        return 0;
    while (IsBlank(*text))
        ++text;
    // The 0x prefix is skipped only when a hex digit follows, so "0x" alone reads as 0: the '0' is
    // parsed and 'x' stops the loop.
    if (base == 16 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && DigitValue(text[2]) < 16)
        text += 2;
    uint64_t value = 0;
    // No sign is taken, so "-5" stops at once and gives 0. value is at most UINT32_MAX before each
    // step, so value * base + digit fits in 64 bits for bases up to 36; "4294967296" ends at
    // 4294967295, " 1A" in base 16 at 26.
    for (int digit; (digit = DigitValue(*text)) < base; ++text) {
        // A number beyond 32 bits stays at the largest one.
        value = std::min<uint64_t>(value * base + digit, UINT32_MAX);
    }
    return static_cast<uint32_t>(value);
}

bool PackageParser::IsSafeRelativePath(std::string_view path)
{
    // A leading separator or a drive letter with a colon makes the path absolute and refuses it;
    // an empty path passes.
    if (!path.empty() && IsSeparator(path[0]))
        return false;
    if (path.size() >= 2 && path[1] == ':' && IsAsciiLetter(path[0]))
        return false;
    size_t start = 0;
    // Only a whole ".." component refuses: "a/../b" and "..\x" fail, "a..b" passes.
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        if (path.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

bool PackageParser::IsSafeFileRecord(const PackageFile& file)
{
    // The folder needs no file name of its own; only the file path must end in one.
    return NamesAFile(file.path) && IsSafeRelativePath(file.path) && IsSafeRelativePath(file.targetDir);
}

bool PackageParser::NamesAFile(std::string_view path)
{
    // last ends just past the final separator, so "maps/" and "maps/." name no file while
    // "maps/x.dat" does; a final ".." passes here and is left to IsSafeRelativePath.
    size_t last = 0;
    for (size_t i = 0; i < path.size(); ++i)
        if (IsSeparator(path[i]))
            last = i + 1;
    const std::string_view name = path.substr(last);
    return !name.empty() && name != ".";
}

void PackageParser::ReserveFor(uint64_t bytes)
{
    // A package element of a real catalogue (name, version, type, one file
    // with its path, checksum and address) takes more than this.
    constexpr uint64_t kBytesPerPackage = 256;
    // Only capacity is set: at 256 bytes per package a 2,560,000-byte catalogue reserves 10,000
    // entries, a low estimate so the vector is not oversized.
    m_packages.reserve(static_cast<size_t>(bytes / kBytesPerPackage));
}

void PackageParser::OnStartElement(const char* name, const char** attributes)
{
    // Polled at every start tag; m_stopped records that the stop was asked for rather than caused
    // by the document.
    if (m_stopRequested && m_stopRequested()) {
        m_stopped = true;
        StopParsing();
        return;
    }
    // A well-formed document of another kind (a proxy's or a captive portal's
    // page) is no catalogue, and must not pass for an empty one.
    if (ElementPath().empty() && _Kind(name) != Element::Updates) {
        QND_LOG(PackageParser, LogError, "Refused catalogue: its root element is '%s', not 'updates'.", name);
        StopParsing();
        return;
    }
    switch (_Kind(name)) {
    case Element::Updates:
        m_version = GetAttributeText("version", attributes);
        break;
    case Element::Package:
        // A new package replaces any one left open without its end tag; status and operation start
        // as available and none, whatever the catalogue says.
        m_package.emplace(GetAttributeText("name", attributes), GetAttributeText("version", attributes),
                          ParseType(GetAttribute(attributes, "type")),
                          ParseBool(GetAttribute(attributes, "required")));
        m_package->status = PackageStatus::Available;
        m_package->operation = PackageOrder::None;
        m_package->recommended = ParseBool(GetAttribute(attributes, "recommended"));
        break;
    case Element::File:
        m_file.emplace();
        break;
    case Element::Path:
        if (const char* dstdir = GetAttribute(attributes, "dstdir"); m_file && dstdir)
            m_file->targetDir = dstdir;
        break;
    case Element::Map:
        if (m_package) {
            // The format is read as hexadecimal and the release as decimal, both saturating at 32
            // bits; a missing attribute leaves the record's value as it was.
            if (const char* format = GetAttribute(attributes, "format"))
                m_package->mapFormat = ParseUnsigned(format, 16);
            if (const char* provider = GetAttribute(attributes, "provider"))
                m_package->mapProvider = MapProviderIndex(provider);
            if (const char* release = GetAttribute(attributes, "release"))
                m_package->mapRelease = ParseUnsigned(release, 10);
        }
        break;
    case Element::Group:
        m_group.emplace(GetAttributeText("name", attributes));
        m_group->type = ParseType(GetAttribute(attributes, "type"));
        // Only the exact value "one" sets required; anything else, or no attribute, gives 0.
        m_group->required = GetAttributeText("required", attributes) == "one" ? 1 : 0;
        break;
    case Element::Error:
        if (const char* code = GetAttribute(attributes, "code")) {
            // strtol reads text without digits as 0 and stops itself at LONG_MIN and LONG_MAX; the
            // clamp then fits the value into int where long is wider.
            const long value = std::strtol(code, nullptr, 10);
            m_errorCode = static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
        }
        m_errorTitle = GetAttributeText("title", attributes);
        // The language read here lives only until the next end tag, which clears it.
        m_language = GetAttributeText("xml:lang", attributes);
        break;
    case Element::DisplayName:
        m_language = GetAttributeText("xml:lang", attributes);
        break;
    default:
        break;
    }
    XmlParserBase::OnStartElement(name, attributes);
}

void PackageParser::OnEndElement(const char* name)
{
    const std::string& text = Text();
    switch (_Kind(name)) {
    case Element::Package:
        _FinishPackage();
        break;
    // A size after a file's end tag belongs to the package, since m_file is reset there; the
    // package's size saturates at 32 bits, the file's is read with strtoull.
    case Element::Size:
        // Inside a file, the file's own size, which may exceed what a package's counts.
        if (m_file)
            m_file->size = std::strtoull(text.c_str(), nullptr, 10);
        else if (m_package)
            m_package->size = ParseUnsigned(text.c_str(), 10);
        break;
    case Element::BaseUrl:
        if (m_package)
            m_package->baseUrl = text;
        break;
    case Element::Country:
        if (m_package)
            m_package->countryCode = text;
        break;
    case Element::Trial:
        if (m_package)
            m_package->trial = text;
        break;
    case Element::Brand:
        if (m_package)
            m_package->brand = text;
        break;
    case Element::File:
        if (m_package && m_file)
            m_package->files.push_back(std::move(*m_file));
        // A file outside a package ends here too, so that nothing after it takes it for its own.
        m_file.reset();
        break;
    case Element::Path:
        if (m_file)
            m_file->path = text;
        break;
    case Element::Checksum:
        if (m_file)
            m_file->md5 = Md5FromText(text);
        break;
    case Element::Url:
        if (m_file)
            m_file->url = text;
        break;
    case Element::DisplayName:
        // When both a package and a group are open, the package takes the text.
        if (m_package)
            m_package->translation = text;
        else if (m_group)
            m_group->translation = text;
        break;
    case Element::Description:
        if (m_package)
            m_package->description = text;
        else if (m_group)
            m_group->description = text;
        break;
    case Element::InGroup:
        // In a package each in-group adds a membership; in a group it sets the single parent, so a
        // second one replaces the first.
        if (m_package)
            m_package->groups.push_back(text);
        else if (m_group)
            m_group->parentName = text;
        break;
    case Element::Group:
        if (m_group) {
            m_groups.push_back(std::move(*m_group));
            m_group.reset();
        }
        break;
    case Element::Error:
        m_errorMessage = text;
        break;
    default:
        break;
    }
    // Cleared after every end tag, a child's too, so the language read at a start tag is gone once
    // anything inside it ends.
    m_language.clear();
    // The root ends the document.
    if (ElementPath().size() == 1)
        _RefuseDeepGroups();
    XmlParserBase::OnEndElement(name);
}

void PackageParser::OnCharacterData(const char* text, int length)
{
    // A catalogue is read whole into memory, element by element: an element
    // without end would take all of it.
    if (Text().size() + static_cast<size_t>(length) > kMaxElementText) {
        QND_LOG(PackageParser, LogError, "Refused catalogue: element '%s' holds more than %u bytes of text.",
                ElementPath().empty() ? std::string() : ElementPath().back(),
                static_cast<unsigned>(kMaxElementText));
        XML_StopParser(Parser(), XML_FALSE);
        return;
    }
    XmlParserBase::OnCharacterData(text, length);
}

void PackageParser::_RefuseDeepGroups()
{
    // The merge records every group's descendants, so a long chain of
    // parents costs the square of its length; cycles end a chain.
    std::unordered_map<std::string, std::string> parents;
    // A name given by two groups keeps the parent of the later one.
    for (const PackageGroup& group : m_groups)
        parents[group.name] = group.parentName;
    std::unordered_set<std::string> refused;
    for (const PackageGroup& group : m_groups) {
        std::unordered_set<std::string> chain{group.name};
        // The walk starts at the group's own entry; chain.insert fails on a name seen before,
        // which ends a cycle without refusal, and a parent with no group of its own still counts
        // once before the walk stops.
        for (auto parent = parents.find(group.name);
             parent != parents.end() && !parent->second.empty() && chain.insert(parent->second).second;
             parent = parents.find(parent->second)) {
            // chain holds the group plus its ancestors so far, so a group is refused once it has
            // kMaxGroupDepth ancestors; a group below a refused one has more and is refused too.
            if (static_cast<int>(chain.size()) > kMaxGroupDepth) {
                refused.insert(group.name);
                break;
            }
        }
    }
    if (refused.empty())
        return;
    QND_LOG(PackageParser, LogError, "Refused %d groups nested deeper than %d levels.",
            static_cast<int>(refused.size()), kMaxGroupDepth);
    std::erase_if(m_groups, [&refused](const PackageGroup& group) { return refused.count(group.name) != 0; });
    // A package in any refused group goes and is recorded once, with the first refused group it
    // names.
    std::erase_if(m_packages, [this, &refused](const Package& package) {
        for (const std::string& name : package.groups) {
            if (refused.count(name)) {
                QND_LOG(PackageParser, LogError,
                        "Refused package '%s' version '%s': group '%s' is nested too deeply.", package.name,
                        package.version, name);
                m_refused.push_back({package.name, package.version, kRefusedTooDeep, name});
                return true;
            }
        }
        return false;
    });
}

void PackageParser::_FinishPackage()
{
    if (!m_package)
        return;
    // The catalogue comes from a server: a file that would be written outside
    // the data root, or outside the install folder on the target, refuses its package.
    for (const PackageFile& file : m_package->files) {
        // Taken before the checks, for the refusal record of whichever check fails.
        const std::string shown = TargetRelativePath(file);
        // The first failing file refuses the whole package; m_package is reset so nothing of it is
        // kept.
        if (!IsSafeRelativePath(file.path) || !IsSafeRelativePath(file.targetDir)) {
            QND_LOG(PackageParser, LogError,
                    "Refused package '%s' version '%s': file '%s' in folder '%s' leaves its folder.",
                    m_package->name, m_package->version, file.path, file.targetDir);
            m_refused.push_back({m_package->name, m_package->version, kRefusedLeavesFolder, shown});
            m_package.reset();
            return;
        }
        // Such a file would be written as its folder, which no install can do.
        if (!NamesAFile(file.path)) {
            QND_LOG(PackageParser, LogError,
                    "Refused package '%s' version '%s': file '%s' in folder '%s' names no file.",
                    m_package->name, m_package->version, file.path, file.targetDir);
            m_refused.push_back({m_package->name, m_package->version, kRefusedNoFileName, shown});
            m_package.reset();
            return;
        }
        // Reached only with paths free of "..", so the single-part test in NamesDatabaseFile
        // cannot be led around.
        if (NamesDatabaseFile(file.targetDir, file.path)) {
            QND_LOG(PackageParser, LogError,
                    "Refused package '%s' version '%s': file '%s' in folder '%s' would replace the package "
                    "database.",
                    m_package->name, m_package->version, file.path, file.targetDir);
            m_refused.push_back({m_package->name, m_package->version, kRefusedReplacesDatabase, shown});
            m_package.reset();
            return;
        }
    }
    // The lists grew by doubling; a catalogue holds tens of thousands of them.
    m_package->files.shrink_to_fit();
    m_package->groups.shrink_to_fit();
    // Reset after the move so the next package's start finds no open record.
    m_packages.push_back(std::move(*m_package));
    m_package.reset();
}

} // namespace updaterlib
