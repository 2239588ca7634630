/*
 * Tests for importing favourites from GPX waypoint files and delimited text files into a FavCat
 * category file. Each test copies or writes an input under a TempDir, makes a Target that creates
 * an empty category there, calls ImportFile, and then checks the return value against the rows
 * read back with StoredRows, LastImportReport and the FavImportProgressEvent sequence that
 * ProgressLog records. ImportFile returns the number of rows stored, or -1 when the import fails
 * or is stopped. Expected rows are built with At, so coordinates are compared as grid integers
 * rather than as doubles.
 */
#include "FavTestSupport.h"
#include "libs/common/debug/Log.h"
#include "libs/common/eventloop/AsyncCall.h"
#include "libs/common/file/FileSystem.h"
#include "libs/common/thread/Thread.h"
#include "melcoralib/favorites/FavCat.h"
#include "melcoralib/favorites/FavImportProgressEvent.h"
#include "melcoralib/favorites/GridUnits.h"
#include "platform/WaitHandle.h"
#include "support/CaptureSink.h"
#include "support/Gpsbabel.h"
#include "support/TempDir.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace melcoralib::favorites;
using common::debug::LogError;
using common::debug::LogWarning;
using favtest::DataFile;
using favtest::Inspector;
using favtest::ProgressLog;
using melcoralib::favorites::ImportReport;
using testsupport::CaptureSink;
using testsupport::TempDir;

// One stored favourite as StoredRows reads it: the name, the lon and lat grid integers as x and y,
// and the comments text.
struct Row
{
    std::string name;
    int32_t x;
    int32_t y;
    std::string comments;

    // Compares every field, so a test fails if a row has the wrong place or the wrong comment
    // text, not only the wrong name.
    bool operator==(const Row& other) const
    {
        return name == other.name && x == other.x && y == other.y && comments == other.comments;
    }
};

// Lets gtest print a Row, so a failed vector comparison shows the rows themselves.
std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << "{" << row.name << ", " << row.x << ", " << row.y << ", " << row.comments << "}";
}

// Reads the fav table of the category file at path in id order, which matches import order.
// Returns an empty vector when the select cannot be prepared, so a deleted or empty category
// compares equal to an expected empty list.
std::vector<Row> StoredRows(const std::string& path)
{
    std::vector<Row> rows;
    Inspector db(path);
    data::sqlite::Command select(db.Db());
    if (!select.Create("select name, lon, lat, comments from fav order by id"))
        return rows;
    while (select.GetRow())
        rows.push_back({select.GetString(0), select.GetInt(1), select.GetInt(2), select.GetString(3)});
    return rows;
}

// Builds an expected row from degrees with the same LongitudeToGrid and LatitudeToGrid conversions
// the import is checked against. Because of this, two inputs that round to the same grid cell
// count as equal.
Row At(const std::string& name, double lon, double lat, const std::string& comments = std::string())
{
    return {name, LongitudeToGrid(lon), LatitudeToGrid(lat), comments};
}

// The category file an import fills: dir/target.
struct Target
{
    // Creates the category file at dir/target before any import. The optional notifier receives
    // the import's progress events; tests that pass none do not check progress.
    explicit Target(const TempDir& dir,
                    common::eventloop::NotifierOf<FavImportProgressEvent>* notify = nullptr)
        : path(dir / "target"), category(notify)
    {
        category.SetPath(path);
        EXPECT_TRUE(category.Create());
    }
    std::string path;
    FavCat category;
};

// Copies a fixture into dir under a new name and returns the new path. The name matters because
// the extension chooses the reader.
std::string Copy(const TempDir& dir, const std::string& fixture, const std::string& as)
{
    testsupport::WriteFile(dir / as, testsupport::ReadFile(DataFile(fixture)));
    return dir / as;
}

