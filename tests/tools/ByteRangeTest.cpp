/*
 * Checks ResolveByteRange against a table of Range header values and file sizes: every case names
 * the kind it expects, and only Part cases also compare the inclusive first and last byte.
 */
#include "quendel_server/ByteRange.h"

#include <gtest/gtest.h>

namespace {

using quendelserver::ByteRange;
using quendelserver::ResolveByteRange;

TEST(ByteRangeTest, ResolvesOneRangeAgainstTheFileSize)
{
    struct Case
    {
        const char* header;
        uint64_t size;
        ByteRange::Kind kind;
        uint64_t first;
        uint64_t last;
    };
    // For a 100-byte file, "bytes=-5" is the last five bytes, 95 to 99, and "bytes=90-200" stops
    // at the last byte, 99. A start at or past the size is Unsatisfiable, and so is any range in
    // an empty file.
    const Case cases[] = {
        {"bytes=0-9", 100, ByteRange::Part, 0, 9},
        {"bytes=10-", 100, ByteRange::Part, 10, 99},
        {"bytes=-5", 100, ByteRange::Part, 95, 99},
        {"bytes=-500", 100, ByteRange::Part, 0, 99},
        {"bytes=90-200", 100, ByteRange::Part, 90, 99},
        {"bytes=99-99", 100, ByteRange::Part, 99, 99},
        {" bytes= 5 - 6 ", 100, ByteRange::Part, 5, 6},
        {"bytes=100-", 100, ByteRange::Unsatisfiable, 0, 0},
        {"bytes=200-300", 100, ByteRange::Unsatisfiable, 0, 0},
        {"bytes=-0", 100, ByteRange::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, ByteRange::Unsatisfiable, 0, 0},
        {"bytes=-1", 0, ByteRange::Unsatisfiable, 0, 0},
        // Forms a server may answer with the whole file.
        {"bytes=5-2", 100, ByteRange::Whole, 0, 0},
        {"bytes=0-1,5-6", 100, ByteRange::Whole, 0, 0},
        {"items=0-9", 100, ByteRange::Whole, 0, 0},
        {"bytes=a-b", 100, ByteRange::Whole, 0, 0},
        {"bytes=-", 100, ByteRange::Whole, 0, 0},
        {"bytes=99999999999999999999-", 100, ByteRange::Whole, 0, 0},
        {"", 100, ByteRange::Whole, 0, 0},
    };
    for (const Case& c : cases) {
        const ByteRange range = ResolveByteRange(c.header, c.size);
        EXPECT_EQ(range.kind, c.kind) << c.header;
        // Unsatisfiable and Whole rows carry 0, 0 only to fill the struct, so their offsets are
        // not compared.
        if (c.kind == ByteRange::Part) {
            EXPECT_EQ(range.first, c.first) << c.header;
            EXPECT_EQ(range.last, c.last) << c.header;
        }
    }
}

} // namespace
