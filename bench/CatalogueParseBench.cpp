/*
 * Measures how fast PackageParser reads the generated catalogue, in decimal megabytes per second.
 * It takes the median over runs and uses a new parser each time. A failed parse, or a package
 * count other than 10 000, answers no figures.
 */
#include "Bench.h"
#include "CatalogueGenerator.h"
#include "updaterlib/PackageParser.h"

#include <cstdio>

namespace {

// Parsing throughput of the catalogue parser over the generated 10 000-package catalogue.
std::vector<bench::Figure> ParseCatalogue(const bench::Options& options)
{
    const std::string catalogue = options.workDir + "/catalogue-10000.xml";
    const long long bytes = bench::WriteCatalogue(catalogue, bench::CatalogueShape{});
    std::vector<double> rates;
    for (int run = 0; run < options.runs; ++run) {
        updaterlib::PackageParser parser;
        const double start = bench::Seconds();
        const bool ok = parser.ParseFile(catalogue);
        const double elapsed = bench::Seconds() - start;
        if (!ok || parser.Packages().size() != 10000) {
            std::fprintf(stderr, "catalogue-parse: the generated catalogue does not parse\n");
            return {};
        }
        rates.push_back(static_cast<double>(bytes) / 1e6 / elapsed);
    }
    // The label gives the size in whole megabytes, rounded down.
    return {{"catalogue parse (" + std::to_string(bytes / 1000000) + " MB)", bench::Median(rates), "MB/s", "",
             0, 0, "≥ 20 MB/s"}};
}

QND_BENCHMARK("catalogue-parse", ParseCatalogue);

} // namespace
