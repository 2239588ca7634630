/*
 * Checks File, which keeps a path, an open mode, a last error code and a read buffer for GetChar.
 * The fixture gives each test its own TempDir and captures what the "File" log channel writes.
 * Tests can therefore check both return values and the exact logged lines. Failures set LastError
 * to a platform code and log it, unless SetLogErrors(false) has silenced the file.
 */
#include "libs/common/file/File.h"

#include "platform/LastError.h"
#include "support/CaptureSink.h"
#include "support/TempDir.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

using common::file::File;
using common::file::SeekOrigin;
using testsupport::CaptureSink;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

class FileTest : public ::testing::Test
{
protected:
    TempDir dir;
    // Captures only messages from the "File" channel, for the length of each test.
    CaptureSink log{"File"};
};

TEST_F(FileTest, OpenWithoutPathFailsWithOneErrorLine)
{
    File file;
    EXPECT_FALSE(file.Open(File::kRead));
    EXPECT_EQ(file.LastError(), 22u);
    EXPECT_EQ(log.Messages("File", common::debug::LogError),
              std::vector<std::string>{"Failed to open. No path specified."});
}

TEST_F(FileTest, OpenModes)
{
    struct Case
    {
        int mode;
        bool existing;
        bool opens;
        const char* contentAfter; // null: no file afterwards
    };
    // From the table: modes 2, 3 and 5 create a missing file, mode 3 empties an existing one,
    // modes 2 and 4 keep its content, and mode 1 fails when the file is missing.
    const Case cases[] = {
        {1, false, false, nullptr}, {1, true, true, "old"}, {4, true, true, "old"}, {2, false, true, ""},
        {2, true, true, "old"},     {5, false, true, ""},   {3, false, true, ""},   {3, true, true, ""},
    };
    for (const Case& c : cases) {
        const std::string path = dir / ("m" + std::to_string(c.mode) + (c.existing ? "e" : "n"));
        if (c.existing)
            WriteFile(path, "old");
        File file(path);
        EXPECT_EQ(file.Open(c.mode), c.opens) << path;
        // Mode reports the opened mode, or 0 after a failed open.
        EXPECT_EQ(file.Mode(), c.opens ? c.mode : 0);
        file.Close();
        EXPECT_EQ(std::filesystem::exists(path), c.contentAfter != nullptr) << path;
        if (c.contentAfter) {
            EXPECT_EQ(ReadFile(path), c.contentAfter) << path;
        }
    }
}

TEST_F(FileTest, FailedOpenLogsInfoWithTheWindowsCode)
{
    File missingFile(dir / "nothing.txt");
    EXPECT_FALSE(missingFile.Open(File::kRead));
    EXPECT_EQ(missingFile.LastError(), platform::kErrorFileNotFound);
    File missingFolder(dir / "no/such/thing.txt");
    EXPECT_FALSE(missingFolder.privOpen(File::kWrite));
    EXPECT_EQ(missingFolder.LastError(), platform::kErrorPathNotFound);
    File folder(dir.Path());
    EXPECT_FALSE(folder.Open(File::kRead));
    EXPECT_EQ(folder.LastError(), platform::kErrorAccessDenied);

    // Open failures log at info level with the mode number; kRead shows as 1 and kWrite as 3.
    EXPECT_EQ(
        log.Messages("File", common::debug::LogInfo),
        (std::vector<std::string>{"Failed to open \"" + dir / "nothing.txt" + "\" mode=1, errno=2",
                                  "Failed to open \"" + dir / "no/such/thing.txt" + "\" mode=3, errno=3",
                                  "Failed to open \"" + dir.Path() + "\" mode=1, errno=5"}));
}

TEST_F(FileTest, PathGivenToOpenReplacesTheStoredOneAndBackslashesSeparate)
{
    WriteFile(dir / "sub/b.txt", "b");
    File file(dir / "a.txt");
    const std::string windowsStyle = dir.Path() + "\\sub\\b.txt";
    // The path passed here replaces the one from the constructor, and backslashes act as
    // separators when the file is looked up.
    ASSERT_TRUE(file.privOpen(File::kRead, windowsStyle.c_str()));
    EXPECT_EQ(file.Path(), windowsStyle);
    char c = 0;
    ASSERT_TRUE(file.GetChar(c));
    EXPECT_EQ(c, 'b');
    // A second open on a file that is already open returns true but changes neither the path nor
    // the open file.
    EXPECT_TRUE(file.privOpen(File::kRead, (dir / "other").c_str())) << "an open file stays open";
    EXPECT_EQ(file.Path(), windowsStyle);
}

