/*
 * Exercises the icon handling of a favourites category. Pictures are added from files or as named
 * blobs, stored in the category's images table and read back through the decoders. The category's
 * icon identifier is chosen, checked and reset. Each test creates a category database in a
 * TempDir, drives it through FavCat, and after Close reads the stored rows directly with
 * Inspector. The decoder tests feed DecodeImageFile, DecodeIconStream and DecodeWindowsBitmap
 * handmade or altered byte streams and check which ones are refused.
 */
#include "FavTestSupport.h"
#include "libs/common/debug/Log.h"
#include "melcoralib/favorites/FavCat.h"
#include "melcoralib/favorites/IconIdent.h"
#include "melcoralib/favorites/IconImage.h"
#include "support/CaptureSink.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace melcoralib::favorites;
using common::debug::LogError;
using common::debug::LogWarning;
using favtest::DataFile;
using favtest::Inspector;
using testsupport::CaptureSink;
using testsupport::TempDir;

// The pixels of the 3 × 2 fixtures: red, green, blue over white, black, grey.
const std::vector<uint8_t> kFixturePixels = {
    255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255, 128, 128, 128, 255,
};

// ASSERT_TRUE cannot be used in a function that returns a value. A failed Create therefore only
// marks the test as failed, and the category is returned anyway.
std::unique_ptr<FavCat> NewCategory(const TempDir& dir)
{
    auto category = std::make_unique<FavCat>();
    // The database lives at dir / "icons", the path the tests later open with Inspector.
    category->SetPath(dir / "icons");
    EXPECT_TRUE(category->Create());
    return category;
}

// A copy of a fixture in the test's folder, so that the stored name is known.
std::string CopyFixture(const TempDir& dir, const std::string& fixture, const std::string& as)
{
    // Writing the copy under a chosen name fixes its path, and with it the stored name path +
    // ".mlc" and that name's IconIdentOf value.
    testsupport::WriteFile(dir / as, testsupport::ReadFile(DataFile(fixture)));
    return dir / as;
}

TEST(FavCatIconTest, PicturesOfFourFormatsAreStoredAsIconStreamsAndReadBack)
{
    TempDir dir;
    auto category = NewCategory(dir);
    for (const char* fixture : {"icon.png", "icon.bmp", "icon.gif"}) {
        const std::string path = CopyFixture(dir, fixture, fixture);
        // Each lossless fixture must come back as the same 3 × 2 pixels under the file's path plus
        // ".mlc".
        ASSERT_TRUE(category->AddIconFromFile(path)) << fixture;
        const std::string name = path + ".mlc";
        const std::optional<Image> image = category->LoadImageByName(name);
        ASSERT_TRUE(image) << fixture;
        EXPECT_EQ(image->width, 3);
        EXPECT_EQ(image->height, 2);
        EXPECT_EQ(image->rgba, kFixturePixels) << fixture;
        EXPECT_EQ(image->ident, IconIdentOf(name));
    }
    // JPEG is lossy: an even colour comes back within a few steps.
    const std::string jpeg = CopyFixture(dir, "icon.jpg", "photo.jpg");
    ASSERT_TRUE(category->AddIconFromFile(jpeg));
    const std::optional<Image> photo = category->LoadImageByName(jpeg + ".mlc");
    ASSERT_TRUE(photo);
    ASSERT_EQ(photo->width * photo->height, 64);
    // Every pixel, four bytes each, is checked against one colour within 3 steps, and its alpha
    // must be exactly 255.
    for (size_t i = 0; i < photo->rgba.size(); i += 4) {
        EXPECT_NEAR(photo->rgba[i], 200, 3);
        EXPECT_NEAR(photo->rgba[i + 1], 100, 3);
        EXPECT_NEAR(photo->rgba[i + 2], 50, 3);
        EXPECT_EQ(photo->rgba[i + 3], 255);
    }

    // The stored stream is a PNG, with its identifier and size beside it.
    category->Close();
    // The category was closed just above, before Inspector opens the same database file.
    Inspector db(dir / "icons");
    const std::string name = dir / "icon.gif.mlc";
    EXPECT_EQ(db.Text("select hex(substr(icon, 1, 8)) from images where icon_name='" + name + "'"),
              "89504E470D0A1A0A");
    // The comparison yields 1 only when the stored icon_size equals the blob's actual length.
    EXPECT_EQ(db.Int("select icon_size = length(icon) from images where icon_name='" + name + "'"), 1);
    EXPECT_EQ(static_cast<uint32_t>(db.Int("select icon_ident from images where icon_name='" + name + "'")),
              IconIdentOf(name));
    // The three lossless fixtures and the JPEG copy give four rows.
    EXPECT_EQ(db.Int("select count(*) from images"), 4);
}

