/*
 * Measures how fast a favourites category imports 100 000 generated points from a GPX file and
 * from a CSV file, against the sqlite3 tool running an SQL script that inserts the same rows in
 * one transaction. MakePoint builds each row from its index alone, so WriteGpx, WriteCsv and
 * WriteReferenceSql all describe the same points, and EnsureFile writes each input only when it is
 * missing or empty. ImportFavourites then alternates one TimeImport and one TimeReference per run
 * into the same target path. For each format it reports the median rows per second and its ratio
 * to the reference. Import progress events go to a notifier on a separate event thread that lives
 * for the whole benchmark.
 */
#include "Bench.h"
#include "libs/common/eventloop/AsyncCall.h"
#include "libs/common/eventloop/Notifier.h"
#include "libs/common/thread/Thread.h"
#include "melcoralib/favorites/CoordinateText.h"
#include "melcoralib/favorites/FavCat.h"
#include "melcoralib/favorites/GridUnits.h"
#include "melcoralib/favorites/SearchFolding.h"
#include "platform/WaitHandle.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using melcoralib::favorites::FavCat;

constexpr int kRows = 100000;

// One favourite of the generated files, as both readers and the reference store it.
struct Point
{
    std::string name;
    std::string comments;
    std::string address;
    std::string phone;
    std::string mail;
    std::string web;
    double lon;
    double lat;
};

// Each row depends only on i. E.g. i = 2345 gives lon 12.0 + 345 * 0.005 = 13.725 and lat 48.5 + 2
// * 0.02 = 48.54, so the 100 000 points form a grid of 1000 columns by 100 rows.
Point MakePoint(int i, bool contacts)
{
    Point p;
    p.name = "Waypoint " + std::to_string(i) + " Café na náměstí";
    p.comments = "generated point number " + std::to_string(i);
    // Only the CSV and its reference fill the contact fields. The GPX reference stores them empty.
    if (contacts) {
        p.address = "Street " + std::to_string(i % 500) + ", Town " + std::to_string(i / 500);
        p.phone = "+420 600 " + std::to_string(100000 + i);
        p.mail = "poi" + std::to_string(i) + "@example.org";
        p.web = "www.example.org/poi/" + std::to_string(i);
    }
    p.lon = 12.0 + (i % 1000) * 0.005;
    p.lat = 48.5 + (i / 1000) * 0.02;
    return p;
}

