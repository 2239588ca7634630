/*
 * Tests RingSink, which keeps recent log records in memory, one ring per named channel plus a
 * default ring and a "meta" ring, and writes them to a file only on Dump or when an error arrives.
 * Create parses the spec and returns null with a message when it is invalid. Store places a text
 * in its channel's ring with a sequence number, and Dump writes all rings merged by that number,
 * oldest first, then empties them. Dumped files are compared with Header, the lines each one
 * starts with.
 */
#include "libs/common/debug/RingSink.h"

#include "libs/common/debug/Now.h"
#include "platform/BuildInfo.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace common::debug;
using testsupport::ReadFile;
using testsupport::TempDir;

// Builds a sink from the spec and records a failure, with the error, against the running test; the
// null pointer is still returned so callers can stop.
std::unique_ptr<RingSink> Make(const std::string& path, const std::string& spec)
{
    std::string error;
    auto sink = RingSink::Create(path, spec, &error);
    EXPECT_NE(sink, nullptr) << spec << ": " << error;
    return sink;
}

std::string Header()
{
    return std::string("--- BEGIN ---\nVersion: ") + platform::kBuildVersion + "\n";
}

// Replaces every digit with '#', so times, dates, line numbers, hex thread ids and version digits
// compare equal between runs.
std::string Masked(std::string text)
{
    for (char& c : text)
        if (c >= '0' && c <= '9')
            c = '#';
    return text;
}

const LogSite& Site()
{
    static const LogSite site("src/libs/data/sqlite/Connection.cpp", 77,
                              "bool data::sqlite::Connection::Open()");
    return site;
}

TEST(RingSinkTest, SpecGivesRingsInOrderWithTheDefaultLast)
{
    using Rings = std::vector<std::pair<std::string, uint32_t>>;
    // Sizes are in units of 512 bytes: "4,Net=2" gives the default ring 4 × 512 = 2048 and Net
    // 1024. A named ring without a size gets 2048, the default ring 4096 unless a bare number sets
    // it, the meta ring 252, and names are cut to 20 characters.
    const std::pair<const char*, Rings> cases[] = {
        {RingSink::kDefaultSpec, {{"meta", 252}, {"Dialogs", 4096}, {"Input", 8192}, {"", 32768}}},
        {"4,Net=2", {{"meta", 252}, {"Net", 1024}, {"", 2048}}},
        {"Net;Sqlite=3", {{"meta", 252}, {"Net", 2048}, {"Sqlite", 1536}, {"", 4096}}},
        {"", {{"meta", 252}, {"", 4096}}},
        {"AVeryLongChannelNameBeyondTwenty=1", {{"meta", 252}, {"AVeryLongChannelName", 512}, {"", 4096}}},
    };
    for (const auto& [spec, expected] : cases) {
        const auto sink = Make("unused", spec);
        ASSERT_NE(sink, nullptr);
        Rings rings;
        for (const auto& ring : sink->Rings())
            rings.emplace_back(ring.name, ring.size);
        EXPECT_EQ(rings, expected) << spec;
    }
}

TEST(RingSinkTest, SizesThatAreNotDecimalIntegersAreRefused)
{
    // Empty, suffixed, signed, spaced or zero sizes are refused, as is a number that large.
    for (const char* spec : {"Net=x", "Net=", "Net=2k", "4x", "Net=-1", "Net= 2", "Net=0", "99999999999"}) {
        std::string error;
        EXPECT_EQ(RingSink::Create("unused", spec, &error), nullptr) << spec;
        EXPECT_FALSE(error.empty()) << spec;
    }
}

TEST(RingSinkTest, DumpIsOldestFirstAcrossRingsAndEmptiesThem)
{
    TempDir dir;
    auto sink = Make(dir / "d.err", "Net=2");
    // "Sqlite" and "Other" have no ring of their own and share the default ring.
    sink->Store("Sqlite", "1 default");
    sink->Store("Net", "2 net");
    sink->Store("meta", "3 meta");
    sink->Store("Other", "4 default");
    sink->Store("Net", "5 net");
    // Records come out in the order they were stored, not ring by ring.
    sink->Dump();
    EXPECT_EQ(ReadFile(dir / "d.err"), Header() + "1 default\n2 net\n3 meta\n4 default\n5 net\n");
    sink->Store("Net", "6 net");
    // The first dump emptied the rings, so the second adds only "6 net" after the earlier text,
    // without a second header.
    sink->Dump();
    EXPECT_EQ(ReadFile(dir / "d.err"), Header() + "1 default\n2 net\n3 meta\n4 default\n5 net\n6 net\n");
}

TEST(RingSinkTest, OrderHoldsWhenTheSequenceCounterWraps)
{
    TempDir dir;
    auto sink = Make(dir / "d.err", "Net=2");
    // The five stores take sequence numbers 0xFFFFFFFE, 0xFFFFFFFF, 0, 1 and 2, so the next is 3;
    // the dump still shows store order across the wrap.
    sink->SetNextSequence(0xFFFFFFFEu);
    sink->Store("Net", "a");
    sink->Store("Sqlite", "b");
    sink->Store("Net", "c");
    sink->Store("Sqlite", "d");
    sink->Store("meta", "e");
    EXPECT_EQ(sink->NextSequence(), 3u);
    sink->Dump();
    EXPECT_EQ(ReadFile(dir / "d.err"), Header() + "a\nb\nc\nd\ne\n");
}

