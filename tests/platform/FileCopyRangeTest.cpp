/*
 * Tests platform::CopyFileRange. It copies up to a given count of bytes between two stdio streams
 * and returns the count copied, 0 at the end of the source, or -1 with errno set.
 * CopyRangeUnsupported separates the errno values that mean the in-kernel copy cannot be used here
 * from real failures such as a full disk or an I/O error.
 */
#include "platform/FileCopyRange.h"

#include "support/TempDir.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace platform;

// Closes whatever streams are still open when a test ends, including after an ASSERT's early
// return.
struct Files
{
    std::FILE* source = nullptr;
    std::FILE* destination = nullptr;
    ~Files()
    {
        if (source)
            std::fclose(source);
        if (destination)
            std::fclose(destination);
    }
};

TEST(FileCopyRangeTest, CopiesInStepsUpToTheEnd)
{
    testsupport::TempDir dir;
    std::string content;
    // The numbers 0 to 2499, each with a comma, make 20 + 270 + 3600 + 7500 = 11390 bytes, so
    // three steps of 4096 are needed, and the check below asks for at least two.
    for (int i = 0; i < 2500; ++i)
        content += std::to_string(i) + ",";
    testsupport::WriteFile(dir / "source", content);
    Files files;
    files.source = std::fopen((dir / "source").c_str(), "rb");
    files.destination = std::fopen((dir / "copy").c_str(), "wb");
    ASSERT_TRUE(files.source && files.destination);

    int64_t total = 0;
    int64_t copied = 0;
    int steps = 0;
    // Each call goes on from where the last one stopped, as the total matching the whole source
    // shows.
    while ((copied = CopyFileRange(files.source, files.destination, 4096)) > 0) {
        EXPECT_LE(copied, 4096);
        total += copied;
        ++steps;
    }
    if (copied < 0 && CopyRangeUnsupported(errno))
        GTEST_SKIP() << "no in-kernel copy between these files here";
    ASSERT_EQ(copied, 0) << "the end of the source";
    EXPECT_EQ(total, static_cast<int64_t>(content.size()));
    EXPECT_GE(steps, static_cast<int>(content.size() / 4096));
    // Closing flushes the destination before its contents are read, and the null pointer stops the
    // destructor from closing it again.
    std::fclose(files.destination);
    files.destination = nullptr;
    EXPECT_EQ(testsupport::ReadFile(dir / "copy"), content);
}

TEST(FileCopyRangeTest, DevicesAndMissingStreamsAreUnsupported)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "source", "some bytes");
    Files files;
    files.source = std::fopen((dir / "source").c_str(), "rb");
    files.destination = std::fopen("/dev/null", "wb");
    ASSERT_TRUE(files.source && files.destination);
    // errno is cleared first so that a value left by an earlier call cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(CopyFileRange(files.source, files.destination, 10), -1);
    EXPECT_TRUE(CopyRangeUnsupported(errno)) << errno;
    errno = 0;
    EXPECT_EQ(CopyFileRange(nullptr, files.destination, 10), -1);
    EXPECT_TRUE(CopyRangeUnsupported(errno));
    EXPECT_FALSE(CopyRangeUnsupported(ENOSPC));
    EXPECT_FALSE(CopyRangeUnsupported(EIO));
}

} // namespace
