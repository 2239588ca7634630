/*
 * Checks GzipCache through its callback API, made synchronous by CompressNow. The cache keeps one
 * compressed body per key. It records a key as TooLarge when compression does not bring the file
 * within the first constructor bound. When its second bound is exceeded, it evicts the least
 * recently used entry. Find both reads a body and, as the eviction test shows, counts as a use.
 */
#include "quendel_server/GzipCache.h"

#include "support/TempDir.h"

#include <future>
#include <gtest/gtest.h>
#include <random>
#include <zlib.h>

namespace {

using quendelserver::GzipCache;
using testsupport::TempDir;
using testsupport::WriteFile;

std::string Gunzipped(const std::string& compressed)
{
    // Output is capped at 1 MiB and inflated in a single Z_FINISH call. 16 + MAX_WBITS makes zlib
    // expect a gzip header and trailer.
    std::string output(1 << 20, '\0');
    z_stream stream{};
    inflateInit2(&stream, 16 + MAX_WBITS);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    const int status = inflate(&stream, Z_FINISH);
    output.resize(output.size() - stream.avail_out);
    inflateEnd(&stream);
    // Anything that does not inflate to a complete stream gives "<not gzip>": non-gzip input, a
    // truncated stream, or more than 1 MiB of output. A mismatch then shows up as an unequal
    // string.
    return status == Z_STREAM_END ? output : "<not gzip>";
}

// What Compress hands back for `path` under `key`.
GzipCache::Body CompressNow(GzipCache& cache, const std::string& key, const std::string& path)
{
    // A file that cannot be opened yields an empty Body without touching the cache.
    std::optional<platform::RegularFile> file = platform::RegularFile::Open(path);
    if (!file)
        return nullptr;
    std::promise<GzipCache::Body> made;
    cache.Compress(key, std::move(*file), [&made](GzipCache::Body body) { made.set_value(body); });
    // get() blocks until the callback has run, so the test cannot continue while the compression
    // is still pending.
    return made.get_future().get();
}

GzipCache::Entry Lookup(GzipCache& cache, const std::string& key)
{
    // Find also fills `body`; only the entry state is returned here.
    GzipCache::Body body;
    return cache.Find(key, body);
}

std::string RandomBytes(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    std::mt19937 random(seed);
    // A fixed seed gives the same bytes on every run. Each char keeps only the low 8 bits of a
    // 32-bit draw, which leaves the data effectively incompressible.
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

TEST(GzipCacheTest, CompressesOnceAndRemembersWhatIsTooLarge)
{
    TempDir dir;
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "<package name=\"map-" + std::to_string(i % 7) + "\"/>\n";
    WriteFile(dir / "text.xml", text);
    // Random bytes do not compress.
    WriteFile(dir / "noise.bin", RandomBytes(8000, 7));

    GzipCache cache(4000, 1 << 20);
    const GzipCache::Body made = CompressNow(cache, "text", dir / "text.xml");
    ASSERT_TRUE(made);
    EXPECT_EQ(Gunzipped(*made), text);
    EXPECT_LT(made->size(), text.size() / 10);
    GzipCache::Body found;
    EXPECT_EQ(cache.Find("text", found), GzipCache::Entry::Ready);
    // Equal Body values mean Find returns the very body that Compress produced.
    EXPECT_EQ(found, made);
    // Asked again under the same key, the kept body comes back; nothing is compressed anew.
    EXPECT_EQ(CompressNow(cache, "text", dir / "text.xml"), made);

    // The 8000 random bytes stay near 8000 after gzip, above the first bound of 4000. Compress
    // therefore yields no body, and the key is remembered as TooLarge rather than Missing.
    EXPECT_FALSE(CompressNow(cache, "noise", dir / "noise.bin"));
    EXPECT_EQ(Lookup(cache, "noise"), GzipCache::Entry::TooLarge);
    EXPECT_EQ(Lookup(cache, "missing"), GzipCache::Entry::Missing);
}

TEST(GzipCacheTest, DropsTheLeastRecentlyUsedBeyondItsCapacity)
{
    TempDir dir;
    // About 1.5 KiB each in gzip form: two fit in the capacity, three do not.
    for (const char* name : {"a", "b", "c"})
        WriteFile(dir / name, RandomBytes(1500, static_cast<unsigned>(name[0])));
    GzipCache cache(4000, 4500);
    ASSERT_TRUE(CompressNow(cache, "a", dir / "a"));
    ASSERT_TRUE(CompressNow(cache, "b", dir / "b"));
    // This lookup makes "a" the most recently used, so when "c" pushes the total past 4500, "b" is
    // the one evicted. Without the Lookup, "a" would go instead.
    EXPECT_EQ(Lookup(cache, "a"), GzipCache::Entry::Ready);
    ASSERT_TRUE(CompressNow(cache, "c", dir / "c"));
    EXPECT_EQ(Lookup(cache, "a"), GzipCache::Entry::Ready);
    EXPECT_EQ(Lookup(cache, "b"), GzipCache::Entry::Missing);
    EXPECT_EQ(Lookup(cache, "c"), GzipCache::Entry::Ready);
}

} // namespace
