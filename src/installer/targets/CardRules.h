#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
struct MountEntry;
}

namespace wizard {

// What a card's file system allows, known before anything is downloaded, so
// that a package the card cannot hold is refused before the download rather
// than failing half copied. Pure rules; any thread.

enum class CardFileSystem
{
    Folder, // a folder of the PC's own file system
    Fat,    // FAT12/16/32: files below 4 GiB
    Exfat,
};

struct CardKind
{
    CardFileSystem fileSystem = CardFileSystem::Folder;
    // Whether two names that differ only in letter case name one file.
    bool ignoresCase = false;
};

enum class CardRule
{
    None,
    TooLarge,           // over 4 GiB - 1 byte on FAT
    ForbiddenCharacter, // \ / : * ? " < > | or a control character
    TrailingDotOrSpace,
    ReservedName, // CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without extension
    NameTooLong,  // a path component over 255 UTF-16 units
    CaseCollision,
};

// The largest file a FAT file system holds.
inline constexpr uint64_t kFatMaxFileSize = 0xFFFFFFFFull;

// The kind of card a mounted file system makes, by its type in the mount
// table: "vfat" and "msdos" are FAT, "exfat" is exFAT, and FUSE mounts are
// known by the name in their type or source ("fuse.exfat", "fuse.fusefat").
// exfat-fuse mounts as a bare "fuseblk", which names no file system: its
// device's boot sector (`bootSector` reads its first bytes, only for such a
// mount; empty when it cannot be read) tells FAT32, exFAT and NTFS apart, and an unreadable one
// counts as exFAT (names as on FAT, no size limit), the kind that such a
// card most likely has. Anything else is a plain folder, which holds what
// the PC's file system holds; `configuredFolder` (a folder named as a card
// in the settings) still keeps to the case rule, so that what it takes
// would fit a real card.
CardKind CardKindOf(const platform::MountEntry& mount, const std::function<std::string()>& bootSector,
                    bool configuredFolder);
// The mount that holds `path` (the longest mount point that is a folder of
// it); null when the table has none.
const platform::MountEntry* MountHolding(const std::vector<platform::MountEntry>& table,
                                         std::string_view path);

// One file a run would put on the card: its path below the install folder
// ('/' or '\' between folders) and its size (0 when the catalogue gives none).
struct CardFile
{
    std::string path;
    uint64_t size = 0;
};

// The first rule a file breaks, with the file and, for a collision, the file
// it collides with.
struct CardRuleBreach
{
    CardRule rule = CardRule::None;
    std::string file;
    std::string other;
    explicit operator bool() const { return rule != CardRule::None; }
};

// The rule one path breaks on a FAT-family card, looking at each of its
// components; None when the name is allowed.
CardRule CheckCardName(std::string_view path);

// Checks `incoming` (the files of one run) on a card of `kind`: their names
// and sizes, and whether two of them, or one of them and one of `kept` (the
// files that other packages keep on the card), name one file on a card that
// ignores case. The same path twice is one file, not a collision.
CardRuleBreach CheckCardFiles(const CardKind& kind, const std::vector<CardFile>& incoming,
                              const std::vector<std::string>& kept);

// The key of the translated text that states `rule` (with "{file}" for the file, "{other}" for the one it
// collides with).
const char* CardRuleTextKey(CardRule rule);

// Why writing a file onto a card failed, in the words the user is told.
enum class CardWriteFailure
{
    NoSpace,
    NameNotAllowed,
    Removed,
    ReadOnly,
    DifferentData, // read back after the write, it was not what was written
    Link,          // a folder or the file on the way is a symbolic link, which is never written through
    Other,
};

// The failure that the Windows error `error` of a write of `path` (below the
// install folder) stands for; `cardPresent` whether the card was still there
// afterwards. A name the card's rules refuse is the cause whatever the error.
CardWriteFailure ClassifyCardWriteError(uint32_t error, std::string_view path, bool cardPresent);
// Its translated text's key (with "{file}" for the file).
const char* CardWriteFailureTextKey(CardWriteFailure failure);

} // namespace wizard