std::string Fixed(double value)
{
    char text[32];
    // Every file gets the same six-decimal text, so both importers and the reference start from
    // identical numbers.
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

bool WriteGpx(const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"bench\">\n";
    for (int i = 0; i < kRows; ++i) {
        const Point p = MakePoint(i, false);
        out << "  <wpt lat=\"" << Fixed(p.lat) << "\" lon=\"" << Fixed(p.lon) << "\">\n    <ele>"
            << (200 + i % 300) << "</ele>\n    <name>" << p.name << "</name>\n    <cmt>" << p.comments
            << "</cmt>\n    <sym>Flag</sym>\n  </wpt>\n";
    }
    out << "</gpx>\n";
    // A failed write leaves the stream failed, and this function then returns false, so EnsureFile
    // reports the failure.
    return static_cast<bool>(out);
}

bool WriteCsv(const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "name;address;phone;mail;web;lon;lat;comments\n";
    for (int i = 0; i < kRows; ++i) {
        const Point p = MakePoint(i, true);
        out << '"' << p.name << "\";" << p.address << ';' << p.phone << ';' << p.mail << ';' << p.web << ';'
            << Fixed(p.lon) << ';' << Fixed(p.lat) << ';' << p.comments << "\n";
    }
    return static_cast<bool>(out);
}

// The same rows for the sqlite3 tool: one transaction into a table of the
// category's shape, with its indexes.
bool WriteReferenceSql(const std::string& path, bool contacts)
{
    using namespace melcoralib::favorites;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "create table fav(id integer primary key autoincrement, sname varchar, name varchar, comments "
           "varchar, "
           "lat integer, lon integer, address varchar, phone varchar, mail varchar, web varchar, type "
           "integer);\n"
           "create index id on fav(id);\ncreate index name on fav(name);\ncreate index pos on fav(lat, "
           "lon);\n"
           "begin transaction;\n";
    for (int i = 0; i < kRows; ++i) {
        const Point p = MakePoint(i, contacts);
        // The grid integers come from ReadNumber applied to the same six-decimal text the input
        // files hold. A value it cannot read becomes 0.
        out << "insert into fav(sname, name, comments, lat, lon, address, phone, mail, web, type) values('"
            << FoldSearchName(p.name) << "', '" << p.name << "', '" << p.comments << "', "
            << LatitudeToGrid(ReadNumber(Fixed(p.lat)).value_or(0)) << ", "
            << LongitudeToGrid(ReadNumber(Fixed(p.lon)).value_or(0)) << ", '" << p.address << "', '"
            << p.phone << "', '" << p.mail << "', '" << p.web << "', 0);\n";
    }
    out << "commit;\n";
    return static_cast<bool>(out);
}

// A file made once and kept while its generator's output stays the same size.
bool EnsureFile(const std::string& path, const std::function<bool(const std::string&)>& write)
{
    std::error_code ec;
    // An existing non-empty file is reused without its content being checked, so a changed
    // generator takes effect only after the old file is deleted.
    if (std::filesystem::exists(path, ec) && std::filesystem::file_size(path, ec) > 0)
        return true;
    return write(path);
}

// Seconds for one import into a new category; the progress events go to a
// notifier served by another thread's loop, as an import job's do.
double TimeImport(const std::string& input, const std::string& target, common::thread::Thread& owner)
{
    std::error_code ec;
    // Removing the target first means each run imports into a target without the previous run's
    // rows.
    std::filesystem::remove(target, ec);
    common::eventloop::NotifierOf<melcoralib::favorites::FavImportProgressEvent> notify(&owner);
    FavCat category(&notify);
    category.SetPath(target);
    const double start = bench::Seconds();
    // A failed Create gives -1, which then fails the row-count check below.
    const int imported = category.Create() ? category.ImportFile(input) : -1;
    const double elapsed = bench::Seconds() - start;
    // The notifier must outlive the events still queued for it.
    auto drained = std::make_shared<platform::WaitHandle>(true);
    common::eventloop::PostAsyncCall(owner, [drained] { drained->Set(); });
    drained->Wait(60000);
    if (imported != kRows) {
        std::fprintf(stderr, "favourites-import: %s imported %d rows, not %d\n", input.c_str(), imported,
                     kRows);
        return -1;
    }
    return elapsed;
}

double TimeReference(const std::string& sql, const std::string& target)
{
    std::error_code ec;
    std::filesystem::remove(target, ec);
    return bench::TimeCommand("sqlite3 '" + target + "' < '" + sql + "'");
}

std::vector<bench::Figure> ImportFavourites(const bench::Options& options)
{
    const std::string gpx = options.workDir + "/favourites-100000.gpx";
    const std::string csv = options.workDir + "/favourites-100000.csv";
    const std::string gpxSql = options.workDir + "/favourites-gpx-100000.sql";
    const std::string csvSql = options.workDir + "/favourites-csv-100000.sql";
    if (!EnsureFile(gpx, WriteGpx) || !EnsureFile(csv, WriteCsv)
        || !EnsureFile(gpxSql, [](const std::string& p) { return WriteReferenceSql(p, false); })
        || !EnsureFile(csvSql, [](const std::string& p) { return WriteReferenceSql(p, true); })) {
        std::fprintf(stderr, "favourites-import: cannot write the input files\n");
        return {};
    }
    common::thread::Thread owner;
    if (!owner.CreateThread()) {
        std::fprintf(stderr, "favourites-import: cannot start the event thread\n");
        return {};
    }
    const std::string target = options.workDir + "/favourites-target";
    std::vector<bench::Figure> figures;
    for (const auto& [label, input, sql] : {std::make_tuple("GPX import, 100 000 waypoints", gpx, gpxSql),
                                            std::make_tuple("CSV import, 100 000 lines", csv, csvSql)}) {
        std::vector<double> ours;
        std::vector<double> reference;
        for (int run = 0; run < options.runs; ++run) {
            ours.push_back(TimeImport(input, target, owner));
            reference.push_back(TimeReference(sql, target));
            // TimeImport returns -1 on failure. If either side fails, the benchmark ends and
            // returns only the figures of the formats already finished.
            if (ours.back() <= 0 || reference.back() <= 0) {
                std::fprintf(stderr, "favourites-import: a run failed\n");
                owner.HardStop();
                return figures;
            }
        }
        // Rates come from median seconds. E.g. a median of 0.8 s gives 125 000 rows/s, and against
        // a reference of 250 000 rows/s the ratio is 0.5.
        const double ourRate = kRows / bench::Median(ours);
        const double referenceRate = kRows / bench::Median(reference);
        figures.push_back({label, ourRate, "rows/s", "sqlite3, one transaction", referenceRate,
                           ourRate / referenceRate, "≥ 0.5"});
    }
    std::error_code ec;
    std::filesystem::remove(target, ec);
    owner.HardStop();
    return figures;
}

QND_BENCHMARK("favourites-import", ImportFavourites);

} // namespace
