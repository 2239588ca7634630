/*
 * Checks the free functions for files and directories against real entries under a TempDir:
 * existence and free space, creating directories, deleting, copying and moving files, deleting
 * whole trees, and listing by pattern. Paths may mix slashes and backslashes. Failures return
 * false and, where checked, leave a platform error code in platform::LastError. CopyFile and
 * MoveFile take the target path before the source path.
 */
#include "libs/common/file/FileSystem.h"

#include "platform/LastError.h"
#include "support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace common::file;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// Clears every write bit, which DeleteFile and DeleteTree then treat as an entry not to delete.
void MakeReadOnly(const std::string& path)
{
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

TEST(FileSystemTest, ExistenceOfFilesAndDirectories)
{
    TempDir dir;
    WriteFile(dir / "f", "x");
    EXPECT_TRUE(FileExists(dir / "f"));
    EXPECT_FALSE(DirectoryExists(dir / "f"));
    // FileExists is also true for a directory, and DirectoryExists accepts a trailing backslash.
    EXPECT_TRUE(FileExists(dir.Path()));
    EXPECT_TRUE(DirectoryExists(dir.Path()));
    EXPECT_TRUE(DirectoryExists(dir.Path() + "\\"));
    EXPECT_FALSE(FileExists(dir / "none"));
    EXPECT_FALSE(DirectoryExists(dir / "none"));
    EXPECT_GT(FreeSpace(dir.Path()), 0);
    // For a path that does not exist, FreeSpace gives -1.
    EXPECT_EQ(FreeSpace(dir / "none/deeper"), -1);
}

TEST(FileSystemTest, CreateDirectoriesMakesEveryMissingParent)
{
    TempDir dir;
    fs::create_directory(dir / "a");
    // Only "a" exists beforehand, so b and c are created through a path that mixes backslashes and
    // slashes.
    EXPECT_TRUE(CreateDirectories(dir.Path() + "\\a\\b/c"));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_TRUE(CreateDirectories(dir / "a/b/c")) << "an existing directory succeeds";
    EXPECT_TRUE(CreateDirectories(dir / "a/b/c/"));
    EXPECT_TRUE(CreateDirectory(dir / "a")) << "CreateDirectory accepts an existing one";

    WriteFile(dir / "file", "x");
    // A file in the way makes both calls fail, and nothing is created below it.
    EXPECT_FALSE(CreateDirectories(dir / "file/sub"));
    EXPECT_FALSE(CreateDirectory(dir / "file"));
    EXPECT_FALSE(fs::exists(dir / "file/sub"));
}

TEST(FileSystemTest, CreateDirectoriesOnARelativePath)
{
    TempDir dir;
    const fs::path previous = fs::current_path();
    // The working directory is put back before any check, so later tests run where they started
    // even when this one fails.
    fs::current_path(dir.Path());
    const bool created = CreateDirectories("rel/one");
    fs::current_path(previous);
    EXPECT_TRUE(created);
    EXPECT_TRUE(fs::is_directory(dir / "rel/one"));
}

TEST(FileSystemTest, DeleteFileAndRemoveDirectory)
{
    TempDir dir;
    WriteFile(dir / "f", "x");
    fs::create_directory(dir / "d");
    WriteFile(dir / "full/inner", "x");

    // Each call refuses the wrong kind of entry: DeleteFile on a directory, and RemoveDirectory on
    // a file or on a directory that is not empty.
    EXPECT_FALSE(DeleteFile(dir / "d"));
    EXPECT_EQ(platform::LastError(), platform::kErrorAccessDenied);
    EXPECT_FALSE(RemoveDirectory(dir / "f"));
    EXPECT_FALSE(RemoveDirectory(dir / "full"));
    EXPECT_EQ(platform::LastError(), platform::kErrorDirNotEmpty);
    EXPECT_FALSE(DeleteFile(dir / "missing"));
    EXPECT_EQ(platform::LastError(dir / "missing"), platform::kErrorFileNotFound);

    EXPECT_TRUE(DeleteFile(dir / "f"));
    EXPECT_TRUE(RemoveDirectory(dir / "d"));
    EXPECT_FALSE(fs::exists(dir / "f"));
    EXPECT_FALSE(fs::exists(dir / "d"));
}

TEST(FileSystemTest, ReadOnlyFileIsNotDeleted)
{
    TempDir dir;
    WriteFile(dir / "ro", "x");
    MakeReadOnly(dir / "ro");
    // Unlike File::Delete, DeleteFile leaves a file without write permission in place.
    EXPECT_FALSE(DeleteFile(dir / "ro"));
    EXPECT_EQ(platform::LastError(), platform::kErrorAccessDenied);
    EXPECT_TRUE(fs::exists(dir / "ro"));
}

TEST(FileSystemTest, CopyFileOverwritesTheTarget)
{
    TempDir dir;
    WriteFile(dir / "src", "new content");
    WriteFile(dir / "dst", "old content that is longer");
    // The target comes first and the source second; the longer old target is cut to the new
    // content.
    EXPECT_TRUE(CopyFile(dir / "dst", dir / "src"));
    EXPECT_EQ(ReadFile(dir / "dst"), "new content");
    EXPECT_EQ(ReadFile(dir / "src"), "new content");
    // A missing source fails without creating the target.
    EXPECT_FALSE(CopyFile(dir / "dst2", dir / "missing"));
    EXPECT_FALSE(fs::exists(dir / "dst2"));
}

TEST(FileSystemTest, MoveFileReplacesAnExistingTarget)
{
    TempDir dir;
    WriteFile(dir / "src", "moved");
    WriteFile(dir / "dst", "replaced");
    EXPECT_TRUE(MoveFile(dir / "dst", dir / "src"));
    EXPECT_EQ(ReadFile(dir / "dst"), "moved");
    EXPECT_FALSE(fs::exists(dir / "src"));

    // A folder in the way is removed as well.
    WriteFile(dir / "src2", "file");
    WriteFile(dir / "folder/inside", "x");
    // Replacing a directory removes it with its contents and leaves a plain file at that path.
    EXPECT_TRUE(MoveFile(dir / "folder", dir / "src2"));
    EXPECT_EQ(ReadFile(dir / "folder"), "file");

    // Without a source the target stays.
    EXPECT_FALSE(MoveFile(dir / "dst", dir / "missing"));
    EXPECT_EQ(ReadFile(dir / "dst"), "moved");
}

TEST(FileSystemTest, MoveFileAcrossFileSystems)
{
    // /dev/shm is a memory file system on every Linux; the temporary folder
    // usually is not. When both share one, this is a plain rename.
    if (!fs::is_directory("/dev/shm"))
        GTEST_SKIP() << "no /dev/shm";
    TempDir dir;
    // The process id keeps concurrent runs from using the same name.
    const std::string source = "/dev/shm/qnd-move-test-" + std::to_string(::getpid());
    WriteFile(source, "across");
    EXPECT_TRUE(MoveFile(dir / "target", source));
    EXPECT_EQ(ReadFile(dir / "target"), "across");
    EXPECT_FALSE(fs::exists(source));
}

TEST(FileSystemTest, DeleteTreeRemovesEverything)
{
    TempDir dir;
    WriteFile(dir / "tree/file", "x");
    WriteFile(dir / "tree/.hidden", "x");
    fs::create_directories(dir / "tree/empty");
    WriteFile(dir / "tree/deep/er/file", "x");
    // The link points at the TempDir itself, so following it would delete the test's own
    // directory.
    fs::create_symlink(dir.Path(), dir / "tree/link-outside");
    EXPECT_TRUE(DeleteTree(dir / "tree"));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_TRUE(fs::is_directory(dir.Path())) << "a link is removed, not followed";
}

TEST(FileSystemTest, ATreeGivenAsALinkLosesTheLinkOnly)
{
    TempDir dir;
    WriteFile(dir / "outside/precious", "x");
    WriteFile(dir / "card/kept", "x");
    fs::create_directory_symlink(dir / "outside", dir / "card/maps");

    // On a link to a directory, DeleteTreeContents fails and leaves the target's files alone,
    // while DeleteTree removes only the link.
    EXPECT_FALSE(DeleteTreeContents(dir / "card/maps"));
    EXPECT_TRUE(DeleteTree(dir / "card/maps"));
    // symlink_status looks at the link itself, while fs::exists on the path would follow it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "card/maps")));
    EXPECT_EQ(ReadFile(dir / "outside/precious"), "x");
    EXPECT_EQ(ReadFile(dir / "card/kept"), "x");
}

TEST(FileSystemTest, DeleteTreeGoesOnPastAFailingEntry)
{
    TempDir dir;
    WriteFile(dir / "tree/a", "x");
    WriteFile(dir / "tree/sub/kept", "x");
    WriteFile(dir / "tree/sub/gone", "x");
    WriteFile(dir / "tree/z", "x");
    fs::create_directories(dir / "tree/empty");
    MakeReadOnly(dir / "tree/sub/kept");

    // The read-only file stays, so its directory cannot go and neither can the tree. Entries
    // sorted after it, such as "z", and the empty directory are still removed, and the call
    // reports false.
    EXPECT_FALSE(DeleteTree(dir / "tree"));
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "tree"))
        left.push_back(fs::relative(entry.path(), dir.Path()).string());
    std::sort(left.begin(), left.end());
    // The tree directory itself remains but is not listed, because the iterator yields only what
    // lies inside it.
    EXPECT_EQ(left, (std::vector<std::string>{"tree/sub", "tree/sub/kept"}));
}

