/*
 * Works out what file system a card has from the mount table, and for a bare FUSE block mount from
 * its boot sector. It then checks the names and sizes of the files a run would write against that
 * file system's rules before anything is copied. Path checks split a path into components and test
 * each one. Case collisions are found by mapping every path, the kept ones first, to an upper-case
 * key. A failed write's system error is mapped to a reason the user is shown, and each rule or
 * reason to a text key.
 */
#include "installer/targets/CardRules.h"

#include "libs/common/file/Path.h"
#include "platform/LastError.h"
#include "platform/MountTable.h"
#include "platform/Utf.h"

#include <algorithm>
#include <array>
#include <map>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace wizard {

namespace {

// Only ASCII letters are lowered, so the bytes of other scripts in UTF-8 text stay as they are.
std::string Lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return lower;
}

bool Contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// The boot sector's own name for its file system: "EXFAT   " at byte 3 for
// exFAT, "NTFS    " at 3 for NTFS, "FAT32   " at 82 for FAT32.
CardKind KindOfBootSector(std::string_view sector)
{
    // NTFS is checked first and counts as a plain folder that keeps case apart. A sector that is
    // too short or matches none of the names, including an empty one from an unreadable device,
    // falls through to exFAT.
    if (sector.size() >= 11 && sector.substr(3, 8) == "NTFS    ")
        return {CardFileSystem::Folder, false};
    if (sector.size() >= 90 && sector.substr(82, 5) == "FAT32")
        return {CardFileSystem::Fat, true};
    // Byte 54 holds the type name in a FAT12 or FAT16 boot sector.
    if (sector.size() >= 62 && sector.substr(54, 3) == "FAT")
        return {CardFileSystem::Fat, true};
    return {CardFileSystem::Exfat, true};
}

bool IsReservedName(std::string_view component)
{
    // Windows reserves the device names also with an extension ("con.txt").
    const std::string base = Lower(component.substr(0, component.find('.')));
    static constexpr std::array<std::string_view, 4> kNames = {"con", "prn", "aux", "nul"};
    if (std::find(kNames.begin(), kNames.end(), base) != kNames.end())
        return true;
    // Only a base of exactly four characters ending in a digit 1 to 9 matches, so "COM1.txt" is
    // reserved but "COM0", "COM10" and "comet" are not.
    return base.size() == 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0)
           && base[3] >= '1' && base[3] <= '9';
}

CardRule CheckComponent(std::string_view component)
{
    for (const char c : component) {
        // Tested per byte of UTF-8; the bytes of multi-byte characters are all 0x80 or above, so
        // only ASCII controls and DEL match here.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return CardRule::ForbiddenCharacter;
        if (std::string_view(":*?\"<>|").find(c) != std::string_view::npos)
            return CardRule::ForbiddenCharacter;
    }
    // For example "readme." and "map " are refused.
    if (!component.empty() && (component.back() == '.' || component.back() == ' ')) {
        // "." and ".." name folders, not files.
        if (component != "." && component != "..")
            return CardRule::TrailingDotOrSpace;
    }
    if (IsReservedName(component))
        return CardRule::ReservedName;
    // Counted in UTF-16 units, so a name of 128 characters outside the Basic Multilingual Plane
    // (256 units) is too long.
    if (platform::Utf8ToUtf16(component).size() > 255)
        return CardRule::NameTooLong;
    return CardRule::None;
}

// One spelling for all the names a case-blind card takes for the same file:
// each code point in its simple upper case, as the FAT family's up-case
// tables map them, with '\' as '/'.
std::u16string CaseKey(std::string_view path)
{
    const std::u16string text = platform::Utf8ToUtf16(path);
    std::u16string key;
    key.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        UChar32 c = 0;
        // U16_NEXT joins a surrogate pair into one code point so that u_toupper sees the whole
        // character; a result above 0xFFFF is split back into a pair below.
        U16_NEXT(text.data(), i, text.size(), c);
        c = u_toupper(c);
        // Done after upper-casing so that both separators give one key, e.g. "Maps\A.bin" and
        // "maps/a.bin" both become "MAPS/A.BIN".
        if (c == '\\')
            c = '/';
        if (c <= 0xFFFF) {
            key.push_back(static_cast<char16_t>(c));
        } else {
            key.push_back(static_cast<char16_t>(U16_LEAD(c)));
            key.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
    return key;
}

std::string SlashPath(std::string_view path)
{
    return common::file::WithSeparators(std::string(path), '/');
}

} // namespace

CardKind CardKindOf(const platform::MountEntry& mount, const std::function<std::string()>& bootSector,
                    bool configuredFolder)
{
    // Both are lowered so that the comparisons and searches below ignore letter case in the mount
    // table's text.
    const std::string type = Lower(mount.fsType);
    const std::string source = Lower(mount.source);
    if (type == "vfat" || type == "msdos" || type == "fat")
        return {CardFileSystem::Fat, true};
    if (type == "exfat")
        return {CardFileSystem::Exfat, true};
    // Within a FUSE mount exFAT is tried before FAT, since "exfat" also contains "fat".
    if (type.compare(0, 4, "fuse") == 0) {
        if (Contains(type, "exfat") || Contains(source, "exfat"))
            return {CardFileSystem::Exfat, true};
        if (Contains(type, "fat") || Contains(source, "fat"))
            return {CardFileSystem::Fat, true};
        // The boot sector is read only on this path; any other FUSE type falls through to a plain
        // folder.
        if (type == "fuseblk")
            return KindOfBootSector(bootSector());
    }
    return {CardFileSystem::Folder, configuredFolder};
}

