/*
 * Tests the package and group models built over a package database. Each fixture test initialises
 * a fresh database in a temporary folder with a fixed language, merges groups and packages into
 * it, and sometimes edits rows straight through SQL on the "packages" file to reach states a merge
 * does not give. It then reads the models' rows, cells and column metadata. Variant 0 lists what
 * can be installed and variant 1 what can be uninstalled. Further tests cover ordering by the
 * language's collation, NULL and flag handling, out-of-range access, and models given no database
 * or an unopened one.
 */
#include "support/TempDir.h"
#include "support/engine/UpdaterTestSupport.h"
#include "updaterlib/GroupModel.h"
#include "updaterlib/PackageDatabase.h"
#include "updaterlib/PackageModel.h"

#include <gtest/gtest.h>

namespace {

using namespace updatertest;
using updaterlib::DbResult;
using updaterlib::GroupModel;
using updaterlib::Package;
using updaterlib::PackageGroup;
using updaterlib::PackageModel;

// Variant numbers handed to the models; any other value yields an empty model, as
// NothingForAnotherVariantOrNoDatabase checks.
constexpr int kInstall = 0;
constexpr int kUninstall = 1;

class ModelTest : public ::testing::Test
{
protected:
    // Every helper below works on the database file this Init creates in dir, so a failed Init
    // stops the test before its body runs.
    void SetUp() override { ASSERT_EQ(m_database.Init(&m_language, dir.Path()), DbResult::Ok); }

    void Merge(const std::vector<PackageGroup>& groups, const std::vector<Package>& packages)
    {
        ASSERT_EQ(m_database.UpdateDatabase(groups, packages), DbResult::Ok);
    }
    // Writes to the database file directly, beside the models, to set columns such as status and
    // outdated that the merge does not set.
    void Run(const std::string& sql) { ASSERT_TRUE(Exec(dir / "packages", sql)) << sql; }
    int IdOf(const std::string& table, const std::string& condition)
    {
        const Rows rows = Query(dir / "packages", "SELECT id FROM " + table + " WHERE " + condition);
        // -100 stands for no row or several rows, a value unlike any real id and unlike the -1 the
        // models use for the top level and for no old version.
        return rows.size() == 1 ? std::stoi(rows[0][0]) : -100;
    }
    int Group(const std::string& name) { return IdOf("qnd_groups", "name='" + name + "'"); }
    int PackageId(const std::string& name, const std::string& version)
    {
        return IdOf("qnd_packages", "name='" + name + "' AND version='" + version + "'");
    }
    PackageModel Packages(const std::string& group, int variant)
    {
        // An unknown group name passes -100 as the group id.
        return PackageModel(&m_database, Group(group), variant);
    }

    // One column of every row.
    static std::vector<std::string> Texts(const updaterlib::SnapshotTable& model, int column)
    {
        std::vector<std::string> values;
        for (int row = 0; row < model.GetRowCount(); ++row) {
            const char* text = model.GetTextValue(row, column);
            // A null cell is recorded as "(none)" so it shows up in the comparison instead of a
            // std::string being built from a null pointer.
            values.push_back(text ? text : "(none)");
        }
        return values;
    }
    static std::vector<int32_t> Ints(const updaterlib::SnapshotTable& model, int column)
    {
        std::vector<int32_t> values;
        for (int row = 0; row < model.GetRowCount(); ++row)
            values.push_back(model.GetIntValue(row, column));
        return values;
    }

