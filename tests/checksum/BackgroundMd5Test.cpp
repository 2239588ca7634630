/*
 * Checks that BackgroundMd5 gives the same digest as a plain Md5 fed the same bytes in one call.
 * BackgroundMd5 takes bytes through Update and yields the digest from Finish, and the check holds
 * whatever the piece sizes and however they line up with kBlockSize. Reset is checked both
 * mid-stream and after a finished digest. Pattern, Hex and DigestOf build the inputs and the
 * reference text.
 */
#include "libs/checksum/BackgroundMd5.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using melcoralib::core::BackgroundMd5;
using melcoralib::core::Md5;

// seed lets two inputs differ from their first byte, and i >> 9 varies each 512-byte run.
std::string Pattern(size_t size, unsigned seed = 0)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 31 + (i >> 9) + seed) & 0xFF);
    return data;
}

// Lower-case hex, high nibble first, two digits per byte.
std::string Hex(const Md5::Digest& digest)
{
    static const char* const kDigits = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

std::string DigestOf(const std::string& data)
{
    Md5 md5;
    Md5::Digest digest{};
    EXPECT_TRUE(md5.Update(data.data(), data.size()));
    EXPECT_TRUE(md5.Final(digest));
    return Hex(digest);
}

TEST(BackgroundMd5Test, TheDigestIsThatOfTheBytesInTheirOrderHoweverTheyCome)
{
    constexpr size_t kBlock = BackgroundMd5::kBlockSize;
    const struct
    {
        const char* name;
        size_t size;
        size_t piece; // bytes per Update
    } cases[] = {
        {"nothing", 0, 1},
        {"less than a block, in one", 1000, 1000},
        {"a block less one", kBlock - 1, 4096},
        {"exactly a block", kBlock, kBlock},
        {"a block and one", kBlock + 1, 7},
        // More blocks than the hasher holds: the producer waits for it.
        {"many blocks in odd pieces", 9 * kBlock + 12345, 65535},
        {"many blocks in one piece", 6 * kBlock + 3, 6 * kBlock + 3},
    };
    for (const auto& c : cases) {
        const std::string data = Pattern(c.size);
        BackgroundMd5 md5;
        // The last piece is cut to what remains, so sizes that are not a multiple of piece are fed
        // exactly.
        for (size_t at = 0; at < data.size(); at += c.piece)
            md5.Update(data.data() + at, std::min(c.piece, data.size() - at));
        EXPECT_EQ(md5.Size(), c.size) << c.name;
        Md5::Digest digest{};
        ASSERT_TRUE(md5.Finish(digest)) << c.name;
        EXPECT_EQ(Hex(digest), DigestOf(data)) << c.name;
    }
    // Anchors DigestOf itself to the empty-input value, so the comparisons above do not rest on an
    // unchecked reference.
    EXPECT_EQ(DigestOf(""), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(BackgroundMd5Test, ResetForgetsWhatCameBefore)
{
    const std::string first = Pattern(3 * BackgroundMd5::kBlockSize + 99, 1);
    const std::string second = Pattern(2 * BackgroundMd5::kBlockSize + 5, 2);
    BackgroundMd5 md5;
    md5.Update(first.data(), first.size());
    md5.Reset();
    EXPECT_EQ(md5.Size(), 0u);
    md5.Update(second.data(), second.size());
    Md5::Digest digest{};
    ASSERT_TRUE(md5.Finish(digest));
    EXPECT_EQ(Hex(digest), DigestOf(second));

    // Again after a finished digest.
    md5.Reset();
    md5.Update(first.data(), first.size());
    ASSERT_TRUE(md5.Finish(digest));
    EXPECT_EQ(Hex(digest), DigestOf(first));
}

} // namespace