TEST(FavCatImportTest, GpxWaypointsBecomeFavourites)
{
    TempDir dir;
    const std::string gpx = Copy(dir, "prague.gpx", "prague.gpx");
    ProgressLog progress;
    Target target(dir, &progress.notify);
    // The fixture holds three waypoints; one has no latitude, so two are stored. The category is
    // closed again once ImportFile returns.
    EXPECT_EQ(target.category.ImportFile(gpx), 2);
    EXPECT_FALSE(target.category.IsOpen());

    // The first row writes the expected grid values as products rounded half up instead of going
    // through At. This checks the conversion itself, not only agreement with it.
    const std::vector<Row> expected = {
        {"Staroměstské náměstí", static_cast<int32_t>(std::floor(194.4213 * 112500 + 0.5)),
         static_cast<int32_t>(std::floor(140.0875 * 112500 + 0.5)),
         "Old Town Square\nAstronomical clock at noon"},
        // "No latitude" has no place: skipped, where it once landed at 0°, 0°
        At("Opera", 151.2153, -33.8568, "Sydney"),
    };
    EXPECT_EQ(StoredRows(target.path), expected);
    // The report marks a GPX import with waypoints set. In first, a skip is given by its waypoint
    // number counted from 1, here the second waypoint.
    const ImportReport& report = target.category.LastImportReport();
    EXPECT_TRUE(report.waypoints);
    EXPECT_EQ(report.imported, 2);
    EXPECT_EQ(report.skipped, 1);
    EXPECT_EQ(report.first, (std::vector<ImportReport::Skipped>{{2, SkipReason::NoPosition}}));
    // sname holds the name in upper case with the diacritics removed.
    EXPECT_EQ(Inspector(target.path).Text("select sname from fav where id=1"), "STAROMESTSKE NAMESTI");

    // GPX progress is one start event (state 1, carrying the file name) followed by one event for
    // each chunk read of at most 128 bytes, each carrying the file size as total. For example, a
    // 300-byte file gives 1 + (300 + 127) / 128 = 4 events, with deltas 128, 128 and 44.
    const int64_t size = static_cast<int64_t>(testsupport::ReadFile(gpx).size());
    ASSERT_FALSE(progress.entries.empty());
    EXPECT_EQ(progress.entries.front().state, 1);
    EXPECT_EQ(progress.entries.front().name, gpx);
    for (size_t i = 1; i < progress.entries.size(); ++i) {
        EXPECT_EQ(progress.entries[i].state, 0);
        EXPECT_GT(progress.entries[i].delta, 0);
        EXPECT_LE(progress.entries[i].delta, 128);
        EXPECT_EQ(progress.entries[i].total, size);
    }
    EXPECT_EQ(progress.DeltaSum(), size);
    EXPECT_EQ(progress.entries.size(), static_cast<size_t>(1 + (size + 127) / 128));
}

TEST(FavCatImportTest, TheExtensionChoosesTheReader)
{
    // A GPX document read as delimited text has no line of eight fields; a
    // delimited file read as GPX is no XML.
    const std::pair<const char*, int> gpxContent[] = {
        {"gpx", 2}, {"GPX", 2}, {"Gpx", 2}, {"csv", 0}, {"tsv", 0}, {"txt", 0}, {"", 0}, {"gpx.csv", 0},
    };
    const std::pair<const char*, int> csvContent[] = {{"gpx", -1}, {"Gpx", -1}, {"csv", 6}, {"", 6}};
    for (const auto& [contents, cases] :
         {std::make_pair("prague.gpx", std::vector<std::pair<const char*, int>>(std::begin(gpxContent),
                                                                                std::end(gpxContent))),
          std::make_pair("places.csv", std::vector<std::pair<const char*, int>>(std::begin(csvContent),
                                                                                std::end(csvContent)))}) {
        for (const auto& [extension, result] : cases) {
            TempDir dir;
            const std::string name = *extension ? std::string("input.") + extension : std::string("input");
            const std::string path = Copy(dir, contents, name);
            // Keeps the GPX reader's error log out of the test output for the cases that fail.
            CaptureSink quiet("FavImportGPX");
            Target target(dir);
            EXPECT_EQ(target.category.ImportFile(path), result) << contents << " as " << name;
        }
    }
}

