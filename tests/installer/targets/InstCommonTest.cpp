/*
 * Checks InstCommon::CopyFileW on real files: copying in 1 MiB blocks with a progress callback
 * that may stop the copy, creating destination folders from paths with either separator,
 * overwriting read-only files, self-copies, and the errors and warnings each failure logs. Calls
 * records each callback call and answers false from its stopAt-th call on. Copy converts UTF-8
 * paths to UTF-16 and passes Record, with the Calls as context, only when a Calls is given. Logs
 * are captured from the MelcoraWizard channel and read back by level.
 */
#include "installer/targets/InstCommon.h"

#include "platform/FileAttributes.h"
#include "platform/LastError.h"
#include "platform/Utf.h"
#include "support/CaptureSink.h"
#include "support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using testsupport::CaptureSink;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr uint64_t kMiB = 1048576;

struct Calls
{
    struct Call
    {
        std::u16string destination;
        uint64_t block, done, size;
        double value;
    };
    std::vector<Call> calls;
    // Record answers false once the count of calls reaches stopAt, so 1 refuses the very first
    // call and SIZE_MAX never refuses.
    size_t stopAt = SIZE_MAX; // the call that answers false

    static bool Record(std::u16string_view destination, uint64_t block, uint64_t done, uint64_t size,
                       double value, void* context)
    {
        auto* self = static_cast<Calls*>(context);
        self->calls.push_back({std::u16string(destination), block, done, size, value});
        return self->calls.size() < self->stopAt;
    }
};

bool Copy(const std::string& source, const std::string& destination, Calls* calls = nullptr)
{
    return InstCommon::CopyFileW(platform::Utf8ToUtf16(source), platform::Utf8ToUtf16(destination),
                                 calls ? &Calls::Record : nullptr, calls);
}

// Bytes cycle through 0..252. Because 1 MiB is not a multiple of 253, a block written at the wrong
// offset would not match the source.
std::string Pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>(i % 253);
    return data;
}

class InstCommonTest : public testing::Test
{
protected:
    std::vector<std::string> Errors() const { return log.Messages("MelcoraWizard", common::debug::LogError); }
    std::vector<std::string> Warnings() const
    {
        return log.Messages("MelcoraWizard", common::debug::LogWarning);
    }

    TempDir dir;
    CaptureSink log{"MelcoraWizard"};
};