    testsupport::TempDir dir;
    // The language name passed to Init selects the collation of display names; ModelOrderTest
    // shows "czech" and "english" ordering differently.
    FixedLanguage m_language{"czech"};
    updaterlib::PackageDatabase m_database{nullptr};
};

TEST_F(ModelTest, PackageInTwoGroupsIsARowOfEach)
{
    // A package listed in two groups appears as a row in each group's model, and each group's rows
    // are sorted by display name.
    Merge({MakeGroup("maps"), MakeGroup("favourites")},
          {MakePackage("prague", "1", {"maps", "favourites"}), MakePackage("brno", "1", {"maps"})});
    EXPECT_EQ(Texts(Packages("maps", kInstall), PackageModel::kName),
              (std::vector<std::string>{"brno 1", "prague 1"}));
    EXPECT_EQ(Texts(Packages("favourites", kInstall), PackageModel::kName),
              (std::vector<std::string>{"prague 1"}));
}

// Version 1 is installed and version 2 is offered.
TEST_F(ModelTest, InstalledOlderVersionBesideTheNewOne)
{
    Package first = MakePackage("prague", "1", {"maps"});
    first.size = 100;
    Merge({MakeGroup("maps")}, {first});
    // Marks version 1 installed (status 4) before version 2 is merged, so the second merge keeps
    // it beside the new version instead of replacing it.
    Run("UPDATE qnd_packages SET status=4");
    Package second = MakePackage("prague", "2", {"maps"});
    second.size = 200;
    Merge({MakeGroup("maps")}, {second});
    const int oldId = PackageId("prague", "1");
    const int newId = PackageId("prague", "2");

    const PackageModel install = Packages("maps", kInstall);
    ASSERT_EQ(install.GetRowCount(), 1);
    // The install row is the new version, carrying the installed version's id, version and size in
    // its old_* columns.
    EXPECT_EQ(install.GetIntValue(0, PackageModel::kId), newId);
    EXPECT_STREQ(install.GetTextValue(0, PackageModel::kVersion), "2");
    EXPECT_EQ(install.GetIntValue(0, PackageModel::kSize), 200);
    EXPECT_STREQ(install.GetTextValue(0, PackageModel::kOldVersion), "1");
    EXPECT_EQ(install.GetIntValue(0, PackageModel::kOldSize), 100);
    EXPECT_EQ(install.GetIntValue(0, PackageModel::kOldId), oldId);

    const PackageModel uninstall = Packages("maps", kUninstall);
    ASSERT_EQ(uninstall.GetRowCount(), 1);
    // The uninstall row is the installed old version, flagged outdated, and with no older version
    // behind it: old id -1, empty old version and old size 0.
    EXPECT_EQ(uninstall.GetIntValue(0, PackageModel::kId), oldId);
    EXPECT_EQ(uninstall.GetIntValue(0, PackageModel::kOutdated), 1);
    EXPECT_EQ(uninstall.Status(0), updaterlib::PackageStatus::Installed);
    EXPECT_EQ(uninstall.GetIntValue(0, PackageModel::kOldId), -1);
    EXPECT_STREQ(uninstall.GetTextValue(0, PackageModel::kOldVersion), "");
    EXPECT_EQ(uninstall.GetIntValue(0, PackageModel::kOldSize), 0);
}

// Each variant lists the packages of its own statuses: uninstall what is on
// the target (installed), install everything else, also what a failed or
// stopped run left prepared.
TEST_F(ModelTest, StatusesOfEachVariant)
{
    std::vector<Package> packages;
    for (const char* name : {"s1", "s2", "s3", "s4", "outdated"})
        packages.push_back(MakePackage(name, "1", {"maps"}));
    Merge({MakeGroup("maps")}, packages);
    // Gives s1 to s4 the status of the digit in their name, e.g. substr("s3", 2) is "3", so s3
    // gets status 3.
    Run("UPDATE qnd_packages SET status=CAST(substr(name, 2) AS INTEGER) WHERE name LIKE 's_'");
    Run("UPDATE qnd_packages SET outdated=1, status=1 WHERE name='outdated'");
    // Statuses 1 to 3 are offered for install, but the outdated package with status 1 is not; only
    // status 4 is offered for uninstall.
    EXPECT_EQ(Texts(Packages("maps", kInstall), PackageModel::kName),
              (std::vector<std::string>{"s1 1", "s2 1", "s3 1"}));
    EXPECT_EQ(Texts(Packages("maps", kUninstall), PackageModel::kName), (std::vector<std::string>{"s4 1"}));
    // Install rows with no other version have old id 0, unlike the -1 of an uninstall row.
    EXPECT_EQ(Ints(Packages("maps", kInstall), PackageModel::kOldId), (std::vector<int32_t>{0, 0, 0}));
}

TEST_F(ModelTest, GroupsOfEachVariant)
{
    Merge({MakeGroup("maps"), MakeGroup("europe", "maps"), MakeGroup("asia", "maps"), MakeGroup("voices")},
          {MakePackage("prague", "1", {"europe"}), MakePackage("tokyo", "1", {"asia"}),
           MakePackage("anna", "1", {"voices"})});
    // With prague and anna installed, only tokyo in asia is left to install, and prague in europe
    // and anna in voices are left to uninstall.
    Run("UPDATE qnd_packages SET status=4 WHERE name IN ('prague', 'anna')");
    Run("UPDATE qnd_groups SET required=1, description='All maps' WHERE name='maps'");

    GroupModel topInstall(&m_database, -1, kInstall);
    // The install top level keeps only maps, since voices has nothing left to install; maps counts
    // one child (asia), not two.
    EXPECT_EQ(Texts(topInstall, GroupModel::kGroupName), (std::vector<std::string>{"Group maps"}));
    EXPECT_EQ(Ints(topInstall, GroupModel::kChildrenCount), (std::vector<int32_t>{1}));
    EXPECT_EQ(Ints(topInstall, GroupModel::kRequired), (std::vector<int32_t>{1}));
    EXPECT_EQ(Texts(topInstall, GroupModel::kDescription), (std::vector<std::string>{"All maps"}));
    EXPECT_EQ(topInstall.ParentId(), -1);
    EXPECT_EQ(Texts(GroupModel(&m_database, Group("maps"), kInstall), GroupModel::kGroupName),
              (std::vector<std::string>{"Group asia"}));

    GroupModel topUninstall(&m_database, -1, kUninstall);
    // The uninstall top level lists maps, whose only child here is europe, and voices with no
    // children.
    EXPECT_EQ(Texts(topUninstall, GroupModel::kGroupName),
              (std::vector<std::string>{"Group maps", "Group voices"}));
    EXPECT_EQ(Ints(topUninstall, GroupModel::kChildrenCount), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(Ints(topUninstall, GroupModel::kGroupId),
              (std::vector<int32_t>{Group("maps"), Group("voices")}));
    EXPECT_EQ(Texts(GroupModel(&m_database, Group("maps"), kUninstall), GroupModel::kGroupName),
              (std::vector<std::string>{"Group europe"}));

    // A second merge stores -1 instead of NULL as the top level's parent; both are the top level.
    Merge({MakeGroup("maps"), MakeGroup("europe", "maps"), MakeGroup("asia", "maps"), MakeGroup("voices")},
          {MakePackage("tokyo", "1", {"asia"})});
    // The group models read this -1 parent as the top level, just like the NULL stored by the
    // first merge.
    ASSERT_EQ(Query(dir / "packages", "SELECT parent FROM qnd_groups WHERE name='maps'"), (Rows{{"-1"}}));
    EXPECT_EQ(Texts(GroupModel(&m_database, -1, kInstall), GroupModel::kGroupName),
              (std::vector<std::string>{"Group maps"}));
}

TEST_F(ModelTest, DisplayNameFallsBackToTheName)
{
    Package plain = MakePackage("plain", "1", {"maps"});
    plain.translation.clear();
    PackageGroup group = MakeGroup("maps");
    group.translation.clear();
    Merge({group}, {plain});
    // With the translation cleared, the bare name is shown, without the version that appears in
    // the other tests' expected texts.
    EXPECT_EQ(Texts(Packages("maps", kInstall), PackageModel::kName), (std::vector<std::string>{"plain"}));
    EXPECT_EQ(Texts(GroupModel(&m_database, -1, kInstall), GroupModel::kGroupName),
              (std::vector<std::string>{"maps"}));
}

// Rows follow the display name in the user's language; without
// translations, the names.
TEST(ModelOrderTest, ByTheCollationOfTheLanguage)
{
    struct Case
    {
        const char* language;
        std::vector<std::string> translations;
        std::vector<std::string> expected;
    };
    // Czech sorts "Ch" as its own letter after "H" and "Č" after plain "C"; English sorts "Č" as
    // "C" and "Ch" before "H". Empty translations fall back to the names.
    const Case cases[] = {
        {"czech",
         {"Ivančice", "Chomutov", "Hradec", "Čáslav", "Cheb"},
         {"Čáslav", "Hradec", "Cheb", "Chomutov", "Ivančice"}},
        {"english",
         {"Ivančice", "Chomutov", "Hradec", "Čáslav", "Cheb"},
         {"Čáslav", "Cheb", "Chomutov", "Hradec", "Ivančice"}},
        {"czech", {"", "", ""}, {"a-map", "c-map", "e-map"}},
    };
    for (const Case& test : cases) {
        testsupport::TempDir dir;
        FixedLanguage language(test.language);
        updaterlib::PackageDatabase database(nullptr);
        ASSERT_EQ(database.Init(&language, dir.Path()), DbResult::Ok);
        std::vector<Package> packages;
        const char* names[] = {"c-map", "a-map", "e-map", "b-map", "d-map"};
        // Only the first translations.size() names are used, so the third case merges just c-map,
        // a-map and e-map.
        for (size_t i = 0; i < test.translations.size(); ++i) {
            packages.push_back(MakePackage(names[i], "1", {"maps"}));
            packages.back().translation = test.translations[i];
        }
        ASSERT_EQ(database.UpdateDatabase({MakeGroup("maps")}, packages), DbResult::Ok);
        // The merge holds a single group, so the first row is its id.
        const int group = std::stoi(Query(dir / "packages", "SELECT id FROM qnd_groups")[0][0]);
        for (int variant : {kInstall, kUninstall}) {
            if (variant == kUninstall) {
                // Marking everything installed moves every package into the uninstall variant,
                // which must give the same order.
                ASSERT_TRUE(Exec(dir / "packages", "UPDATE qnd_packages SET status=4"));
            }
            std::vector<std::string> order;
            PackageModel model(&database, group, variant);
            for (int row = 0; row < model.GetRowCount(); ++row)
                order.push_back(model.GetTextValue(row, PackageModel::kName));
            EXPECT_EQ(order, test.expected) << test.language << " variant " << variant;
        }
    }
}

TEST_F(ModelTest, NullsReadAsZeroOrEmptyAndFlagsAsOneOrZero)
{
    Merge({MakeGroup("maps")}, {MakePackage("prague", "1", {"maps"})});
    // Mandatory 7 and recommended -2 check that any nonzero flag reads as 1.
    Run("UPDATE qnd_packages SET description=NULL, version=NULL, country_code=NULL, trial=NULL, "
        "map_format=NULL, "
        "map_provider=NULL, map_release=NULL, size=NULL, type=NULL, mandatory=7, recommended=-2, outdated=0");
    const PackageModel model = Packages("maps", kInstall);
    ASSERT_EQ(model.GetRowCount(), 1);
    for (int column : {PackageModel::kDescription, PackageModel::kVersion, PackageModel::kCountryCode,
                       PackageModel::kTrial, PackageModel::kOldVersion})
        EXPECT_STREQ(model.GetTextValue(0, column), "") << column;
    for (int column :
         {PackageModel::kMapFormat, PackageModel::kMapProvider, PackageModel::kMapRelease,
          PackageModel::kSize, PackageModel::kType, PackageModel::kOldSize, PackageModel::kOldId})
        EXPECT_EQ(model.GetIntValue(0, column), 0) << column;
    // Flag columns are normalised to 1 or 0, while the NULL columns above read as "" or 0.
    EXPECT_EQ(model.GetIntValue(0, PackageModel::kMandatory), 1);
    EXPECT_EQ(model.GetIntValue(0, PackageModel::kRecommended), 1);
    EXPECT_EQ(model.GetIntValue(0, PackageModel::kOutdated), 0);
}

TEST_F(ModelTest, ColumnsAndCellAccess)
{
    Merge({MakeGroup("maps")}, {MakePackage("prague", "1", {"maps"})});
    const PackageModel packages = Packages("maps", kInstall);
    const GroupModel groups(&m_database, -1, kInstall);
    ASSERT_EQ(packages.GetRowCount(), 1);
    ASSERT_EQ(groups.GetRowCount(), 1);

    // Type 1 columns are text and answer GetTextValue; type 2 columns are integers and answer
    // GetIntValue.
    const std::vector<std::pair<std::string, int>> packageColumns = {
        {"id", 2},           {"name", 1},        {"size", 2},        {"mandatory", 2},    {"outdated", 2},
        {"description", 1},  {"version", 1},     {"status", 2},      {"operation", 2},    {"type", 2},
        {"old_id", 2},       {"old_version", 1}, {"old_size", 2},    {"country_code", 1}, {"map_format", 2},
        {"map_provider", 2}, {"map_release", 2}, {"recommended", 2}, {"trial", 1},
    };
    const std::vector<std::pair<std::string, int>> groupColumns = {
        {"group_id", 2},       {"group_name", 1}, {"group_type", 2},
        {"children_count", 2}, {"required", 2},   {"description", 1},
    };
    const std::pair<const updaterlib::SnapshotTable*, const std::vector<std::pair<std::string, int>>*>
        tables[] = {{&packages, &packageColumns}, {&groups, &groupColumns}};
    for (const auto& [model, columns] : tables) {
        ASSERT_EQ(model->GetColumnCount(), static_cast<int>(columns->size()));
        for (int column = 0; column < model->GetColumnCount(); ++column) {
            const auto& [name, type] = (*columns)[static_cast<size_t>(column)];
            EXPECT_EQ(model->GetColumnName(column), name);
            EXPECT_EQ(model->GetColumnType(column), type) << name;
            // A cell answers only through the accessor of its column's type.
            const bool text = type == 1;
            EXPECT_EQ(model->GetTextValue(0, column) != nullptr, text) << name;
            if (text) {
                // Reading a text column through GetIntValue gives -1, not a parsed number.
                EXPECT_EQ(model->GetIntValue(0, column), -1) << name;
            }
        }
        const int past = model->GetColumnCount();
        // Column -1 and the first column past the end have no type, no name and no cell values.
        for (int column : {-1, past}) {
            EXPECT_EQ(model->GetColumnType(column), -1);
            EXPECT_EQ(model->GetColumnName(column), nullptr);
            EXPECT_EQ(model->GetTextValue(0, column), nullptr);
            EXPECT_EQ(model->GetIntValue(0, column), -1);
        }
        // Each model holds only row 0, so rows -1 and 1 are both out of range.
        for (int row : {-1, 1}) {
            EXPECT_EQ(model->GetTextValue(row, 1), nullptr);
            EXPECT_EQ(model->GetIntValue(row, 0), -1);
        }
    }
    EXPECT_EQ(packages.GetIntValue(0, PackageModel::kName), -1);
    EXPECT_EQ(packages.GetTextValue(0, PackageModel::kId), nullptr);
    // 19 is the package model's column count, so it is the first index out of range.
    EXPECT_EQ(packages.GetColumnType(19), -1);
    EXPECT_EQ(packages.GetIntValue(0, PackageModel::kId), PackageId("prague", "1"));
    EXPECT_EQ(groups.GetIntValue(0, GroupModel::kGroupId), Group("maps"));
}

TEST_F(ModelTest, NothingForAnotherVariantOrNoDatabase)
{
    Merge({MakeGroup("maps")}, {MakePackage("prague", "1", {"maps"})});
    // Variants -1 and 2 are neither install nor uninstall, so both models stay empty.
    for (int variant : {-1, 2}) {
        EXPECT_EQ(Packages("maps", variant).GetRowCount(), 0) << variant;
        EXPECT_EQ(GroupModel(&m_database, -1, variant).GetRowCount(), 0) << variant;
    }
    // A null database gives no rows rather than failing.
    EXPECT_EQ(PackageModel(nullptr, Group("maps"), kInstall).GetRowCount(), 0);
    EXPECT_EQ(GroupModel(nullptr, -1, kInstall).GetRowCount(), 0);
    updaterlib::PackageDatabase closed(nullptr);
    EXPECT_EQ(PackageModel(&closed, Group("maps"), kInstall).GetRowCount(), 0);
    // A database that was never initialised gives no rows, yet the column count stays 19 because
    // the column layout does not depend on the database.
    EXPECT_EQ(PackageModel(&closed, Group("maps"), kInstall).GetColumnCount(), 19);
}

} // namespace
