/*
 * Checks how the install folder on a card or device is chosen and joined to the target's root.
 * EnsureTrailingSeparator adds a backslash unless a separator is already there. InstallFolderUnder
 * tries candidate folders under a card root and falls back to the default folder name.
 * InstallFolder and InstallPath read the process-wide current target, so the last test resets it
 * for the tests after it.
 */
#include "installer/targets/InstallFolder.h"

#include "installer/targets/CurrentTarget.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace wizard;
using testsupport::TempDir;

TEST(InstallFolderTest, TrailingSeparator)
{
    // Either separator counts as trailing, so "/media/CARD/" is left alone, while a missing one is
    // added as a backslash, even to the empty path.
    const std::pair<const char*, const char*> cases[] = {
        {"", "\\"},
        {"/media/CARD", "/media/CARD\\"},
        {"/media/CARD/", "/media/CARD/"},
        {"\\Storage Card", "\\Storage Card\\"},
        {"\\Storage Card\\", "\\Storage Card\\"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(EnsureTrailingSeparator(path), expected) << path;
}

TEST(InstallFolderTest, FirstExistingCandidateWins)
{
    struct Case
    {
        std::vector<const char*> folders;
        const char* file; // a plain file standing where a folder could be
        const char* expected;
    };
    // The default folder wins whenever it exists, then the Program Files path, then the nested
    // folder. The chosen name comes back with backslashes and a trailing backslash, except the
    // default, which has none. A bare parent of the nested folder does not count. A plain file
    // under the default name does not count either, so the nested folder is still chosen.
    const Case cases[] = {
        {{}, nullptr, "Trevandor Car Navigation"},
        {{"RozAza/RozAza"}, nullptr, "RozAza\\RozAza\\"},
        {{"RozAza/RozAza", "Trevandor Car Navigation"}, nullptr, "Trevandor Car Navigation"},
        {{"RozAza/RozAza", "Program Files/Melcora Software/Quendel"},
         nullptr,
         "Program Files\\Melcora Software\\Quendel\\"},
        {{"RozAza"}, nullptr, "Trevandor Car Navigation"},
        {{"RozAza/RozAza"}, "Trevandor Car Navigation", "RozAza\\RozAza\\"},
    };
    for (const Case& c : cases) {
        TempDir card;
        for (const char* folder : c.folders)
            std::filesystem::create_directories(card / folder);
        if (c.file)
            testsupport::WriteFile(card / c.file, "not a folder");
        EXPECT_EQ(InstallFolderUnder(card.Path()), c.expected) << c.expected;
        // The root is given once without and once with a trailing slash, and both spellings must
        // give the same folder.
        EXPECT_EQ(InstallFolderUnder(card.Path() + "/"), c.expected) << c.expected;
    }
}

TEST(InstallFolderTest, InstallPathOfTheCurrentTarget)
{
    TempDir card;
    std::filesystem::create_directories(card / "RozAza/RozAza");
    CurrentTarget target;
    // The drive root keeps its forward slash, so InstallPath joins a "/" root to a backslashed
    // folder.
    target.drive = LogicalDrive("CARD", card.Path() + "/");
    SetCurrentTarget(target);
    EXPECT_EQ(InstallFolder(), "RozAza\\RozAza\\");
    EXPECT_EQ(InstallPath(), card.Path() + "/RozAza\\RozAza\\");

    // A device's root is a device path: the PC's folders never count.
    target.device = true;
    target.mountPoint = MountPoint(card.Path());
    SetCurrentTarget(target);
    EXPECT_EQ(InstallFolder(), "Trevandor Car Navigation");
    target.mountPoint = MountPoint("\\Storage Card");
    SetCurrentTarget(target);
    // For a device, the mount point and the default folder are joined with a backslash between
    // them.
    EXPECT_EQ(InstallPath(), "\\Storage Card\\Trevandor Car Navigation");
    // The current target is shared state, so it is put back to an empty one before other tests
    // run.
    SetCurrentTarget(CurrentTarget());
}

} // namespace
