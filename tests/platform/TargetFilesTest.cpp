/*
 * Checks the helpers used on files below a root folder. FirstLinkBelow finds the first symbolic
 * link between a root and a path. ReadRegularFile reads a bounded amount of a plain file without
 * following links or waiting on pipes. FileLock takes an exclusive lock file and lets it go on
 * Release or when it is destroyed.
 */
#include "platform/TargetFiles.h"

#include "support/TempDir.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using platform::FileLock;

TEST(TargetFilesTest, FirstLinkBelowFindsTheFolderOrFileThatIsALink)
{
    testsupport::TempDir dir;
    const fs::path card = dir / "card";
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(card / "app/maps");
    fs::create_directories(elsewhere);
    testsupport::WriteFile(card / "app/maps/plain.map", "map");
    fs::create_directory_symlink(elsewhere, card / "app/linked");
    fs::create_symlink(elsewhere / "victim", card / "app/maps/file.qnd-new");
    fs::create_directory_symlink(card, dir / "card-link");

    // Each case gives the root, the path to check, and the expected first link, or none when no
    // part below the root is a link.
    const struct
    {
        fs::path root;
        fs::path path;
        std::optional<std::string> link;
    } cases[] = {
        {card, card / "app/maps/plain.map", std::nullopt},
        {card, card / "app/maps/missing/deeper.map", std::nullopt},
        {card, card / "app/linked/x.map", (card / "app/linked").string()},
        {card, card / "app/linked", (card / "app/linked").string()},
        {card, card / "app/maps/file.qnd-new", (card / "app/maps/file.qnd-new").string()},
        // The root itself is the caller's to trust; a path outside it is not looked at.
        {dir / "card-link", dir / "card-link/app/maps/plain.map", std::nullopt},
        {card, elsewhere / "x", std::nullopt},
        {card, dir / "card2/app", std::nullopt},
    };
    // A missing deeper path yields nothing, since missing parts are not links; a path through a
    // link reports the link itself, not its target.
    for (const auto& c : cases)
        EXPECT_EQ(platform::FirstLinkBelow(c.root.string(), c.path.string()), c.link) << c.path;
    // A root written with its separator at the end.
    EXPECT_EQ(platform::FirstLinkBelow(card.string() + "/", (card / "app/linked/x").string()),
              (card / "app/linked").string());
}

TEST(TargetFilesTest, ReadRegularFileRefusesPipesAndLinksWithoutWaiting)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "lock", "host\n42\n");
    EXPECT_EQ(platform::ReadRegularFile(dir / "lock", 4096), "host\n42\n");
    // The limit caps how much is read: 4 bytes give "host".
    EXPECT_EQ(platform::ReadRegularFile(dir / "lock", 4), "host");

    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    errno = 0;
    // A FIFO is refused with EINVAL rather than waiting for a writer.
    EXPECT_EQ(platform::ReadRegularFile(dir / "fifo", 4096), std::nullopt);
    EXPECT_EQ(errno, EINVAL);

    fs::create_symlink(dir / "lock", dir / "link");
    errno = 0;
    // A link is refused with ELOOP even though it points to a readable file.
    EXPECT_EQ(platform::ReadRegularFile(dir / "link", 4096), std::nullopt);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(platform::ReadRegularFile(dir / "missing", 4096), std::nullopt);
}

TEST(TargetFilesTest, FileLockIsExclusiveUntilReleased)
{
    testsupport::TempDir dir;
    const std::string path = dir / "working.lock";
    FileLock first;
    FileLock second;
    ASSERT_EQ(first.Take(path), FileLock::Result::Taken);
    EXPECT_TRUE(first.Held());
    // A second FileLock on the same path reports Busy while the first holds it, and takes the path
    // once the first releases it.
    EXPECT_EQ(second.Take(path), FileLock::Result::Busy);
    EXPECT_FALSE(second.Held());
    first.Release();
    EXPECT_EQ(second.Take(path), FileLock::Result::Taken);
    {
        FileLock scoped;
        EXPECT_EQ(scoped.Take(dir / "other.lock"), FileLock::Result::Taken);
    }
    EXPECT_EQ(first.Take(dir / "other.lock"), FileLock::Result::Taken) << "let go when it went";

    ASSERT_EQ(::mkfifo((dir / "fifo.lock").c_str(), 0600), 0);
    FileLock pipe;
    EXPECT_EQ(pipe.Take(dir / "fifo.lock"), FileLock::Result::Failed);
    fs::create_symlink(dir / "elsewhere.lock", dir / "link.lock");
    EXPECT_EQ(pipe.Take(dir / "link.lock"), FileLock::Result::Failed);
    // Taking the lock through a dangling link fails without creating the link's target.
    EXPECT_FALSE(fs::exists(dir / "elsewhere.lock")) << "nothing made through the link";
}

} // namespace