TEST(RingSinkTest, FullRingEvictsItsOldestRecordsOnly)
{
    TempDir dir;
    // "Net" holds 480 bytes of records: four of 8 + 100 bytes fit.
    auto sink = Make(dir / "d.err", "Net=1");
    sink->Store("Sqlite", "kept in the default ring");
    std::vector<std::string> records;
    // Each record is 98 letters, a digit and '!', 100 bytes; with 8 bytes of overhead four take
    // 432 of Net's 480 and a fifth would need 540, so only records 6 to 9 remain while the default
    // ring keeps its own record.
    for (int i = 0; i < 10; ++i) {
        records.push_back(std::string(98, static_cast<char>('a' + i)) + std::to_string(i) + "!");
        sink->Store("Net", records.back());
    }
    sink->Dump();
    std::string expected = Header() + "kept in the default ring\n";
    for (int i = 6; i < 10; ++i)
        expected += records[i] + "\n";
    EXPECT_EQ(ReadFile(dir / "d.err"), expected);
}

TEST(RingSinkTest, RecordLargerThanItsRingIsCutToFit)
{
    TempDir dir;
    auto sink = Make(dir / "d.err", "Net=1");
    sink->Store("Net", "small");
    // The 1000-byte record pushes out "small" and is shortened to less than the 480 bytes the ring
    // holds.
    sink->Store("Net", std::string(1000, 'x'));
    sink->Dump();
    const std::string text = ReadFile(dir / "d.err");
    ASSERT_EQ(text.rfind(Header(), 0), 0u);
    const std::string body = text.substr(Header().size());
    EXPECT_EQ(body.find("small"), std::string::npos);
    EXPECT_GT(body.size(), 400u);
    EXPECT_LT(body.size(), 480u);
    EXPECT_EQ(body, std::string(body.size() - 1, 'x') + "\n");
}

TEST(RingSinkTest, ErrorWritesEverythingBufferedWithTheDate)
{
    TempDir dir;
    auto sink = Make(dir / "d.err", RingSink::kDefaultSpec);
    // Info and Debug records are only buffered.
    sink->Write(Site(), "Sqlite", LogInfo, 0x2a, "opening");
    sink->Write(Site(), "Dialogs", LogDebug, 0x2a, "shown");
    EXPECT_FALSE(std::ifstream(dir / "d.err").good()) << "nothing is written before an error";
    // The error dumps the buffered records after a day line; the masked "[#a]" is thread id 0x2a
    // in hex, and Connection.cpp is the base name of the site's path.
    sink->Write(Site(), "Sqlite", LogError, 0x2a, "disk I/O error");
    // Times and dates vary: compare with every digit masked.
    const char sign = Now::Take().utcOffset < 0 ? '-' : '+';
    const std::string text = ReadFile(dir / "d.err");
    EXPECT_EQ(Masked(text), Masked(Header()) + "*** It is now ####-##-## " + sign + "##:##\n"
                                + "[##:##:##.###] I [#a] Connection.cpp:##:Sqlite opening\n"
                                + "[##:##:##.###] D [#a] Connection.cpp:##:Dialogs shown\n"
                                + "[##:##:##.###] E [#a] Connection.cpp:##:Sqlite disk I/O error\n");

    // Once the buffer has been written, a later error appends just its own line.
    sink->Write(Site(), "Sqlite", LogError, 0x2a, "again");
    const std::string more = ReadFile(dir / "d.err");
    EXPECT_EQ(more.substr(0, text.size()), text);
    EXPECT_EQ(Masked(more.substr(text.size())), "[##:##:##.###] E [#a] Connection.cpp:##:Sqlite again\n");
}

TEST(RingSinkTest, LongPartsAreCut)
{
    TempDir dir;
    // A default ring of 64 × 512 bytes has room for the whole record, so only the cuts show: the
    // file's base name is kept to 30 characters, the channel to 30 and the message to 1900.
    auto sink = Make(dir / "d.err", "64");
    const LogSite site(("src/" + std::string(40, 'f') + ".cpp").c_str(), 1, "void f()");
    sink->Write(site, std::string(40, 'C').c_str(), LogError, 1, std::string(3000, 'm'));
    const std::string text = ReadFile(dir / "d.err");
    EXPECT_NE(text.find(" E [1] " + std::string(30, 'f') + ":1:" + std::string(30, 'C') + " "
                        + std::string(1900, 'm') + "\n"),
              std::string::npos);
}

TEST(RingSinkTest, UnopenableDumpFileKeepsTheRecords)
{
    TempDir dir;
    // The folder later/ does not exist yet, so the first dump cannot open its file; the record
    // must survive until the folder holds a file and the next dump writes both.
    auto sink = Make(dir / "later/d.err", "64");
    sink->Store("A", "first");
    sink->Dump();
    testsupport::WriteFile(dir / "later/placeholder", "");
    sink->Store("A", "second");
    sink->Dump();
    EXPECT_EQ(ReadFile(dir / "later/d.err"), Header() + "first\nsecond\n");
}

} // namespace