TEST_F(InstCommonTest, CopiesInMebibyteBlocksIntoNewFolders)
{
    // 2.5 MiB gives blocks of 1, 1 and 0.5 MiB with running totals of 1, 2 and 2.5 MiB, size
    // always the full length and value 0. The destination mixes separators, both count as
    // separators, the missing folders are made, and the callback gets the path as it was passed.
    const std::string content = Pattern(2 * kMiB + kMiB / 2);
    WriteFile(dir / "source.bin", content);
    Calls calls;
    const std::string destination = dir / "card/Trevandor Car Navigation\\maps/europe.map";
    ASSERT_TRUE(Copy(dir / "source.bin", destination, &calls));
    EXPECT_EQ(ReadFile(dir / "card/Trevandor Car Navigation/maps/europe.map"), content);
    ASSERT_EQ(calls.calls.size(), 3u);
    const uint64_t blocks[] = {kMiB, kMiB, kMiB / 2};
    uint64_t done = 0;
    for (size_t i = 0; i < 3; ++i) {
        done += blocks[i];
        EXPECT_EQ(calls.calls[i].block, blocks[i]);
        EXPECT_EQ(calls.calls[i].done, done);
        EXPECT_EQ(calls.calls[i].size, content.size());
        EXPECT_EQ(calls.calls[i].value, 0.0);
        EXPECT_EQ(calls.calls[i].destination, platform::Utf8ToUtf16(destination));
    }
    // A successful copy logs nothing.
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(InstCommonTest, EmptySourceGivesEmptyCopy)
{
    WriteFile(dir / "empty", "");
    Calls calls;
    ASSERT_TRUE(Copy(dir / "empty", dir / "copy", &calls));
    EXPECT_TRUE(std::filesystem::exists(dir / "copy"));
    EXPECT_EQ(std::filesystem::file_size(dir / "copy"), 0u);
    // An empty source may or may not report a single block, and either is accepted.
    EXPECT_LE(calls.calls.size(), 1u);
}

// The blocks a copy reports, whether the kernel or the buffer moves the bytes:
// a read at the end of the source that finds nothing more after a full block
// reports an empty block.
TEST_F(InstCommonTest, BlocksAtTheEndOfTheSource)
{
    struct Case
    {
        uint64_t size;
        std::vector<uint64_t> blocks;
    };
    // A size that is a multiple of 1 MiB ends with an empty block from the read that finds the
    // end. 1 MiB + 1 ends with a 1-byte block instead, and 10 bytes make a single block.
    const Case cases[] = {
        {kMiB, {kMiB, 0}},
        {2 * kMiB, {kMiB, kMiB, 0}},
        {kMiB + 1, {kMiB, 1}},
        {10, {10}},
    };
    for (const Case& test : cases) {
        const std::string content = Pattern(test.size);
        WriteFile(dir / "source", content);
        Calls calls;
        ASSERT_TRUE(Copy(dir / "source", dir / "copy", &calls)) << test.size;
        EXPECT_EQ(ReadFile(dir / "copy"), content) << test.size;
        std::vector<uint64_t> blocks;
        for (const Calls::Call& call : calls.calls)
            blocks.push_back(call.block);
        EXPECT_EQ(blocks, test.blocks) << test.size;
        EXPECT_EQ(calls.calls.back().done, test.size);
    }
}

TEST_F(InstCommonTest, ReadOnlyDestinationIsOverwritten)
{
    WriteFile(dir / "source", "new content");
    WriteFile(dir / "copy", "old content that is longer");
    ASSERT_TRUE(platform::SetFileAttributes(dir / "copy", platform::kAttributeReadOnly));
    ASSERT_TRUE(Copy(dir / "source", dir / "copy"));
    EXPECT_EQ(ReadFile(dir / "copy"), "new content");
    // The copy also clears the read-only attribute, leaving the file normal.
    EXPECT_EQ(platform::GetFileAttributes(dir / "copy"), platform::kAttributeNormal);
}

TEST_F(InstCommonTest, CopyOntoItselfAsksTheCallbackOnly)
{
    WriteFile(dir / "same", "unchanged");
    Calls agree;
    // Copying a file onto itself moves no data. The callback is asked once, with block, done and
    // size all equal to the file's 9 bytes and value 9, and the file stays unchanged. Without a
    // callback the self-copy just succeeds, while a refusing callback fails it with a warning.
    ASSERT_TRUE(Copy(dir / "same", dir / "same", &agree));
    ASSERT_EQ(agree.calls.size(), 1u);
    EXPECT_EQ(agree.calls[0].block, 9u);
    EXPECT_EQ(agree.calls[0].done, 9u);
    EXPECT_EQ(agree.calls[0].size, 9u);
    EXPECT_EQ(agree.calls[0].value, 9.0);
    EXPECT_TRUE(Copy(dir / "same", dir / "same"));

    Calls refuse;
    refuse.stopAt = 1;
    EXPECT_FALSE(Copy(dir / "same", dir / "same", &refuse));
    EXPECT_EQ(ReadFile(dir / "same"), "unchanged");
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"Self-copying aborted at: " + dir / "same"}));
}

TEST_F(InstCommonTest, CallbackStopsTheCopyAfterABlock)
{
    WriteFile(dir / "source", Pattern(3 * kMiB));
    Calls calls;
    // Refusing the first block fails the copy after at most 1 MiB is written, leaving a partial
    // destination and one warning.
    calls.stopAt = 1;
    EXPECT_FALSE(Copy(dir / "source", dir / "copy", &calls));
    EXPECT_EQ(calls.calls.size(), 1u);
    EXPECT_LE(std::filesystem::file_size(dir / "copy"), kMiB);
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"Copying aborted at: " + dir / "copy"}));
}

