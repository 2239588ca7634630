// The queries the install page makes to build its grid, over the database
// that the catalogue-merge benchmark builds (10 000 packages, 30 000 files,
// 500 groups), for a Czech user so that the display names are collated.

#include "Bench.h"
#include "CatalogueGenerator.h"
#include "updaterlib/GroupModel.h"
#include "updaterlib/LocalizationConfig.h"
#include "updaterlib/PackageDatabase.h"
#include "updaterlib/PackageModel.h"
#include "updaterlib/PackageParser.h"
#include "updaterlib/UpdaterService.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

namespace {

using updaterlib::GroupModel;
using updaterlib::PackageDatabase;
using updaterlib::PackageModel;

class CzechUser : public updaterlib::LocalizationConfig
{
public:
    std::string_view GetLanguageCode() const override { return "cs"; }
    const char* GetLanguageName() const override { return "czech"; }
    void GetDataDirectory(std::string&) const override {}
};

// A model made with these stays empty without a query.
constexpr int kNoGroup = -2;
constexpr int kNoVariant = -1;

// CPU seconds this thread has used, which the load of the machine does not inflate.
double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// What the grid would show; the sums keep the cell reads from being dropped.
struct Grid
{
    int groups = 0;
    int packageRows = 0;
    double selectedBytes = 0;
    size_t textBytes = 0;
};

// The install page's walk: for each group of `groups`, its package model and
// its sub-group model; a group with neither is left out, else its sub-groups
// follow, then its packages, each read for the cells a grid row shows. With
// `trustCounts` a group whose children_count is 0 gets no sub-group model:
// that model would list exactly the children its parent's row counted.
void AddGroups(PackageDatabase& db, const GroupModel& groups, int variant, bool trustCounts, Grid& grid)
{
    for (int row = 0; row < groups.GetRowCount(); ++row) {
        const int id = groups.GetIntValue(row, GroupModel::kGroupId);
        const PackageModel packages(&db, id, variant);
        const bool hasChildren = !trustCounts || groups.GetIntValue(row, GroupModel::kChildrenCount) > 0;
        const GroupModel children(&db, hasChildren ? id : kNoGroup, hasChildren ? variant : kNoVariant);
        if (packages.GetRowCount() == 0 && children.GetRowCount() == 0)
            continue;
        ++grid.groups;
        grid.textBytes += std::string(groups.GetTextValue(row, GroupModel::kGroupName)).size()
                          + std::string(groups.GetTextValue(row, GroupModel::kDescription)).size();
        AddGroups(db, children, variant, trustCounts, grid);
        for (int p = 0; p < packages.GetRowCount(); ++p) {
            ++grid.packageRows;
            grid.textBytes += std::string(packages.GetTextValue(p, PackageModel::kName)).size()
                              + std::string(packages.GetTextValue(p, PackageModel::kDescription)).size();
            const bool ticked = packages.GetIntValue(p, PackageModel::kMandatory) != 0
                                || packages.Status(p) == updaterlib::PackageStatus::Preparing
                                || packages.GetIntValue(p, PackageModel::kType) == 2
                                || packages.GetIntValue(p, PackageModel::kType) == 8;
            if (ticked)
                grid.selectedBytes += packages.GetIntValue(p, PackageModel::kSize)
                                      - packages.GetIntValue(p, PackageModel::kOldSize);
            grid.textBytes += static_cast<size_t>(packages.GetIntValue(p, PackageModel::kId) > 0);
        }
    }
}

std::vector<bench::Figure> ModelQueries(const bench::Options& options)
{
    const bench::CatalogueShape shape;
    const std::string catalogue = options.workDir + "/catalogue-10000.xml";
    bench::WriteCatalogue(catalogue, shape);
    updaterlib::PackageParser parser;
    if (!parser.ParseFile(catalogue)) {
        std::fprintf(stderr, "model-queries: the generated catalogue does not parse\n");
        return {};
    }
    const std::string folder = options.workDir + "/models";
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);
    const CzechUser czech;
    PackageDatabase db(nullptr);
    if (db.Init(&czech, folder) != updaterlib::DbResult::Ok
        || db.UpdateDatabase(parser.Groups(), parser.Packages()) != updaterlib::DbResult::Ok) {
        std::fprintf(stderr, "model-queries: cannot build the database\n");
        return {};
    }

    // Every package is in one group, every tenth in a second one; every group
    // but the top ones holds packages.
    const int expectedRows = shape.packages + (shape.packages + 9) / 10;
    const int install = updaterlib::UpdaterService::kVariantInstall;
    std::vector<bench::Figure> figures;
    for (const bool trustCounts : {false, true}) {
        std::vector<double> times;
        std::vector<double> cpuTimes;
        Grid grid;
        for (int run = 0; run < options.runs; ++run) {
            grid = Grid();
            const double start = bench::Seconds();
            const double cpuStart = ThreadCpuSeconds();
            const GroupModel top(&db, -1, install);
            AddGroups(db, top, install, trustCounts, grid);
            cpuTimes.push_back(ThreadCpuSeconds() - cpuStart);
            times.push_back(bench::Seconds() - start);
            if (grid.groups != shape.groups || grid.packageRows != expectedRows) {
                std::fprintf(stderr,
                             "model-queries: the grid has %d groups and %d package rows, not %d and %d\n",
                             grid.groups, grid.packageRows, shape.groups, expectedRows);
                return {};
            }
        }
        // The page asks no sub-group model of a group whose count is 0; the
        // walk that asks every one shows what that saves.
        const std::string label =
            trustCounts ? "install page model queries" : "install page models, every sub-group model asked";
        const std::string shapeText =
            " (" + std::to_string(grid.groups) + " groups, " + std::to_string(grid.packageRows) + " rows)";
        figures.push_back(
            {label + shapeText, bench::Median(times) * 1000, "ms", "", 0, 0, trustCounts ? "< 100 ms" : ""});
        figures.push_back({label + ": CPU time", bench::Median(cpuTimes) * 1000, "ms", "", 0, 0, ""});
    }
    return figures;
}

QND_BENCHMARK("model-queries", ModelQueries);

} // namespace