TEST(FavCatImportTest, GpxThatBreaksOffKeepsTheCompleteWaypoints)
{
    TempDir dir;
    const std::string gpx = Copy(dir, "broken.gpx", "broken.gpx");
    ProgressLog progress;
    Target target(dir, &progress.notify);
    CaptureSink sink("FavImportGPX", LogWarning);
    // A truncated document makes the import fail, but the waypoints completed before the break
    // stay stored.
    EXPECT_EQ(target.category.ImportFile(gpx), -1);
    EXPECT_EQ(StoredRows(target.path),
              (std::vector<Row>{At("Eiffel Tower", 2.2945, 48.8584), At("Colosseum", 12.4922, 41.8902)}));

    const std::string content = testsupport::ReadFile(gpx);
    // Exactly one error is logged. It names the file, then gives the failing offset, which is the
    // whole file size here, and the data of the last chunk read, which starts at the last multiple
    // of 128. For a 1000-byte file the data would start at byte 896.
    const std::vector<std::string> messages = sink.Messages("FavImportGPX", LogError);
    ASSERT_EQ(messages.size(), 1u);
    const std::string prefix = "Importing of " + gpx + " failed with error: ";
    EXPECT_EQ(messages[0].substr(0, prefix.size()), prefix);
    const std::string tail = ", failed on offset " + std::to_string(content.size())
                             + ", data: " + content.substr(content.size() / 128 * 128);
    EXPECT_EQ(messages[0].substr(messages[0].size() - tail.size()), tail) << messages[0];
    // The progress still accounts for every byte, even though the import failed.
    EXPECT_EQ(progress.DeltaSum(), static_cast<int64_t>(content.size()));
}

TEST(FavCatImportTest, MalformedGpxStopsAtTheFaultAndFillsTheProgress)
{
    TempDir dir;
    // Twenty good waypoints, then one with a mismatched closing tag, then twenty more that must
    // never be reached.
    std::string gpx = "<gpx>";
    for (int i = 0; i < 20; ++i)
        gpx += "<wpt lat=\"50\" lon=\"14\"><name>before " + std::to_string(i) + "</name></wpt>\n";
    gpx += "<wpt lat=\"1\" lon=\"1\"><name>bad</nam></wpt>\n";
    for (int i = 0; i < 20; ++i)
        gpx += "<wpt lat=\"50\" lon=\"14\"><name>after " + std::to_string(i) + "</name></wpt>\n";
    gpx += "</gpx>\n";
    testsupport::WriteFile(dir / "bad.gpx", gpx);
    ProgressLog progress;
    Target target(dir, &progress.notify);
    CaptureSink sink("FavImportGPX", LogError);
    EXPECT_EQ(target.category.ImportFile(dir / "bad.gpx"), -1);
    const std::vector<Row> rows = StoredRows(target.path);
    // Only the waypoints before the fault are stored; the parser does not resume after the error.
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows.back().name, "before 19");
    EXPECT_EQ(sink.Messages("FavImportGPX").size(), 1u);
    // The chunks read, then the rest of the file in one event.
    EXPECT_EQ(progress.DeltaSum(), static_cast<int64_t>(gpx.size()));
    // After the fault, the unread remainder is reported in a single event, so that event's delta
    // exceeds the 128-byte chunk size.
    EXPECT_GT(progress.entries.back().delta, 128);
}