TEST_F(InstCommonTest, SourceFailures)
{
    std::filesystem::create_directories(dir / "folder");
    // A folder as source fails before any destination folder is made, so out is never created.
    EXPECT_FALSE(Copy(dir / "folder", dir / "out/copy"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    EXPECT_FALSE(Copy(dir / "missing", dir / "copy"));
    // The missing source leaves the platform's file-not-found error, and its logged message
    // carries errno 2 and the stream state.
    EXPECT_EQ(platform::LastError(), platform::kErrorFileNotFound);
    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Error copying file: " + dir / "folder" + ": Is directory");
    EXPECT_EQ(errors[1].rfind("Couldn't open file: " + dir / "missing" + " errno (2): ", 0), 0u) << errors[1];
    EXPECT_NE(errors[1].find("rdstate("), std::string::npos);
    for (const auto& entry : log.Entries())
        EXPECT_EQ(entry.function, "InstCommon::CopyFileW");
}

TEST_F(InstCommonTest, DestinationFailures)
{
    WriteFile(dir / "source", "data");
    WriteFile(dir / "blocker", "a file where a folder is needed");
    std::filesystem::create_directories(dir / "a folder");
    // A file standing where a folder is needed fails the folder step, logged with the backslashed
    // path and err 80. A destination that is itself a folder fails on opening, with errno 21.
    EXPECT_FALSE(Copy(dir / "source", dir / "blocker/sub/copy"));
    EXPECT_FALSE(Copy(dir / "source", dir / "a folder"));
    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 2u);
    // The folder is named as it was taken apart: with backslashes.
    std::string blocker = dir / "blocker";
    std::replace(blocker.begin(), blocker.end(), '/', '\\');
    EXPECT_EQ(errors[0], "Error creating directory: " + blocker + " err: 80");
    EXPECT_EQ(errors[1].rfind("Error opening output file: " + dir / "a folder" + " errno (21):", 0), 0u)
        << errors[1];
}

TEST_F(InstCommonTest, DriveIsNeverCreated)
{
    // Paths here are relative to the current folder, as a drive letter path is on its system.
    struct CurrentFolder
    {
        explicit CurrentFolder(const std::string& path) : previous(std::filesystem::current_path())
        {
            std::filesystem::current_path(path);
        }
        ~CurrentFolder() { std::filesystem::current_path(previous); }
        std::filesystem::path previous;
    } inside(dir.Path());
    WriteFile(dir / "source", "data");
    // C: is taken as a drive and never created, so the copy fails until a folder of that name
    // exists. Once it does, sub is made under it.
    EXPECT_FALSE(Copy("source", "C:\\sub\\copy"));
    EXPECT_FALSE(std::filesystem::exists(dir / "C:"));
    std::filesystem::create_directories(dir / "C:");
    EXPECT_TRUE(Copy("source", "C:\\sub\\copy"));
    EXPECT_EQ(ReadFile(dir / "C:/sub/copy"), "data");
}

TEST_F(InstCommonTest, FullCardFailsTheCopyWithDiskFull)
{
    // The test needs /dev/full, which accepts opening but fails every write for lack of space.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    // A sparse source: large without using the disk.
    {
        std::ofstream sparse(dir / "big", std::ios::binary);
        sparse.seekp(3 * kMiB - 1);
        sparse.put('x');
    }
    WriteFile(dir / "small", "fits in the stream buffer");
    // Both failures set disk full and log one warning for the failed step plus one error for the
    // whole copy.
    const std::pair<const char*, const char*> cases[] = {
        {"big", "Write failed: /dev/full"},                     // fails while writing a block
        {"small", "Flush failed when copying file: /dev/full"}, // fails when the buffer is flushed
    };
    for (const auto& [source, warning] : cases) {
        log.Clear();
        EXPECT_FALSE(Copy(dir / source, "/dev/full")) << source;
        EXPECT_EQ(platform::LastError(), platform::kErrorDiskFull) << source;
        EXPECT_EQ(Warnings(), (std::vector<std::string>{warning})) << source;
        EXPECT_EQ(Errors(),
                  (std::vector<std::string>{"Failed copying file: " + dir / source + " to /dev/full"}))
            << source;
    }
}

} // namespace
