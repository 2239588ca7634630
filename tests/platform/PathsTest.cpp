/*
 * Checks the path helpers: turning backslashes into slashes, the running program's own path and
 * folder, how data and library folders are derived from the folder a program sits in, XDG home
 * folders with their fallbacks, and changing the working directory. The disk space query, the
 * wrap-safe tick counter and the thread identifiers are tested here as well. Several tests build a
 * folder tree in a TempDir and check what the helpers derive from it, so nothing depends on the
 * real system's layout.
 */
#include "platform/Paths.h"

#include "platform/DiskSpace.h"
#include "platform/Ticks.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace platform;
using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(PathsTest, BackslashesBecomeSlashes)
{
    EXPECT_EQ(ToSystemPath("C:\\a\\b/c"), "C:/a/b/c");
    EXPECT_EQ(ToSystemPath("/plain/path"), "/plain/path");
}

TEST(PathsTest, ProgramPathAndFolder)
{
    // ProgramPath must equal the executable's link after links are resolved, so a test binary
    // reached through a symlink still compares equal.
    EXPECT_EQ(ProgramPath(), std::filesystem::canonical("/proc/self/exe").string());
    // The folder keeps its trailing slash, so joining it with the binary's file name gives the
    // full path back.
    EXPECT_EQ(ProgramFolder() + "test_platform", ProgramPath());
}

TEST(PathsTest, InstalledProgramsFindTheirCompanionsBelowThePrefix)
{
    TempDir root;
    std::filesystem::create_directories(root / "usr/bin");
    std::filesystem::create_directories(root / "usr/share/quendel");
    // A bin folder with a sibling share/quendel folder counts as installed; the library folder is
    // checked only by its start and end, leaving what lies between to the layout code.
    const ProgramLayout installed = LayoutOfProgramIn(root / "usr/bin/");
    EXPECT_TRUE(installed.installed);
    EXPECT_EQ(installed.dataFolder, root / "usr/share/quendel/");
    EXPECT_TRUE(installed.libraryFolder.starts_with(root / "usr/lib/")) << installed.libraryFolder;
    EXPECT_TRUE(installed.libraryFolder.ends_with("/quendel/")) << installed.libraryFolder;

    // A build's folder of programs, and one whose "data folder" is a file:
    // everything lies beside the program.
    std::filesystem::create_directories(root / "build/bin");
    std::filesystem::create_directories(root / "odd/bin");
    std::filesystem::create_directories(root / "odd/share");
    // Here share/quendel exists but is a regular file, so the installed layout must not be chosen.
    testsupport::WriteFile(root / "odd/share/quendel", "not a folder");
    for (const std::string& folder : {root / "build/bin/", root / "odd/bin/"}) {
        const ProgramLayout beside = LayoutOfProgramIn(folder);
        EXPECT_FALSE(beside.installed) << folder;
        EXPECT_EQ(beside.dataFolder, folder);
        EXPECT_EQ(beside.libraryFolder, folder);
    }

    // The test binary lives in the build tree, so the real layout falls back to its own folder.
    EXPECT_FALSE(Layout().installed) << "the tests run in the build";
    EXPECT_EQ(Layout().dataFolder, ProgramFolder());
}

TEST(PathsTest, XdgHomesWithTheirFallbacks)
{
    TempDir home;
    ScopedEnv homeVar("HOME", home.Path());
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
        ScopedEnv data("XDG_DATA_HOME", "/dat");
        EXPECT_EQ(ConfigHome(), "/cfg");
        EXPECT_EQ(DataHome(), "/dat");
    }
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    // A relative XDG value is passed over as if unset, so both homes fall back below HOME.
    ScopedEnv data("XDG_DATA_HOME", "not/absolute");
    EXPECT_EQ(ConfigHome(), home / ".config");
    EXPECT_EQ(DataHome(), home / ".local/share");
}

TEST(PathsTest, CurrentDirectory)
{
    TempDir dir;
    const std::string previous = CurrentDirectory();
    ASSERT_FALSE(previous.empty());
    // A trailing backslash is accepted because it becomes a slash; the result is compared after
    // canonical since the temporary folder may lie behind a link.
    ASSERT_TRUE(SetCurrentDirectory(dir.Path() + "\\"));
    EXPECT_EQ(CurrentDirectory(), std::filesystem::canonical(dir.Path()).string());
    EXPECT_FALSE(SetCurrentDirectory(dir / "missing"));
    // A failed change leaves errno as the system call set it, for the caller to read.
    EXPECT_EQ(errno, ENOENT);
    ASSERT_TRUE(SetCurrentDirectory(previous));
}

TEST(DiskSpaceTest, FreeIsAtMostTotal)
{
    TempDir dir;
    const auto space = QueryDiskSpace(dir.Path());
    ASSERT_TRUE(space.has_value());
    EXPECT_GT(space->totalBytes, 0u);
    EXPECT_LE(space->freeBytes, space->totalBytes);
    EXPECT_FALSE(QueryDiskSpace(dir / "missing").has_value());
}

TEST(TicksTest, DifferencesSurviveWrapAround)
{
    // Differences are taken modulo 2^32 and read as signed: 5 minus 0xFFFFFFFB wraps to 10, and
    // swapping the arguments gives -10.
    EXPECT_EQ(TickDiff(5u, 0xFFFFFFFBu), 10);
    EXPECT_EQ(TickDiff(0xFFFFFFFBu, 5u), -10);
    EXPECT_EQ(TickDiff(1000u, 400u), 600);
    const uint32_t before = TickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int32_t elapsed = TickDiff(TickCount(), before);
    // The lower bound allows one millisecond of counter granularity; the upper bound only catches
    // a wildly wrong clock.
    EXPECT_GE(elapsed, 19);
    EXPECT_LT(elapsed, 5000);
}

TEST(TicksTest, ThreadIdentifiersDiffer)
{
    const uint32_t mine = CurrentThreadId();
    EXPECT_EQ(CurrentThreadId(), mine);
    uint32_t other = 0;
    std::thread([&] { other = CurrentThreadId(); }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
}

} // namespace
