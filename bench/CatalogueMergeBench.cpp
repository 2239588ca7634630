/*
 * Times two merges of the generated 10 000-package catalogue into a new database: first into an
 * empty one, then the same groups and packages again. The catalogue is parsed once, outside the
 * timing, so only UpdateDatabase is measured. Each run deletes and recreates the database folder
 * first. A failure to parse, create or merge answers no figures.
 */
#include "Bench.h"
#include "CatalogueGenerator.h"
#include "updaterlib/PackageDatabase.h"
#include "updaterlib/PackageParser.h"

#include <cstdio>
#include <filesystem>

namespace {

// Merging a large catalogue into an empty database, then again (every package
// then exists and is updated). Each run starts from a fresh file.
std::vector<bench::Figure> MergeCatalogue(const bench::Options& options)
{
    const std::string catalogue = options.workDir + "/catalogue-10000.xml";
    bench::WriteCatalogue(catalogue, bench::CatalogueShape{});
    updaterlib::PackageParser parser;
    if (!parser.ParseFile(catalogue)) {
        std::fprintf(stderr, "catalogue-merge: the generated catalogue does not parse\n");
        return {};
    }
    std::vector<double> first;
    std::vector<double> second;
    const std::string folder = options.workDir + "/merge";
    for (int run = 0; run < options.runs; ++run) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        std::filesystem::create_directories(folder, ec);
        updaterlib::PackageDatabase db(nullptr);
        if (db.Init(nullptr, folder) != updaterlib::DbResult::Ok) {
            std::fprintf(stderr, "catalogue-merge: cannot create the database\n");
            return {};
        }
        double start = bench::Seconds();
        const auto a = db.UpdateDatabase(parser.Groups(), parser.Packages());
        first.push_back(bench::Seconds() - start);
        start = bench::Seconds();
        // The second call meets every package already stored by the first.
        const auto b = db.UpdateDatabase(parser.Groups(), parser.Packages());
        second.push_back(bench::Seconds() - start);
        if (a != updaterlib::DbResult::Ok || b != updaterlib::DbResult::Ok) {
            std::fprintf(stderr, "catalogue-merge: merge failed (%d, %d)\n", static_cast<int>(a),
                         static_cast<int>(b));
            return {};
        }
    }
    return {
        {"merge 10k packages/30k files/500 groups, empty", bench::Median(first), "s", "", 0, 0, "< 2 s"},
        {"merge the same catalogue again (all updates)", bench::Median(second), "s", "", 0, 0, "< 2 s"},
    };
}

QND_BENCHMARK("catalogue-merge", MergeCatalogue);

} // namespace
