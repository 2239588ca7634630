/*
 * Checks Astream, a block-based byte stream that either grows from Write calls or reads from a
 * File or memory source. Each test writes or loads a known Pattern and reads it back through
 * ReadAll in chunks that do not line up with the block size. It then compares the bytes, Length,
 * Tell, BlocksInMemory and Error. Streams with a source refuse writes and load a source block only
 * when a read reaches it.
 */
#include "libs/common/file/Astream.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using common::file::Astream;
using common::file::File;
using testsupport::TempDir;

// 7 and 26 share no factor, so the letters repeat only every 26 bytes and an offset slip shows:
// i=0 gives 'A', i=1 'H', i=4 'C'.
std::string Pattern(size_t n)
{
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += static_cast<char>('A' + (i * 7) % 26);
    return text;
}

// Reads until Read returns 0, so the result is everything from the current position to the end.
std::string ReadAll(Astream& stream, size_t chunk)
{
    std::string text;
    std::string buffer(chunk, '\0');
    while (size_t n = stream.Read(buffer.data(), chunk))
        text.append(buffer.data(), n);
    return text;
}

TEST(AstreamTest, WritesAppendAcrossBlocks)
{
    const std::string data = Pattern(10000);
    // The pieces are 1 byte, 7 bytes, an exact 4096 block and 5000 bytes; the min clips the last
    // piece, so 4096 gives 4096, 4096 and 1808.
    for (size_t piece : {1u, 7u, 4096u, 5000u}) {
        Astream stream;
        for (size_t at = 0; at < data.size(); at += piece)
            ASSERT_TRUE(stream.Write(data.data() + at, std::min(piece, data.size() - at)));
        EXPECT_EQ(stream.Length(), data.size());
        EXPECT_EQ(stream.BlocksInMemory(), 3u) << "10000 bytes take three blocks of 4096";
        EXPECT_EQ(ReadAll(stream, 333), data) << piece;
        EXPECT_EQ(stream.Tell(), data.size());
    }
}

TEST(AstreamTest, SeekMovesTheReadPositionWithinTheStream)
{
    Astream stream(16);
    const std::string data = Pattern(100);
    stream.Write(data.data(), data.size());
    ASSERT_TRUE(stream.Seek(30));
    char buffer[20];
    ASSERT_EQ(stream.Read(buffer, sizeof buffer), 20u);
    EXPECT_EQ(std::string(buffer, 20), data.substr(30, 20));
    // Seeking to exactly Length succeeds and leaves nothing to read; one past it fails without
    // moving the position or setting Error.
    EXPECT_TRUE(stream.Seek(100));
    EXPECT_EQ(stream.Read(buffer, 1), 0u);
    EXPECT_FALSE(stream.Seek(101));
    EXPECT_EQ(stream.Tell(), 100u);
    EXPECT_EQ(stream.Error(), 0u);
}

TEST(AstreamTest, FileSourceFillsBlocksOnDemandAndRefusesWrites)
{
    TempDir dir;
    const std::string data = Pattern(9000);
    testsupport::WriteFile(dir / "src", data);
    auto file = std::make_shared<File>(dir / "src");
    ASSERT_TRUE(file->Open(File::kRead));
    Astream stream(file);
    EXPECT_EQ(stream.Length(), 9000u);
    EXPECT_EQ(stream.BlocksInMemory(), 0u);

    // 8990 lies in the third 4096-byte block, which starts at 8192, so only that block gets
    // loaded.
    ASSERT_TRUE(stream.Seek(8990));
    char tail[10];
    ASSERT_EQ(stream.Read(tail, 10), 10u);
    EXPECT_EQ(std::string(tail, 10), data.substr(8990));
    EXPECT_EQ(stream.BlocksInMemory(), 1u);

    EXPECT_FALSE(stream.Write("x", 1));
    EXPECT_EQ(stream.Error(), Astream::kErrorHasSource);
    EXPECT_EQ(stream.Length(), 9000u);

    stream.Seek(0);
    EXPECT_EQ(ReadAll(stream, 1000), data);
}

TEST(AstreamTest, SourceThatCannotFillABlockSetsCode5)
{
    TempDir dir;
    testsupport::WriteFile(dir / "src", Pattern(6000));
    auto file = std::make_shared<File>(dir / "src");
    ASSERT_TRUE(file->Open(File::kRead));
    Astream stream(file);
    file->Close(); // the source goes away before its blocks are read
    char buffer[100];
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(stream.Error(), Astream::kErrorSourceRead);

    // A stream on a File that was never opened reports Length 0 and the read error at once.
    Astream closed(std::make_shared<File>(dir / "src"));
    EXPECT_EQ(closed.Length(), 0u);
    EXPECT_EQ(closed.Error(), Astream::kErrorSourceRead);
}

TEST(AstreamTest, MemorySource)
{
    const std::string data = Pattern(5000);
    Astream stream(data.data(), data.size(), 1024);
    EXPECT_EQ(stream.BlockSize(), 1024u);
    EXPECT_EQ(ReadAll(stream, 700), data);
    // 5000 bytes at 1024 per block fill five blocks, and the last one holds 904.
    EXPECT_EQ(stream.BlocksInMemory(), 5u);
    EXPECT_FALSE(stream.Write("x", 1));
    EXPECT_EQ(stream.Error(), Astream::kErrorHasSource);
}

} // namespace