TEST_F(FileTest, ClosedFileRefusesReadAndWrite)
{
    File file(dir / "x");
    char buffer[4];
    size_t got = 99;
    // got is reset to 0 even though the read fails.
    EXPECT_FALSE(file.Read(buffer, 4, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(file.LastError(), 9u);
    EXPECT_FALSE(file.Write("ab", 2));
    EXPECT_EQ(file.LastError(), 9u);
    EXPECT_EQ(log.Messages("File", common::debug::LogError),
              (std::vector<std::string>{"Read on closed file \"" + dir / "x" + "\"",
                                        "Write on closed file \"" + dir / "x" + "\""}));
}

TEST_F(FileTest, SilencedFileLogsNothing)
{
    File file;
    file.SetLogErrors(false);
    // Even the open without a path, which otherwise logs an error line, stays silent.
    EXPECT_FALSE(file.Open(File::kRead));
    EXPECT_FALSE(file.Write("a", 1));
    EXPECT_EQ(file.LastError(), 9u);
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(FileTest, WriteSeekTellSizeTruncate)
{
    File file(dir / "data");
    ASSERT_TRUE(file.Open(File::kWrite));
    ASSERT_TRUE(file.Write("0123456789", 10));
    EXPECT_EQ(file.Tell(), 10);
    EXPECT_EQ(file.Size(), 10);
    EXPECT_EQ(file.CachedSize(), 10);
    // Starting from size 10: End-3 gives 7, Current+2 gives 9, and Begin+4 gives 4.
    EXPECT_EQ(file.Seek(-3, SeekOrigin::End), 7);
    EXPECT_EQ(file.Seek(2, SeekOrigin::Current), 9);
    EXPECT_EQ(file.Seek(4, SeekOrigin::Begin), 4);
    EXPECT_EQ(file.Seek(1, static_cast<SeekOrigin>(7)), 4) << "an unknown origin keeps the position";
    char buffer[16] = {};
    size_t got = 0;
    // Asking for 16 bytes at position 4 returns the 6 that remain, and the next read at the end
    // succeeds with got set to 0.
    ASSERT_TRUE(file.Read(buffer, sizeof buffer, &got));
    EXPECT_EQ(std::string(buffer, got), "456789") << "a short read succeeds";
    ASSERT_TRUE(file.Read(buffer, sizeof buffer, &got));
    EXPECT_EQ(got, 0u);
    file.Seek(6, SeekOrigin::Begin);
    // Truncate cuts at the current position, 6, and updates CachedSize to match.
    ASSERT_TRUE(file.Truncate());
    EXPECT_EQ(file.CachedSize(), 6);
    file.Close();
    EXPECT_EQ(ReadFile(dir / "data"), "012345");
    // After Close, Tell gives -1 and LastError holds the same code as a read on a closed file.
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_EQ(file.LastError(), 9u);
}

TEST_F(FileTest, ReadErrorIsLoggedWithCountPathAndCode)
{
    // The process's own memory file cannot be read at offset 0.
    File file("/proc/self/mem");
    ASSERT_TRUE(file.Open(File::kRead));
    char buffer[16];
    size_t got = 7;
    EXPECT_FALSE(file.Read(buffer, sizeof buffer, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(file.LastError(), platform::kErrorIoDevice);
    char c;
    EXPECT_FALSE(file.GetChar(c));
    // GetChar fills its buffer 512 bytes at a time, which is why its failed read logs 512 rather
    // than 1.
    EXPECT_EQ(log.Messages("File", common::debug::LogError),
              (std::vector<std::string>{"Error reading 16 bytes from \"/proc/self/mem\": 1117",
                                        "Error reading 512 bytes from \"/proc/self/mem\": 1117"}));
}

TEST_F(FileTest, WriteOnAFullDeviceIsAFailureWithTheCount)
{
    File full("/dev/full");
    ASSERT_TRUE(full.Open(File::kUpdate));
    EXPECT_FALSE(full.Write("abcd", 4));
    EXPECT_EQ(full.LastError(), platform::kErrorDiskFull);
    EXPECT_EQ(log.Messages("File", common::debug::LogError),
              std::vector<std::string>{"Error writing 4 bytes to \"/dev/full\": 112 (wrote 0)"});
}

// Runs in a child process: the file-size limit cuts the write short.
[[noreturn]] void WriteBeyondTheSizeLimit(const std::string& path)
{
    // Ignoring SIGXFSZ makes a write past the limit return short instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    // The limit is 4096 bytes, so exactly 4096 of the 10000 bytes land before the write stops.
    setrlimit(RLIMIT_FSIZE, &limit);
    CaptureSink childLog("File");
    File file(path);
    file.Open(File::kWrite);
    const std::string data(10000, 'x');
    const bool ok = file.Write(data.data(), data.size());
    const auto messages = childLog.Messages("File", common::debug::LogError);
    const bool logged = messages.size() == 1
                        && messages[0] == "Error writing 10000 bytes to \"" + path + "\": 112 (wrote 4096)";
    // _Exit leaves the child at once, with 0 only when the write failed, logged one matching line
    // and set the disk-full code.
    std::_Exit(!ok && logged && file.LastError() == platform::kErrorDiskFull ? 0 : 1);
}

TEST_F(FileTest, ShortWriteIsAFailureThatTellsHowMuchWasWritten)
{
    // EXPECT_EXIT runs the function in a child process, so the size limit and the signal setting
    // never touch the test process.
    EXPECT_EXIT(WriteBeyondTheSizeLimit(dir / "limited"), ::testing::ExitedWithCode(0), "");
}

TEST_F(FileTest, GetCharReadsThroughTheBufferAndStopsAtTheEnd)
{
    std::string content;
    // 1300 bytes need three 512-byte fills, the last holding 276, so the reads cross buffer
    // boundaries.
    for (int i = 0; i < 1300; ++i)
        content += static_cast<char>('a' + i % 26);
    WriteFile(dir / "chars", content);
    File file(dir / "chars");
    ASSERT_TRUE(file.Open(File::kRead));
    std::string read;
    char c;
    while (file.GetChar(c))
        read += c;
    EXPECT_EQ(read, content);
    EXPECT_FALSE(file.GetChar(c));
    file.Rewind();
    ASSERT_TRUE(file.GetChar(c));
    EXPECT_EQ(c, 'a');
    ASSERT_TRUE(file.GetChar(c));
    // UngetChar steps back one character, so the next GetChar returns 'b' again.
    file.UngetChar();
    ASSERT_TRUE(file.GetChar(c));
    EXPECT_EQ(c, 'b');
}

TEST_F(FileTest, GetCharOnAnEmptyFileKeepsFailingUntilRewind)
{
    WriteFile(dir / "empty", "");
    File file(dir / "empty");
    ASSERT_TRUE(file.Open(File::kUpdate));
    char c;
    EXPECT_FALSE(file.GetChar(c));
    ASSERT_TRUE(file.Write("z", 1));
    // Rewind clears the end-of-file state, and a write alone does not.
    EXPECT_FALSE(file.GetChar(c)) << "end of file stays until Rewind";
    file.Rewind();
    ASSERT_TRUE(file.GetChar(c));
    EXPECT_EQ(c, 'z');
}

TEST_F(FileTest, DeleteRemovesReadOnlyFilesAndFolders)
{
    WriteFile(dir / "ro", "x");
    std::filesystem::permissions(dir / "ro", std::filesystem::perms::owner_read);
    File file(dir / "ro");
    ASSERT_TRUE(file.Open(File::kRead));
    // Delete closes the open handle and removes the file even though it has only read permission.
    EXPECT_TRUE(file.Delete());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(dir / "ro"));

    std::filesystem::create_directory(dir / "folder");
    // Delete also removes an empty directory.
    EXPECT_TRUE(File(dir / "folder").Delete());
    EXPECT_FALSE(std::filesystem::exists(dir / "folder"));

    File missing(dir / "missing");
    EXPECT_FALSE(missing.Delete());
    EXPECT_EQ(missing.LastError(), platform::kErrorFileNotFound);
}

} // namespace
