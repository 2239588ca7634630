/*
 * Checks RegularFile, which opens only regular files and reads them at given offsets, and
 * OpenApproved, which resolves a path below a folder to its real path and asks a callback before
 * opening it. A small tree of files, links and a FIFO in TempDirs tells apart what is opened, what
 * is refused, and what the callback is shown.
 */
#include "platform/RegularFile.h"

#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using platform::RegularFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

std::string ReadAll(const RegularFile& file)
{
    // Sizes the buffer from Size() and reads from offset 0; a short read becomes a marker string,
    // so the comparison fails plainly instead of matching a truncated buffer.
    std::string content(file.Size(), '\0');
    const long long got = file.ReadAt(content.data(), content.size(), 0);
    return got == static_cast<long long>(content.size()) ? content : "<short read>";
}

TEST(RegularFileTest, OpensOnlyRegularFiles)
{
    TempDir dir;
    WriteFile(dir / "plain.txt", "some text");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    const std::optional<RegularFile> plain = RegularFile::Open(dir / "plain.txt");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->Size(), 9u);
    EXPECT_EQ(ReadAll(*plain), "some text");
    EXPECT_FALSE(plain->ChangedSinceOpen());
    WriteFile(dir / "plain.txt", "other, longer text");
    // Rewriting the file with 18 bytes makes ChangedSinceOpen report true on the handle opened
    // before.
    EXPECT_TRUE(plain->ChangedSinceOpen());
    // A FIFO without a writer would block a plain open.
    EXPECT_FALSE(RegularFile::Open(dir / "fifo"));
    EXPECT_FALSE(RegularFile::Open(dir.Path()));
    EXPECT_FALSE(RegularFile::Open(dir / "missing"));
}

TEST(RegularFileTest, OpenApprovedShowsRealPathsAndOpensOnlyWhatWasApproved)
{
    TempDir outside;
    TempDir dir;
    const std::string folder = fs::canonical(dir.Path()).string();
    const std::string elsewhere = fs::canonical(outside.Path()).string();
    WriteFile(dir / "site/files/a.bin", "inside");
    WriteFile(outside / "secret.txt", "outside");
    fs::create_symlink(dir / "site", dir / "current");
    fs::create_symlink(outside / "secret.txt", dir / "site/files/out");
    fs::create_symlink("a.bin", dir / "site/files/in");
    ASSERT_EQ(mkfifo((dir / "site/files/fifo").c_str(), 0644), 0);

    std::vector<std::pair<std::string, std::string>> asked;
    // Records each root and real path it is shown, and approves only paths strictly below the
    // root.
    const auto approveInside = [&asked](const std::string& root, const std::string& path) {
        asked.emplace_back(root, path);
        return path.starts_with(root + "/");
    };
    // The folder is itself a link: its real path is what the file is checked against.
    const auto in = RegularFile::OpenApproved(dir / "current", "files/in", approveInside);
    ASSERT_TRUE(in);
    EXPECT_EQ(ReadAll(*in), "inside");
    const auto out = RegularFile::OpenApproved(dir / "current", "files/out", approveInside);
    EXPECT_FALSE(out);
    // Both calls reach the callback with the real root, site rather than current, and with links
    // followed: in ends at a.bin, and out ends at the file in the other TempDir.
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{
                         {folder + "/site", folder + "/site/files/a.bin"},
                         {folder + "/site", elsewhere + "/secret.txt"}}));
    // What is not a regular file is not even shown.
    asked.clear();
    EXPECT_FALSE(RegularFile::OpenApproved(dir / "current", "files/fifo", approveInside));
    EXPECT_FALSE(RegularFile::OpenApproved(dir / "current", "files", approveInside));
    EXPECT_FALSE(RegularFile::OpenApproved(dir / "current", "files/missing", approveInside));
    EXPECT_FALSE(RegularFile::OpenApproved(dir / "nothing", "files/in", approveInside));
    // The FIFO, the folder, the missing name and the missing root are all refused before the
    // callback is asked.
    EXPECT_TRUE(asked.empty());
}

} // namespace