TEST(FavCatIconTest, FilesThatAreNoPicturesAreRefused)
{
    TempDir dir;
    auto category = NewCategory(dir);
    const std::string png = testsupport::ReadFile(DataFile("icon.png"));
    // The bitmap's height (bytes 22 to 25) set to 0: a header the decoder takes, with no rows.
    const std::string noRows = testsupport::ReadFile(DataFile("icon.bmp")).replace(22, 4, 4, '\0');
    const std::pair<const char*, std::string> cases[] = {
        {"notes.png", "This is a shopping list, not a picture.\n"},
        {"no rows.bmp", noRows},
        {"cut.png", png.substr(0, 40)},
        {"empty.bmp", ""},
        // a Targa header: the decoder would take it, but it is none of the four formats
        {"picture.tga", std::string("\0\0\2\0\0\0\0\0\0\0\0\0\1\0\1\0\x18\0\xFF\0\0", 21)},
    };
    // AddIconFromFile must fail for every case and for the absent file, and nothing may reach the
    // images table.
    for (const auto& [name, content] : cases) {
        testsupport::WriteFile(dir / name, content);
        EXPECT_FALSE(category->AddIconFromFile(dir / name)) << name;
    }
    EXPECT_FALSE(category->AddIconFromFile(dir / "missing.png"));
    EXPECT_TRUE(category->Images().empty());
    category->Close();
    EXPECT_EQ(Inspector(dir / "icons").Int("select count(*) from images"), 0);
}