TEST(FavCatImportTest, CommentAndDescriptionAreJoinedOnceEach)
{
    // Each case lists the cmt and desc elements of one waypoint and the comments column expected
    // from them. Texts are joined with a newline, a text equal to the other one is kept once, and
    // an empty cmt adds nothing.
    const struct
    {
        const char* elements;
        const char* comments;
    } cases[] = {
        {"<cmt>Old Town Square</cmt><desc>Old Town Square</desc>", "Old Town Square"},
        {"<cmt>Cathedral</cmt><desc>Good coffee</desc>", "Cathedral\nGood coffee"},
        {"<cmt>Cathedral</cmt>", "Cathedral"},
        {"<desc>Good coffee</desc>", "Good coffee"},
        {"<desc>Good coffee</desc><cmt></cmt>", "Good coffee"},
        {"", ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        testsupport::WriteFile(dir / "one.gpx", std::string("<gpx><wpt lat=\"50\" lon=\"14\"><name>P</name>")
                                                    + c.elements + "</wpt></gpx>");
        Target target(dir);
        ASSERT_EQ(target.category.ImportFile(dir / "one.gpx"), 1) << c.elements;
        EXPECT_EQ(StoredRows(target.path), std::vector<Row>{At("P", 14, 50, c.comments)}) << c.elements;
    }
}

TEST(FavCatImportTest, WaypointsThatGpsbabelWroteFromCsv)
{
    // The test is skipped rather than failed when the gpsbabel program cannot be found.
    if (testsupport::GpsbabelProgram().empty())
        GTEST_SKIP() << "gpsbabel is not installed (Debian package gpsbabel)";
    TempDir dir;
    // gpsbabel writes a point's description as cmt and its comment as desc,
    // and a point with neither gets its name in both.
    testsupport::WriteFile(dir / "places.csv", "Name,Latitude,Longitude,Description,Comment\n"
                                               "Old Town Square,50.0875,14.4213,Old Town Square,\n"
                                               "Petrov,49.1910,16.6075,Cathedral,Good coffee nearby\n"
                                               "Špilberk,49.1947,16.5997,,\n");
    const std::vector<Row> expected = {
        At("Old Town Square", 14.4213, 50.0875, "Old Town Square"),
        At("Petrov", 16.6075, 49.1910, "Cathedral\nGood coffee nearby"),
        At("Špilberk", 16.5997, 49.1947, "Špilberk"),
    };
    // Each GPX version gets its own category directory, so the second conversion does not import
    // into the first version's rows.
    for (const char* version : {"1.0", "1.1"}) {
        const std::string gpx = dir / (std::string("places-") + version + ".gpx");
        ASSERT_TRUE(testsupport::RunGpsbabel({"-i", "unicsv", "-f", dir / "places.csv", "-o",
                                              std::string("gpx,gpxver=") + version, "-F", gpx}));
        TempDir categoryDir;
        Target target(categoryDir);
        EXPECT_EQ(target.category.ImportFile(gpx), 3) << version;
        EXPECT_EQ(StoredRows(target.path), expected) << version << "\n" << testsupport::ReadFile(gpx);
    }
}

TEST(FavCatImportTest, UnreadableGpxImportsNothing)
{
    TempDir dir;
    Target target(dir);
    // Silences the log of the "File" channel, which reports the missing input. The import returns
    // -1 and stores nothing.
    CaptureSink quiet("File");
    EXPECT_EQ(target.category.ImportFile(dir / "missing.gpx"), -1);
    EXPECT_TRUE(StoredRows(target.path).empty());
}

TEST(FavCatImportTest, DelimitedLinesBecomeFavouritesAndShortLinesAreSkipped)
{
    TempDir dir;
    const std::string csv = Copy(dir, "places.csv", "places.csv");
    ProgressLog progress;
    Target target(dir, &progress.notify);
    // The fixture's lines are read as name, address, phone, mail, web, lon, lat, comments; the
    // eight lines with a position and a name are stored.
    EXPECT_EQ(target.category.ImportFile(csv), 6);

    const double dmsLongitude = 14 + 25 / 60.0 + 16.68 / 3600;
    const std::vector<Row> expected = {
        At("Café Louvre", 14.4187, 50.0820, "upstairs \"\"since\"\" 1902"), // only the outer quotes go
        At("Cafe-bar Zlatá", 14.4213, 50.0875, "integer units"),
        At("DMS apostrophes", dmsLongitude, 50.0875),
        At("DMS acute", dmsLongitude, 50.0875, "acute marks"),
        // "No longitude" (line 7) is left out and the import goes on
        At("After the gap", 15.5, 49.5, "still imported"),
        // "Short line" (line 9) has seven fields: skipped, where it once ended the import
        At("Never read", 16.0, 48.0, "after the short line"),
    };
    EXPECT_EQ(StoredRows(target.path), expected);
    EXPECT_EQ(LongitudeToGrid(dmsLongitude), LongitudeToGrid(14.4213));
    Inspector db(target.path);
    // The first row's address, phone, mail and web fields are stored in their own columns; the
    // test joins them with '|' to compare them in one string.
    EXPECT_EQ(db.Text("select address || '|' || phone || '|' || mail || '|' || web from fav where id=1"),
              "Národní 22, Praha|+420 224 930 949|info@cafelouvre.cz|www.cafelouvre.cz");
    const ImportReport& report = target.category.LastImportReport();
    EXPECT_FALSE(report.waypoints);
    EXPECT_EQ(report.imported, 6);
    EXPECT_EQ(report.first,
              (std::vector<ImportReport::Skipped>{{7, SkipReason::NoPosition}, {9, SkipReason::ShortLine}}));

    const std::string content = testsupport::ReadFile(csv);
    // Delimited progress is a start event, then a state 0 event with delta 0 that announces the
    // total, then one event for each line that is not blank. Together the deltas cover every byte
    // of the file.
    ASSERT_GE(progress.entries.size(), 2u);
    EXPECT_EQ(progress.entries[0].state, 1);
    EXPECT_EQ(progress.entries[0].name, csv);
    EXPECT_EQ(progress.entries[1].state, 0);
    EXPECT_EQ(progress.entries[1].delta, 0);
    EXPECT_EQ(progress.entries[1].total, static_cast<int64_t>(content.size()));
    // One event a line that is not blank, and every byte reported.
    EXPECT_EQ(progress.entries.size(), 2u + 8u);
    EXPECT_EQ(progress.DeltaSum(), static_cast<int64_t>(content.size()));
}

TEST(FavCatImportTest, TheHeaderChoosesTheDelimiter)
{
    struct Case
    {
        std::string header;
        std::string line; // one record
        std::string name;
        std::string comments;
    };
    // A tab in the header makes the tab the delimiter even if a semicolon is present too. A header
    // with only semicolons makes the semicolon the delimiter, and a comma is never one. Each
    // record line has eight fields, so the other characters stay inside the name and the comments.
    const Case cases[] = {
        {"name\tlon\tlat", "a;b\t\t\t\t\t14.5\t50.5\tc;d", "a;b", "c;d"},
        {"name;lon;lat", "a\tb;;;;;14.5;50.5;c\td", "a\tb", "c\td"},
        {"name\tlon;lat", "a;b\t\t\t\t\t14.5\t50.5\tc;d", "a;b", "c;d"}, // both: the tab
        {"name,lon,lat", "a,b\t\t\t\t\t14.5\t50.5\tc,d", "a,b", "c,d"},  // a comma never delimits
        {"", "a,b\t\t\t\t\t14.5\t50.5\tc", "a,b", "c"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The same record is written twice so that at least one line after the first data line is
        // checked as well.
        testsupport::WriteFile(dir / "in.csv", c.header + "\n" + c.line + "\n" + c.line + "\n");
        Target target(dir);
        EXPECT_EQ(target.category.ImportFile(dir / "in.csv"), 2) << c.header;
        const std::vector<Row> rows = StoredRows(target.path);
        ASSERT_EQ(rows.size(), 2u) << c.header;
        EXPECT_EQ(rows[0], At(c.name, 14.5, 50.5, c.comments)) << c.header;
    }
}

// What each kind of bad record does to an import: the rows stored and the
// report, in both formats.
TEST(FavCatImportTest, RecordsWithoutAPlaceOrANameAreSkippedAndReported)
{
    using S = ImportReport::Skipped;
    constexpr auto kNoPosition = SkipReason::NoPosition;
    constexpr auto kNotANumber = SkipReason::NotANumber;
    constexpr auto kOutOfRange = SkipReason::OutOfRange;
    constexpr auto kNoName = SkipReason::NoName;
    constexpr auto kShortLine = SkipReason::ShortLine;
    // Each case gives the input, the rows expected to be stored, the total skip count, the skips
    // expected in report.first, and whether the file was taken as comma separated.
    const struct Case
    {
        const char* what;
        const char* file;
        std::string content;
        std::vector<Row> rows;
        int skipped;
        std::vector<S> first;
        bool comma;
    } cases[] = {
        {"gpx: out of range, not numbers, missing, nameless",
         "in.gpx",
         "<gpx><wpt lat=\"50\" lon=\"14\"><name>good</name></wpt>\n"
         "<wpt lat=\"200\" lon=\"14\"><name>north of the pole</name></wpt>\n"
         "<wpt lat=\"50\" lon=\"abc\"><name>no number</name></wpt>\n"
         "<wpt lon=\"14\"><name>no latitude</name></wpt>\n"
         "<wpt lat=\"50\" lon=\"14\"></wpt>\n"
         "<wpt lat=\"50\" lon=\"14\"><name> </name></wpt>\n"
         "<wpt lat=\"-90\" lon=\"180\"><name>edge</name></wpt>\n"
         "<wpt lat=\"50\" lon=\"-180.5\"><name>west of the grid</name></wpt>\n"
         "<wpt lat=\"inf\" lon=\"nan\"><name>infinite</name></wpt></gpx>\n",
         {At("good", 14, 50), At("edge", 180, -90)},
         7,
         {{2, kOutOfRange}, {3, kNotANumber}, {4, kNoPosition}, {5, kNoName}, {6, kNoName}},
         false},
        {"delimited: out of range, not numbers, missing, nameless, short line",
         "in.csv",
         "name;address;phone;mail;web;lon;lat;comments\n"
         "good;;;;;14.5;50.5;\n"
         "latitude 95.5;;;;;14.5;95.5;\n"
         "words;;;;;east;north;\n"
         "\n"
         ";;;;;14.5;50.5;nameless\n"
         "short;;;14.5;50.5\n"
         "no latitude;;;;;14.5;;\n"
         "far east;;;;;1e300;50.5;\n"
         "after;;;;;-14.5;-50.5;still read",
         {At("good", 14.5, 50.5), At("after", -14.5, -50.5, "still read")},
         6,
         {{3, kOutOfRange}, {4, kNotANumber}, {6, kNoName}, {7, kShortLine}, {8, kNoPosition}},
         false},
        {"a comma file",
         "in.csv",
         "name,address,phone,mail,web,lon,lat,comments\r\n"
         "Louvre,Paris,,,,2.3376,48.8606,museum\r\n"
         "Prado,Madrid,,,,-3.6921,40.4138,museum\r\n",
         {},
         2,
         {{2, kShortLine}, {3, kShortLine}},
         true},
        {"a short line with a comma or two is no comma file",
         "in.csv",
         "name\tlon\tlat\n"
         "a, b\t14.5\t50.5\n",
         {},
         1,
         {{2, kShortLine}},
         false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        testsupport::WriteFile(dir / c.file, c.content);
        Target target(dir);
        EXPECT_EQ(target.category.ImportFile(dir / c.file), static_cast<int>(c.rows.size())) << c.what;
        EXPECT_EQ(StoredRows(target.path), c.rows) << c.what;
        const ImportReport& report = target.category.LastImportReport();
        EXPECT_EQ(report.imported, static_cast<int>(c.rows.size())) << c.what;
        EXPECT_EQ(report.skipped, c.skipped) << c.what;
        EXPECT_EQ(report.first, c.first) << c.what;
        EXPECT_EQ(report.commaSeparated, c.comma) << c.what;
    }
}

TEST(FavCatImportTest, SurplusFieldsAreIgnoredLineByLine)
{
    TempDir dir;
    // Fields past the eighth are dropped from that line only. The next line is read normally, and
    // so is a last line without a line end.
    testsupport::WriteFile(dir / "in.csv", "h\n"
                                           "long\ta\tp\tm\tw\t14.5\t50.5\tnote\textra\tmore\n"
                                           "next\t\t\t\t\t15.5\t51.5\tnext note\n"
                                           "last\t\t\t\t\t16.5\t52.5\tno line end");
    Target target(dir);
    EXPECT_EQ(target.category.ImportFile(dir / "in.csv"), 3);
    EXPECT_EQ(StoredRows(target.path),
              (std::vector<Row>{At("long", 14.5, 50.5, "note"), At("next", 15.5, 51.5, "next note"),
                                At("last", 16.5, 52.5, "no line end")}));
}

TEST(FavCatImportTest, StoppedImportDeletesTheCategoryFile)
{
    // The listener stops the import on the fourth progress event. ImportFile then returns -1, the
    // category file is deleted, the category is neither open nor running, and fewer bytes than the
    // whole file have been reported.
    for (const char* fixture : {"prague.gpx", "places.csv"}) {
        TempDir dir;
        const std::string input = Copy(dir, fixture, fixture);
        ProgressLog progress;
        Target target(dir, &progress.notify);
        int seen = 0;
        Connect(progress.notify, [&](common::eventloop::Event&) {
            if (++seen == 4)
                target.category.StopImport();
        });
        EXPECT_EQ(target.category.ImportFile(input), -1) << fixture;
        EXPECT_FALSE(common::file::FileExists(target.path)) << fixture;
        EXPECT_FALSE(target.category.IsOpen());
        EXPECT_FALSE(target.category.IsImportRunning());
        EXPECT_LT(progress.DeltaSum(), static_cast<int64_t>(testsupport::ReadFile(input).size())) << fixture;
    }

    // A stop that comes before the import starts is not lost.
    TempDir dir;
    const std::string input = Copy(dir, "places.csv", "places.csv");
    Target target(dir);
    // A stop requested before ImportFile is called still takes effect: the import fails and the
    // category file is removed.
    target.category.StopImport();
    EXPECT_EQ(target.category.ImportFile(input), -1);
    EXPECT_FALSE(common::file::FileExists(target.path));
}

TEST(FavCatImportTest, FinishedImportTakesTheCompanionPicture)
{
    TempDir dir;
    const std::string csv = Copy(dir, "places.csv", "trip.csv");
    // A GIF with the same base name as the input sits next to it. After the import, the category
    // records it as dir/trip.gif.mlc in images and stores that file's IconIdentOf in opt.
    Copy(dir, "icon.gif", "trip.gif");
    Target target(dir);
    EXPECT_EQ(target.category.ImportFile(csv), 6);
    Inspector db(target.path);
    EXPECT_EQ(db.Text("select icon_name from images"), dir / "trip.gif.mlc");
    EXPECT_EQ(static_cast<uint32_t>(db.Int("select icon_ident from opt")), IconIdentOf(dir / "trip.gif.mlc"));
}

TEST(FavCatImportTest, ProgressWaitsWhileTheListenerIsBehind)
{
    TempDir dir;
    const std::string gpx = Copy(dir, "prague.gpx", "prague.gpx");
    const int64_t size = static_cast<int64_t>(testsupport::ReadFile(gpx).size());
    // The notifier delivers events on the owner thread. That thread is blocked by the posted wait,
    // so no event can be handled while the import runs.
    common::thread::Thread owner;
    ASSERT_TRUE(owner.CreateThread());
    std::vector<int64_t> deltas; // written on the owner's thread, read after it has drained
    common::eventloop::NotifierOf<FavImportProgressEvent> notify(&owner);
    Connect(notify, [&deltas](FavImportProgressEvent& progress) {
        if (progress.state == FavImportProgressEvent::kProgress)
            deltas.push_back(progress.delta);
    });
    // The listener's thread is held up for the whole import: after the first
    // chunk's event every byte waits for the final report.
    auto release = std::make_shared<platform::WaitHandle>(true);
    // Blocks the owner thread for up to 20 s until release is set after the import.
    ASSERT_TRUE(common::eventloop::PostAsyncCall(owner, [release] { release->Wait(20000); }));
    {
        // The Target lives inside this block, so the category is destroyed before the listener
        // thread is released.
        Target target(dir, &notify);
        EXPECT_EQ(target.category.ImportFile(gpx), 2);
    }
    release->Set();
    auto drained = std::make_shared<platform::WaitHandle>(true);
    // Posted after the release, this call runs only once the queued progress events have been
    // delivered. Reading deltas after it is safe.
    ASSERT_TRUE(common::eventloop::PostAsyncCall(owner, [drained] { drained->Set(); }));
    ASSERT_TRUE(drained->Wait(20000));
    EXPECT_TRUE(owner.HardStop());
    // While the listener is behind, progress is not queued chunk by chunk: the first 128-byte
    // chunk is one event and all the remaining bytes come in a single later event.
    EXPECT_EQ(deltas, (std::vector<int64_t>{128, size - 128}));
}

} // namespace
