// The package grid over small tables standing in for the group and package models.

#include "tools/quendel_wizard/ui/InstallGrid.h"

#include "GridTables.h"
#include "UiTestSupport.h"
#include "melcoralib/graphic/AbstractDataAdapter.h"
#include "updaterlib/GroupModel.h"
#include "updaterlib/PackageModel.h"

#include <QLabel>
#include <QPushButton>
#include <map>
#include <variant>

namespace {

using namespace wizard;
using updaterlib::GroupModel;
using updaterlib::PackageModel;
using namespace uitest::tables;

// Maps: Prague (also under Cities), Brno; Base: the mandatory program and a skin; an empty group.
Catalogue Sample()
{
    Catalogue catalogue;
    catalogue.groups[-1] = {Group(1, "Base"), Group(2, "Maps", "Czech Republic"), Group(3, "Empty")};
    catalogue.groups[2] = {Group(4, "Cities")};
    catalogue.packages[1] = {Package(10, "Navigator", 100 * kMiB, true, 1, 1),
                             Package(11, "Skin", 5 * kMiB, false, 1, 2)};
    catalogue.packages[2] = {Package(20, "Prague", 1000 * kMiB, false, 1, 3, 200 * kMiB, "city"),
                             Package(21, "Brno", 500 * kMiB, false, 2, 3)};
    catalogue.packages[4] = {Package(20, "Prague", 1000 * kMiB, false, 1, 3, 200 * kMiB, "city")};
    return catalogue;
}

class InstallGridTest : public uitest::UiTest
{
protected:
    InstallGridTest()
    {
        grid.SetSizeLabels(&selected, "Selected:", &change, "Needed:");
        grid.SetActionButton(&button);
        grid.SetEnabledState(true);
    }

    QTreeWidgetItem* Row(int packageId, size_t index = 0)
    {
        const auto rows = grid.PackageRows(packageId);
        return index < rows.size() ? rows[index] : nullptr;
    }
    int Order(int packageId) const
    {
        for (const auto& [id, order] : grid.Requests())
            if (id == packageId)
                return order;
        return 0;
    }

    InstallGrid grid;
    QLabel selected;
    QLabel change;
    QPushButton button;
    Catalogue catalogue = Sample();
};

TEST_F(InstallGridTest, InstallModeTicksMandatoryPreparedSkinsAndLocalisations)
{
    grid.Build(catalogue.Models());
    ASSERT_EQ(grid.topLevelItemCount(), 2) << "a group with nothing in it is left out";
    EXPECT_EQ(grid.topLevelItem(0)->text(0), "Base");
    EXPECT_EQ(grid.topLevelItem(1)->text(0), "Maps (Czech Republic)");
    EXPECT_EQ(grid.topLevelItem(1)->child(0)->text(0), "Cities") << "sub-groups come before packages";
    EXPECT_EQ(grid.topLevelItem(1)->checkState(0), Qt::Checked);
    EXPECT_EQ(Row(20)->text(0), "Prague (city)");
    EXPECT_EQ(Row(20)->text(1), "1000.00 MB");

    const std::map<int, int> orders = {{10, 4}, {11, 4}, {20, 1}, {21, 4}};
    for (const auto& [id, order] : orders) {
        EXPECT_EQ(Order(id), order) << id;
        EXPECT_EQ(Row(id)->checkState(0), order == 4 ? Qt::Checked : Qt::Unchecked) << id;
    }
    EXPECT_EQ(grid.SelectedSize(), 605 * kMiB);
    EXPECT_EQ(selected.text(), "Selected: 605.00 MB");
    EXPECT_TRUE(button.isEnabled());

    // The row images.
    const std::map<int, int> states = {{10, InstallGrid::kStateMandatory},
                                       {11, InstallGrid::kStateNone},
                                       {20, InstallGrid::kStateNone},
                                       {21, InstallGrid::kStatePrepared}};
    for (const auto& [id, state] : states) {
        EXPECT_EQ(Row(id)->data(0, InstallGrid::kRoleState).toInt(), state) << id;
        EXPECT_FALSE(Row(id)->icon(0).isNull()) << "every package row has an image, empty or not: " << id;
    }
}

TEST_F(InstallGridTest, ATickReachesEveryRowOfThePackageAndTheSums)
{
    grid.Build(catalogue.Models());
    Row(20, 1)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(Row(20, 0)->checkState(0), Qt::Checked) << "the same package under its other group";
    EXPECT_EQ(Order(20), 4);
    EXPECT_EQ(grid.SelectedSize(), 1605 * kMiB);
    EXPECT_EQ(grid.OffsetSize(), 200 * kMiB);
    EXPECT_EQ(selected.text(), "Selected: 1.57 GB");
    EXPECT_EQ(change.text(), "Needed: 1.37 GB");
    EXPECT_EQ(grid.RequiredSize(), 1405 * kMiB);

    Row(20, 0)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(Row(20, 1)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(grid.SelectedSize(), 605 * kMiB);
    EXPECT_EQ(grid.OffsetSize(), 0u);
}

TEST_F(InstallGridTest, LockedPackageStaysTickedAndNothingTickedDisablesTheButton)
{
    grid.Build(catalogue.Models());
    Row(10)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(Row(10)->checkState(0), Qt::Checked);
    EXPECT_FALSE(Row(10)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(Order(10), 4);

    // Without the mandatory package, unticking everything leaves nothing selected.
    catalogue.packages[1] = {Package(11, "Skin", 5 * kMiB, false, 1, 2)};
    grid.Build(catalogue.Models());
    for (const int id : {11, 21})
        Row(id)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(selected.text(), "Selected: 0.00 MB");
    EXPECT_EQ(change.text(), "Needed: 0.00 MB");
    EXPECT_FALSE(button.isEnabled());

    // Something ticked, but the service is busy.
    Row(21)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(button.isEnabled());
    grid.SetEnabledState(false);
    EXPECT_FALSE(button.isEnabled());
}

TEST_F(InstallGridTest, UninstallModeStartsEmptyAndTicksRemovals)
{
    catalogue.packages[2] = {Package(20, "Prague", 1500 * kMiB, false, 4, 3)};
    catalogue.packages[4] = {};
    grid.SetUninstallMode(true);
    grid.Build(catalogue.Models());
    for (const auto& [id, order] : grid.Requests())
        EXPECT_EQ(order, 1) << id;
    EXPECT_EQ(grid.topLevelItem(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(Row(20)->data(0, InstallGrid::kRoleState).toInt(), InstallGrid::kStateInstalled);

    Row(20)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(Order(20), 2);
    EXPECT_EQ(grid.OffsetSize(), 1500 * kMiB);
    EXPECT_EQ(selected.text(), "Selected: 0.00 MB");
    EXPECT_EQ(change.text(), "Needed: -1.46 GB");
    EXPECT_EQ(grid.RequiredSize(), 0u) << "a removal needs no space";
    EXPECT_TRUE(button.isEnabled());
}

TEST(InstallGridSizeTextTest, MegabytesUpTo1024ThenGigabytes)
{
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "Size: 0.00 MB"},
        {1500 * kMiB, "Size: 1.46 GB"},
        {1024 * kMiB, "Size: 1024.00 MB"},
        {5 * 1024 * kMiB, "Size: 5.00 GB"},
        {kMiB / 2, "Size: 0.50 MB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(InstallGrid::SizeText("Size:", static_cast<double>(bytes)), text) << bytes;
}

} // namespace