TEST(FileSystemTest, DeleteTreeContentsKeepsTheDirectory)
{
    TempDir dir;
    WriteFile(dir / "tree/a", "x");
    WriteFile(dir / "tree/sub/b", "x");
    EXPECT_TRUE(DeleteTreeContents(dir / "tree"));
    EXPECT_TRUE(fs::is_directory(dir / "tree"));
    EXPECT_TRUE(fs::is_empty(dir / "tree"));
    EXPECT_FALSE(DeleteTree(dir / "missing"));
}

TEST(FileSystemTest, DirectoryListMatchesPatternsWithoutLetterCase)
{
    TempDir dir;
    WriteFile(dir / "One.CAT", "x");
    WriteFile(dir / "two.cat", "x");
    WriteFile(dir / "three.txt", "x");
    fs::create_directory(dir / "Sub.cat");

    // Collects names with a slash after each directory, and checks that FullPath joins the
    // directory and the name with "/".
    const auto list = [&](const std::string& directory, const char* pattern) {
        std::vector<std::string> names;
        DirectoryList entries(directory, pattern);
        while (entries.Next()) {
            names.push_back(entries.Name() + (entries.IsDirectory() ? "/" : ""));
            EXPECT_EQ(entries.FullPath(), directory + "/" + entries.Name());
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(list(dir.Path(), "*"),
              (std::vector<std::string>{"One.CAT", "Sub.cat/", "three.txt", "two.cat"}));
    // Patterns ignore letter case and also match directories, so "*.cat" finds One.CAT and
    // Sub.cat.
    EXPECT_EQ(list(dir.Path(), "*.cat"), (std::vector<std::string>{"One.CAT", "Sub.cat/", "two.cat"}));
    // Each ? stands for exactly one character, so three.txt does not match.
    EXPECT_EQ(list(dir.Path(), "t??.*"), (std::vector<std::string>{"two.cat"}));
    // A missing directory yields no entries rather than failing the loop.
    EXPECT_TRUE(list(dir / "missing", "*").empty());
}

TEST(FileSystemTest, ModuleFileStemIsTheProgramName)
{
    // The expected stem is the name of the test program itself.
    EXPECT_EQ(ModuleFileStem(), "test_common");
}

} // namespace