const platform::MountEntry* MountHolding(const std::vector<platform::MountEntry>& table,
                                         std::string_view path)
{
    const platform::MountEntry* holding = nullptr;
    for (const platform::MountEntry& mount : table) {
        const std::string& point = mount.mountPoint;
        // The root mount holds every path; otherwise the mount point must be a prefix ending at a
        // '/' or at the path's end, so "/media/card" holds "/media/card/x" but not "/media/cardx".
        const bool inside = point == "/"
                            || (path.compare(0, point.size(), point) == 0
                                && (path.size() == point.size() || path[point.size()] == '/'));
        // A later mount over the same folder hides the earlier one.
        if (inside && (!holding || point.size() >= holding->mountPoint.size()))
            holding = &mount;
    }
    return holding;
}

CardRule CheckCardName(std::string_view path)
{
    size_t start = 0;
    // "<=" lets the last component, after the final separator, be checked too; empty components
    // from leading, doubled or trailing separators are skipped, so "a//b/" checks only "a" and
    // "b".
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !common::file::IsSeparator(path[end]))
            ++end;
        if (end > start) {
            if (const CardRule rule = CheckComponent(path.substr(start, end - start)); rule != CardRule::None)
                return rule;
        }
        start = end + 1;
    }
    return CardRule::None;
}

CardRuleBreach CheckCardFiles(const CardKind& kind, const std::vector<CardFile>& incoming,
                              const std::vector<std::string>& kept)
{
    // On a plain folder the name and size rules do not apply, but a configured folder that ignores
    // case still gets the collision check below.
    if (kind.fileSystem != CardFileSystem::Folder) {
        for (const CardFile& file : incoming) {
            if (const CardRule rule = CheckCardName(file.path); rule != CardRule::None)
                return {rule, file.path, {}};
            // A size of 0 (none given) never counts as too large.
            if (kind.fileSystem == CardFileSystem::Fat && file.size > kFatMaxFileSize)
                return {CardRule::TooLarge, file.path, {}};
        }
    }
    if (!kind.ignoresCase)
        return {};
    // Each spelling a case-blind card would merge, with the first path that used it.
    std::map<std::u16string, std::string> seen;
    // Kept paths go in first, so a collision names the kept file as the other one; among kept
    // paths that share a key, the first keeps its entry and no collision is reported between them.
    for (const std::string& path : kept)
        seen.emplace(CaseKey(path), SlashPath(path));
    for (const CardFile& file : incoming) {
        const std::string slashed = SlashPath(file.path);
        const auto [it, added] = seen.emplace(CaseKey(file.path), slashed);
        // Equal spellings after '\' becomes '/' are the same file and pass: with kept
        // "Maps/A.bin", incoming "maps\a.bin" collides, while "Maps\A.bin" does not.
        if (!added && it->second != slashed)
            return {CardRule::CaseCollision, file.path, it->second};
    }
    return {};
}

const char* CardRuleTextKey(CardRule rule)
{
    switch (rule) {
    case CardRule::None:
        break;
    case CardRule::TooLarge:
        return "CARD_RULE_TOO_LARGE";
    case CardRule::ForbiddenCharacter:
        return "CARD_RULE_CHARACTER";
    case CardRule::TrailingDotOrSpace:
        return "CARD_RULE_TRAILING";
    case CardRule::ReservedName:
        return "CARD_RULE_RESERVED";
    case CardRule::NameTooLong:
        return "CARD_RULE_NAME_LONG";
    case CardRule::CaseCollision:
        return "CARD_RULE_CASE";
    }
    // None yields an empty key.
    return "";
}

CardWriteFailure ClassifyCardWriteError(uint32_t error, std::string_view path, bool cardPresent)
{
    // A card no longer present wins over any error code.
    if (!cardPresent)
        return CardWriteFailure::Removed;
    switch (error) {
    case platform::kErrorDiskFull:
    case platform::kErrorHandleDiskFull:
        return CardWriteFailure::NoSpace;
    case platform::kErrorWriteProtect:
        return CardWriteFailure::ReadOnly;
    case platform::kErrorCrc:
        return CardWriteFailure::DifferentData;
    case platform::kErrorCantResolveFilename:
        return CardWriteFailure::Link;
    case platform::kErrorInvalidParameter:
    case platform::kErrorFilenameTooLong:
        return CardWriteFailure::NameNotAllowed;
    default:
        break;
    }
    // FUSE card drivers answer a name they cannot store with "not permitted".
    return CheckCardName(path) != CardRule::None ? CardWriteFailure::NameNotAllowed : CardWriteFailure::Other;
}

const char* CardWriteFailureTextKey(CardWriteFailure failure)
{
    switch (failure) {
    case CardWriteFailure::NoSpace:
        return "CARD_FAIL_NO_SPACE";
    case CardWriteFailure::NameNotAllowed:
        return "CARD_FAIL_NAME";
    case CardWriteFailure::Removed:
        return "CARD_FAIL_REMOVED";
    case CardWriteFailure::ReadOnly:
        return "CARD_FAIL_READ_ONLY";
    case CardWriteFailure::DifferentData:
        return "CARD_FAIL_VERIFY";
    case CardWriteFailure::Link:
        return "CARD_FAIL_LINK";
    case CardWriteFailure::Other:
        break;
    }
    // Other, and any value not listed above, gets the general text.
    return "CARD_FAIL_OTHER";
}

} // namespace wizard