TEST(FavCatIconTest, PicturesWithASideLongerThanAnIconsAreRefused)
{
    // Builds a picture of the given sides with every byte 0x80 and encodes it.
    // ASSERT_FALSE(stream.empty()) below requires the encoder to accept sides past kMaxIconSide,
    // so any refusal seen comes from the decoders.
    const auto png = [](int width, int height) {
        Image image;
        image.width = width;
        image.height = height;
        // The byte count is computed in size_t at four bytes per pixel: kMaxIconSide × 1 gives
        // kMaxIconSide × 4 bytes.
        image.rgba.assign(static_cast<size_t>(width) * height * 4, 0x80);
        return EncodeIconStream(image);
    };
    const struct
    {
        int width;
        int height;
        bool readable;
    } cases[] = {{kMaxIconSide, 1, true},
                 {1, kMaxIconSide, true},
                 {kMaxIconSide + 1, 1, false},
                 {1, kMaxIconSide + 1, false}};
    // A side of exactly kMaxIconSide is read and one more is refused, for width and height alike,
    // by both decoders.
    for (const auto& c : cases) {
        const std::vector<uint8_t> stream = png(c.width, c.height);
        ASSERT_FALSE(stream.empty());
        EXPECT_EQ(DecodeImageFile(stream.data(), stream.size()).has_value(), c.readable)
            << c.width << "x" << c.height;
        EXPECT_EQ(DecodeIconStream(stream.data(), stream.size()).has_value(), c.readable)
            << c.width << "x" << c.height;
    }
    // A bitmap header that claims 16449539 x 2 pixels, and no pixels.
    const uint8_t header[] = {0x42, 0x4D, 0x4E, 0x00, 0x00, 0x00, 0xDC, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00,
                              0x00, 0x28, 0x00, 0x00, 0x00, 0x03, 0x00, 0xFB, 0x00, 0x02, 0x00, 0x00, 0x00,
                              0x01, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x13, 0x0B, 0x00, 0x00, 0x13,
                              0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                              0x00, 0x00, 0x00, 0x13, 0x0B, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
    EXPECT_FALSE(DecodeWindowsBitmap(header, sizeof header));
}

TEST(FavCatIconTest, BitmapsAreMeasuredAgainstTheirFileBeforeDecoding)
{
    // Sides at 18 and 22, bits per pixel at 28 of a bitmap with the common header.
    const auto withHeader = [](std::string bmp, int32_t width, int32_t height, uint16_t bits) {
        // Writes each value little-endian, with byte i being the value shifted right by 8 × i.
        // Width 3 gives 03 00 00 00, and height -2, through uint32_t, gives FE FF FF FF.
        for (int i = 0; i < 4; ++i) {
            bmp[18 + i] = static_cast<char>(static_cast<uint32_t>(width) >> (8 * i));
            bmp[22 + i] = static_cast<char>(static_cast<uint32_t>(height) >> (8 * i));
        }
        bmp[28] = static_cast<char>(bits);
        bmp[29] = static_cast<char>(bits >> 8);
        return bmp;
    };
    const std::string bmp = testsupport::ReadFile(DataFile("icon.bmp"));
    const auto original = DecodeWindowsBitmap(bmp.data(), bmp.size());
    ASSERT_TRUE(original);
    const int32_t width = original->width;
    const int32_t height = original->height;
    // The fixture's own bits per pixel, read back little-endian from bytes 28 and 29, so the
    // altered headers change only the sides.
    const uint16_t bits =
        static_cast<uint16_t>(static_cast<uint8_t>(bmp[28]) | static_cast<uint8_t>(bmp[29]) << 8);
    // The fuzz target's slow unit: 55 bytes whose top-down rows would fill 1.9 GB.
    std::string hostile = withHeader(bmp.substr(0, 55), 29, -16777216, 24);
    // Each case must be read or refused alike by DecodeImageFile and DecodeWindowsBitmap, and a
    // readable case keeps the original sides.
    const struct
    {
        const char* what;
        std::string bytes;
        bool readable;
    } cases[] = {
        {"as stored", bmp, true},
        {"rows from the top", withHeader(bmp, width, -height, bits), true},
        {"huge top-down height", hostile, false},
        {"more rows than the file holds", withHeader(bmp, width, height * 2, bits), false},
        {"wider than the file holds", withHeader(bmp, width * 2, height, bits), false},
        {"padding of the last row missing", bmp.substr(0, bmp.size() - 3), true},
        {"last row cut off", bmp.substr(0, bmp.size() - 4), false},
        {"no width", withHeader(bmp, 0, height, bits), false},
    };
    // The two cut cases mark the edge: losing the last 3 bytes is tolerated, while losing 4 is
    // refused.
    for (const auto& c : cases) {
        const auto image = DecodeImageFile(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(image.has_value(), c.readable) << c.what;
        if (image) {
            EXPECT_EQ(image->width, width) << c.what;
            EXPECT_EQ(image->height, height) << c.what;
        }
        EXPECT_EQ(DecodeWindowsBitmap(c.bytes.data(), c.bytes.size()).has_value(), c.readable) << c.what;
    }
    // Top-down rows are read from the top: the picture is the same.
    const auto flipped = DecodeWindowsBitmap(cases[1].bytes.data(), cases[1].bytes.size());
    ASSERT_TRUE(flipped);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int32_t row = 0; row < height; ++row)
        EXPECT_EQ(std::memcmp(flipped->rgba.data() + row * rowBytes,
                              original->rgba.data() + (height - 1 - row) * rowBytes, rowBytes),
                  0)
            << row;
}

TEST(FavCatIconTest, APictureWhoseStreamBreaksOffIsRefusedBeforeDecoding)
{
    // The icon fuzz target's finding: a 3 x 2 PNG whose data chunk claims a
    // gigabyte; the decoder read zeros past its end and grew its output
    // beyond 256 MB.
    const uint8_t broken[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
        0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x9D, 0x74, 0x66, 0x1A, 0x40,
        0x00, 0x00, 0x1B, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x0C, 0x19,
        0xFE, 0x03, 0x49, 0x20, 0x60, 0x00, 0xB2, 0x1A, 0x1A, 0x1A, 0xFE, 0x03, 0x00, 0xA5, 0xF8, 0x0D, 0x75,
        0x11, 0x96, 0xF1, 0xD7, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    EXPECT_FALSE(DecodeImageFile(broken, sizeof broken));
    EXPECT_FALSE(DecodeIconStream(broken, sizeof broken));

    // The same picture whole, and cut in its compressed data (the chunk's
    // length said so): the cut one is refused.
    std::string whole(reinterpret_cast<const char*>(broken), sizeof broken);
    whole[33] = 0x00;
    // Once repaired, the stream decodes, so what the cut stream below is refused for is its
    // shortened compressed data, not the picture.
    ASSERT_TRUE(DecodeImageFile(whole.data(), whole.size()));
    std::string cut = whole.substr(0, 41 + 10) + whole.substr(41 + 27);
    cut[36] = 10;
    EXPECT_FALSE(DecodeImageFile(cut.data(), cut.size()));
}

TEST(FavCatIconTest, BlobsAreReadByTheSuffixOfTheirName)
{
    TempDir dir;
    auto category = NewCategory(dir);
    const std::string bmp = testsupport::ReadFile(DataFile("icon.bmp"));
    const std::string png = testsupport::ReadFile(DataFile("icon.png"));
    const std::string noRows = std::string(bmp).replace(22, 4, 4, '\0');
    const struct
    {
        const char* name;
        const std::string& blob;
        bool readable;
    } cases[] = {
        {"pin.bmp", bmp, true},     {"PIN.BMP", bmp, true},  {"pin.bmp.old", bmp, true},
        {"pin.png.mlc", png, true}, {"ab.MLC", png, true},   {"pin.mlc", bmp, false}, // a stream is a PNG
        {"pin.bmp", png, false},    {"pin.png", png, false}, {"x.mlc", png, false},   // too early in the name
        {".bmp", bmp, false},       {"pin", bmp, false},     {"rows.bmp", noRows, false},
    };
    // The expectations: a .bmp or .mlc ending, in any case, selects the decoder, and pin.bmp.old
    // is read as a bitmap too. A .mlc blob must be a PNG stream. A .png name is not read, and
    // x.mlc, .bmp and a bare pin are refused even with a good blob.
    for (const auto& c : cases) {
        // AddIcon returns the stored name, which here always equals the given one, so the blob is
        // stored even when it will not decode.
        ASSERT_EQ(category->AddIcon(c.name, c.blob.data(), c.blob.size()), c.name);
        const std::optional<Image> image = category->LoadImageByName(c.name);
        EXPECT_EQ(image.has_value(), c.readable) << c.name << " holding " << c.blob.substr(0, 2);
        if (image) {
            EXPECT_EQ(image->rgba, kFixturePixels) << c.name;
        }
    }
    // A name that was never stored gives no image.
    EXPECT_FALSE(category->LoadImageByName("never stored.bmp"));
}

TEST(FavCatIconTest, AddIconReplacesTheBlobOfAKnownName)
{
    TempDir dir;
    auto category = NewCategory(dir);
    EXPECT_EQ(category->AddIcon("pin.bmp", "first", 5), "pin.bmp");
    // A second AddIcon under the same name replaces the blob. The row count at the end shows that
    // no second row appears.
    EXPECT_EQ(category->AddIcon("pin.bmp", "second!", 7), "pin.bmp");
    EXPECT_EQ(category->AddIcon("flag.bmp", "x", 1), "flag.bmp");
    int id = 0;
    EXPECT_TRUE(category->FindImageIdByName("pin.bmp", id));
    EXPECT_TRUE(category->HasImage(id));
    // An id 100 past a real one is unknown, since only pin.bmp and flag.bmp exist.
    EXPECT_FALSE(category->HasImage(id + 100));
    EXPECT_FALSE(category->FindImageIdByName("none.bmp", id));
    const std::vector<uint8_t> blob = category->LoadIconBlob("pin.bmp");
    EXPECT_EQ(std::string(blob.begin(), blob.end()), "second!");

    // The identifier is set before LoadImages, and IconName then resolves it to flag.bmp among the
    // two loaded images.
    ASSERT_TRUE(category->SetIconIdent(IconIdentOf("flag.bmp")));
    ASSERT_TRUE(category->LoadImages());
    ASSERT_EQ(category->Images().size(), 2u);
    EXPECT_EQ(category->IconName(), "flag.bmp");
    std::map<std::string, FavCat*> owners{{"pin.bmp", nullptr}};
    // owners already holds pin.bmp, so only flag.bmp is counted and mapped to this category.
    EXPECT_EQ(category->ListImageNames(owners), 1);
    EXPECT_EQ(owners.at("flag.bmp"), category.get());
    category->Close();
    EXPECT_EQ(Inspector(dir / "icons").Int("select count(*) from images where icon_name='pin.bmp'"), 1);
}

TEST(FavCatIconTest, CompanionPictureBesideTheImportFileBecomesTheIcon)
{
    struct Case
    {
        std::vector<const char*> companions; // fixtures copied beside trip.gpx, as trip.<ext>
        const char* chosen;                  // null: the default icon
    };
    // Traced from the cases: png is chosen over bmp, bmp over jpg and jpg over gif. With no
    // companion the call still succeeds and leaves kDefaultCategoryIcon.
    const Case cases[] = {
        {{"png", "bmp", "jpg", "gif"}, "png"},
        {{"gif", "jpg", "bmp"}, "bmp"},
        {{"gif", "jpg"}, "jpg"},
        {{"gif"}, "gif"},
        {{}, nullptr},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const char* ext : c.companions)
            CopyFixture(dir, std::string("icon.") + ext, std::string("trip.") + ext);
        auto category = NewCategory(dir);
        EXPECT_TRUE(category->SetIconFromCompanionFile(dir / "trip.gpx"));
        // The chosen companion is stored under its path plus ".mlc", so the expected identifier is
        // built from that name.
        const uint32_t expected =
            c.chosen ? IconIdentOf(dir / "trip." + std::string(c.chosen) + ".mlc") : kDefaultCategoryIcon;
        EXPECT_EQ(category->IconIdent(), expected) << (c.chosen ? c.chosen : "default");
        category->Close();
        // The identifier is checked both in memory and, after Close, in the opt table.
        EXPECT_EQ(static_cast<uint32_t>(Inspector(dir / "icons").Int("select icon_ident from opt")),
                  expected);
    }

    // A companion that is no picture leaves the default icon; no dot, no icon work at all.
    TempDir dir;
    testsupport::WriteFile(dir / "trip.png", "not a picture");
    auto category = NewCategory(dir);
    ASSERT_TRUE(category->SetIconIdent(kDefaultHomeIcon));
    // Paths with no extension, or with only a leading dot, return false and leave the home icon
    // set just before untouched.
    EXPECT_FALSE(category->SetIconFromCompanionFile("noextension"));
    EXPECT_FALSE(category->SetIconFromCompanionFile(".hidden"));
    EXPECT_EQ(category->IconIdent(), kDefaultHomeIcon);
    // trip.csv has a companion trip.png that is not a picture. The call succeeds, the identifier
    // falls back to the category default, and no image is stored.
    EXPECT_TRUE(category->SetIconFromCompanionFile(dir / "trip.csv"));
    EXPECT_EQ(category->IconIdent(), kDefaultCategoryIcon);
    EXPECT_TRUE(category->Images().empty());
}

TEST(FavCatIconTest, IconIdentifiersMustBeKnown)
{
    TempDir dir;
    auto category = NewCategory(dir);
    ASSERT_EQ(category->AddIcon("pin.bmp", "BM", 2), "pin.bmp");
    {
        // The sink lives only in this block, so it captures just the error from the unknown
        // identifier.
        CaptureSink sink("FavCat", LogError);
        EXPECT_FALSE(category->SetIconIdent(0x12345678));
        EXPECT_EQ(sink.Messages("FavCat"), std::vector<std::string>{"Configured icon not found."});
        // A refused identifier is still kept in memory; only the return value and the log show
        // that it is unknown.
        EXPECT_EQ(category->IconIdent(), 0x12345678u) << "kept in memory";
    }
    // The stored icon's identifier and the three built-in defaults are all accepted, and each is
    // already in opt while the category is still open.
    for (uint32_t ident :
         {IconIdentOf("pin.bmp"), kDefaultHomeIcon, kDefaultWorkIcon, kDefaultCategoryIcon}) {
        EXPECT_TRUE(category->SetIconIdent(ident));
        EXPECT_EQ(static_cast<uint32_t>(Inspector(dir / "icons").Int("select icon_ident from opt")), ident);
    }
}

TEST(FavCatIconTest, MissingIconsAreResetToTheDefaultOfTheirKind)
{
    // The default that replaces a missing icon depends on the category index: kDefaultCategoryIcon
    // for index 0, and the home and work defaults for kHomeIndex and kWorkIndex.
    const std::pair<int, uint32_t> cases[] = {
        {0, kDefaultCategoryIcon},
        {FavCat::kHomeIndex, kDefaultHomeIcon},
        {FavCat::kWorkIndex, kDefaultWorkIcon},
    };
    for (const auto& [index, reset] : cases) {
        TempDir dir;
        auto category = NewCategory(dir);
        category->SetIndex(index);
        ASSERT_EQ(category->AddIcon("pin.bmp", "BM", 2), "pin.bmp");
        ASSERT_TRUE(category->SetIconIdent(IconIdentOf("pin.bmp")));
        // With the image present, the check passes and IconName resolves.
        EXPECT_TRUE(category->CheckMissingIcon());
        EXPECT_EQ(category->IconName(), "pin.bmp");

        // The row that held the icon goes: the identifier points nowhere.
        {
            // The rows are deleted through a second connection behind the category's back. The
            // Inspector is a temporary and is gone before LoadImages rereads the table.
            ASSERT_TRUE(Inspector(dir / "icons").Execute("delete from images"));
        }
        ASSERT_TRUE(category->LoadImages());
        CaptureSink sink("FavCat", LogWarning);
        // false means a reset happened. A warning naming the category (icons, the last part of its
        // path) is logged, and the default is stored in memory and in opt. A second check then
        // passes.
        EXPECT_FALSE(category->CheckMissingIcon());
        EXPECT_EQ(sink.Messages("FavCat", LogWarning),
                  std::vector<std::string>{"Resetting icon of category icons to default icon."});
        EXPECT_EQ(category->IconIdent(), reset);
        EXPECT_EQ(static_cast<uint32_t>(Inspector(dir / "icons").Int("select icon_ident from opt")), reset);
        EXPECT_TRUE(category->CheckMissingIcon());
    }
}

} // namespace
