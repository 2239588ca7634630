/*
 * Checks the card rules. CardKindOf tells the file system and case handling from a mount entry, a
 * boot sector reader and the configured flag. MountHolding finds the mount for a path,
 * CheckCardName refuses names, CheckCardFiles reports the first breach of a run against kept
 * files, and ClassifyCardWriteError names the cause of a failed write. Each test walks a table of
 * cases and tags any failure with that case's inputs.
 */
#include "installer/targets/CardRules.h"

#include "platform/LastError.h"
#include "platform/MountTable.h"

#include <gtest/gtest.h>

namespace {

using namespace wizard;

// The two folder kinds differ only in the second flag. The case-collision cases below show that
// this flag decides whether names differing only in case collide.
constexpr CardKind kFat{CardFileSystem::Fat, true};
constexpr CardKind kExfat{CardFileSystem::Exfat, true};
constexpr CardKind kFolder{CardFileSystem::Folder, false};
constexpr CardKind kConfiguredFolder{CardFileSystem::Folder, true};

// The mount point defaults to /media/CARD and the root is always '/', so cases differ only in type
// and source unless a point is given.
platform::MountEntry Mount(const char* type, const char* source, const char* point = "/media/CARD")
{
    platform::MountEntry entry;
    entry.fsType = type;
    entry.source = source;
    entry.mountPoint = point;
    entry.root = "/";
    return entry;
}

// Builds a zeroed 512-byte boot sector with name written at offset at. Offset 3 is the OEM name
// field of the FAT boot sector layout, and offset 82 is its FAT32 file system type field.
std::string Sector(size_t at, std::string_view name)
{
    std::string sector(512, '\0');
    sector.replace(at, name.size(), name);
    return sector;
}

TEST(CardRulesTest, KindFollowsTheMountTablesFileSystemType)
{
    struct Case
    {
        platform::MountEntry mount;
        std::string bootSector;
        bool configured;
        CardFileSystem fileSystem;
        bool ignoresCase;
    };
    // Only fuseblk mounts read the boot sector, and an empty sector still counts as exFAT, while
    // an NTFS sector gives a plain folder. The configured flag never changes the file system. It
    // makes configured ext4 and tmpfs folders ignore case, while unconfigured ext4 and sshfs
    // folders keep case.
    const Case cases[] = {
        {Mount("vfat", "/dev/sdb1"), "", false, CardFileSystem::Fat, true},
        {Mount("msdos", "/dev/sdb1"), "", false, CardFileSystem::Fat, true},
        {Mount("exfat", "/dev/mmcblk0p1"), "", false, CardFileSystem::Exfat, true},
        {Mount("fuse.exfat", "/dev/sdc1"), "", false, CardFileSystem::Exfat, true},
        {Mount("fuse.fusefat", "fusefat"), "", false, CardFileSystem::Fat, true},
        {Mount("fuse", "fusefat"), "", false, CardFileSystem::Fat, true},
        // exfat-fuse names only "fuseblk"; the device's boot sector tells.
        {Mount("fuseblk", "/dev/loop0"), Sector(3, "EXFAT   "), false, CardFileSystem::Exfat, true},
        {Mount("fuseblk", "/dev/loop0"), Sector(82, "FAT32   "), false, CardFileSystem::Fat, true},
        {Mount("fuseblk", "/dev/sdb1"), Sector(3, "NTFS    "), false, CardFileSystem::Folder, false},
        {Mount("fuseblk", "/dev/sdb1"), "", false, CardFileSystem::Exfat, true},
        {Mount("ext4", "/dev/sda2"), "", false, CardFileSystem::Folder, false},
        {Mount("ext4", "/dev/sda2"), "", true, CardFileSystem::Folder, true},
        {Mount("tmpfs", "tmpfs"), "", true, CardFileSystem::Folder, true},
        {Mount("fuse.sshfs", "host:/x"), "", false, CardFileSystem::Folder, false},
    };
    for (const Case& c : cases) {
        // The reader hands back a copy of the case's sector each time it is called.
        const CardKind kind = CardKindOf(
            c.mount, [&c] { return std::string(c.bootSector); }, c.configured);
        EXPECT_EQ(kind.fileSystem, c.fileSystem) << c.mount.fsType << " " << c.mount.source;
        EXPECT_EQ(kind.ignoresCase, c.ignoresCase) << c.mount.fsType << " " << c.mount.source;
    }
}

TEST(CardRulesTest, MountHoldingIsTheDeepestMountAboveThePath)
{
    // Two entries share /media/CARD, and the later one, sdd1, is the one expected for paths there.
    const std::vector<platform::MountEntry> table = {
        Mount("ext4", "/dev/sda2", "/"), Mount("vfat", "/dev/sdb1", "/media/CARD"),
        Mount("exfat", "/dev/sdc1", "/media/CARD2"),
        Mount("exfat", "/dev/sdd1", "/media/CARD"), // mounted over the first card
    };
    // /media/CARDS/x shares only a text prefix with /media/CARD, so matching goes by whole path
    // components and falls back to the root mount.
    const std::pair<const char*, const char*> cases[] = {
        {"/media/CARD/RozAza", "/dev/sdd1"},  {"/media/CARD", "/dev/sdd1"},
        {"/media/CARD2/RozAza", "/dev/sdc1"}, {"/media/CARDS/x", "/dev/sda2"},
        {"/home/user", "/dev/sda2"},
    };
    for (const auto& [path, source] : cases) {
        const platform::MountEntry* mount = MountHolding(table, path);
        ASSERT_NE(mount, nullptr) << path;
        EXPECT_EQ(mount->source, source) << path;
    }
    // An empty table holds no mount for any path, giving null.
    EXPECT_EQ(MountHolding({}, "/media/CARD"), nullptr);
}

TEST(CardRulesTest, NamesACardCannotHold)
{
    // Both separators split components, and each component is checked on its own, so a trailing
    // space on a folder or a reserved folder name breaks a rule. Reserved names match in any case
    // and with an extension, while COM0, COM10 and console are allowed. Length counts UTF-16 units
    // per component: 255 ASCII letters pass and 256 fail.
    const std::pair<std::string, CardRule> cases[] = {
        {"maps/cz.map", CardRule::None},
        {"maps\\cz.map", CardRule::None},
        {"voices/čeština/ženský hlas.ogg", CardRule::None},
        {".hidden/file", CardRule::None},
        {"maps/a:b.map", CardRule::ForbiddenCharacter},
        {"maps/a*b", CardRule::ForbiddenCharacter},
        {"maps/why?", CardRule::ForbiddenCharacter},
        {"maps/\"quoted\"", CardRule::ForbiddenCharacter},
        {"maps/<in>", CardRule::ForbiddenCharacter},
        {"maps/a|b", CardRule::ForbiddenCharacter},
        {std::string("maps/a\x01") + "b", CardRule::ForbiddenCharacter},
        {"maps/tab\there", CardRule::ForbiddenCharacter},
        {"maps/cz.", CardRule::TrailingDotOrSpace},
        {"maps /cz.map", CardRule::TrailingDotOrSpace},
        {"maps/CON", CardRule::ReservedName},
        {"con.txt", CardRule::ReservedName},
        {"maps/Nul.map", CardRule::ReservedName},
        {"aux/readme", CardRule::ReservedName},
        {"COM1", CardRule::ReservedName},
        {"lpt9.dat", CardRule::ReservedName},
        {"COM0", CardRule::None},
        {"COM10", CardRule::None},
        {"console.txt", CardRule::None},
        {"maps/" + std::string(255, 'a'), CardRule::None},
        {"maps/" + std::string(256, 'a'), CardRule::NameTooLong},
        // 255 UTF-16 units: "č" is one unit but two bytes.
        {"maps/" +
             [] {
                 // 255 two-byte letters make 510 bytes but only 255 units, so this name passes.
                 std::string name;
                 for (int i = 0; i < 255; ++i)
                     name += "č";
                 return name;
             }(),
         CardRule::None},
        // A character beyond the 16-bit range takes two units.
        {"maps/" + std::string(254, 'a') + "\xF0\x9F\x97\xBA", CardRule::NameTooLong},
    };
    for (const auto& [path, rule] : cases)
        EXPECT_EQ(CheckCardName(path), rule) << path;
}

TEST(CardRulesTest, FilesOfARunOnEachKindOfCard)
{
    // The exact FAT limit fits, one byte more breaks TooLarge, and exFAT and configured folders
    // take the larger size.
    constexpr uint64_t kLimit = kFatMaxFileSize;
    struct Case
    {
        const char* what;
        CardKind kind;
        std::vector<CardFile> incoming;
        std::vector<std::string> kept;
        CardRule rule;
        std::string file;
        std::string other;
    };
    // file names the breaching incoming file, and other names the earlier file or kept name it
    // collides with. In the FAT run a.txt passes and big.map is reported, and within a run the
    // later file of a case pair is the breach. A configured folder checks case but not names, so a
    // colon passes there, while a plain folder breaks none of these rules, not even size or
    // reserved names. Backslashes count as slashes, and a file identical to a kept one is no
    // collision.
    const Case cases[] = {
        {"largest FAT file", kFat, {{"maps/big.map", kLimit}}, {}, CardRule::None, "", ""},
        {"one byte more on FAT",
         kFat,
         {{"a.txt", 1}, {"maps/big.map", kLimit + 1}},
         {},
         CardRule::TooLarge,
         "maps/big.map",
         ""},
        {"big on exFAT", kExfat, {{"maps/big.map", kLimit + 1}}, {}, CardRule::None, "", ""},
        {"big in a folder", kConfiguredFolder, {{"maps/big.map", kLimit + 1}}, {}, CardRule::None, "", ""},
        {"colon on exFAT", kExfat, {{"maps/a:b", 1}}, {}, CardRule::ForbiddenCharacter, "maps/a:b", ""},
        {"colon in a folder", kConfiguredFolder, {{"maps/a:b", 1}}, {}, CardRule::None, "", ""},
        {"case within the run",
         kFat,
         {{"maps/Cz.map", 1}, {"maps/a", 1}, {"MAPS/cz.MAP", 1}},
         {},
         CardRule::CaseCollision,
         "MAPS/cz.MAP",
         "maps/Cz.map"},
        {"case against another package",
         kExfat,
         {{"Voices/cs.ogg", 1}},
         {"voices/cs.ogg"},
         CardRule::CaseCollision,
         "Voices/cs.ogg",
         "voices/cs.ogg"},
        {"case beyond ASCII",
         kExfat,
         {{"mapy/Čechy.map", 1}},
         {"mapy/čECHY.map"},
         CardRule::CaseCollision,
         "mapy/Čechy.map",
         "mapy/čECHY.map"},
        {"separators do not make a difference",
         kFat,
         {{"maps\\cz.map", 1}},
         {"maps/cz.map"},
         CardRule::None,
         "",
         ""},
        {"same file twice", kFat, {{"maps/cz.map", 1}}, {"maps/cz.map"}, CardRule::None, "", ""},
        {"case in a configured folder",
         kConfiguredFolder,
         {{"maps/CZ.map", 1}},
         {"maps/cz.map"},
         CardRule::CaseCollision,
         "maps/CZ.map",
         "maps/cz.map"},
        {"case in a plain folder", kFolder, {{"maps/CZ.map", 1}}, {"maps/cz.map"}, CardRule::None, "", ""},
        {"names in a plain folder", kFolder, {{"CON", kLimit + 1}}, {}, CardRule::None, "", ""},
    };
    for (const Case& c : cases) {
        const CardRuleBreach breach = CheckCardFiles(c.kind, c.incoming, c.kept);
        EXPECT_EQ(breach.rule, c.rule) << c.what;
        EXPECT_EQ(breach.file, c.file) << c.what;
        EXPECT_EQ(breach.other, c.other) << c.what;
    }
}

TEST(CardRulesTest, AFailedWriteIsToldByItsCause)
{
    struct Case
    {
        uint32_t error;
        const char* path;
        bool present;
        CardWriteFailure failure;
    };
    // Error codes map to causes directly, except access denied: it becomes NameNotAllowed only
    // when the path breaks a name rule, as cz:1.map does with its colon. A card that is no longer
    // present overrides any code.
    const Case cases[] = {
        {platform::kErrorDiskFull, "maps/cz.map", true, CardWriteFailure::NoSpace},
        {platform::kErrorHandleDiskFull, "maps/cz.map", true, CardWriteFailure::NoSpace},
        {platform::kErrorWriteProtect, "maps/cz.map", true, CardWriteFailure::ReadOnly},
        {platform::kErrorCrc, "maps/cz.map", true, CardWriteFailure::DifferentData},
        {platform::kErrorInvalidParameter, "maps/cz.map", true, CardWriteFailure::NameNotAllowed},
        {platform::kErrorFilenameTooLong, "maps/cz.map", true, CardWriteFailure::NameNotAllowed},
        // fusefat answers a name it cannot store with "not permitted".
        {platform::kErrorAccessDenied, "maps/cz:1.map", true, CardWriteFailure::NameNotAllowed},
        {platform::kErrorAccessDenied, "maps/cz.map", true, CardWriteFailure::Other},
        {platform::kErrorIoDevice, "maps/cz.map", true, CardWriteFailure::Other},
        // Whatever the error, a card that is gone is the cause.
        {platform::kErrorIoDevice, "maps/cz.map", false, CardWriteFailure::Removed},
        {platform::kErrorDiskFull, "maps/cz.map", false, CardWriteFailure::Removed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyCardWriteError(c.error, c.path, c.present), c.failure) << c.error << " " << c.path;
}

} // namespace
