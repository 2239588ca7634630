// The package grid over small tables standing in for the group and package models.

#include "quendel_wizard/InstallGrid.h"

#include "GridTables.h"
#include "UiTestSupport.h"
#include "melcoralib/graphic/AbstractDataAdapter.h"
#include "updaterlib/GroupModel.h"
#include "updaterlib/PackageModel.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <map>
#include <variant>

namespace {

using namespace wizard;
using updaterlib::GroupModel;
using updaterlib::PackageModel;
using updaterlib::PackageOrder;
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
        grid.SetSizeLabels(&selected, "Selected:", &change, "Needed:", "Freed:");
        grid.SetActionButton(&button);
        grid.SetEnabledState(true);
    }

    QTreeWidgetItem* Row(int packageId, size_t index = 0)
    {
        const auto rows = grid.PackageRows(packageId);
        return index < rows.size() ? rows[index] : nullptr;
    }
    updaterlib::PackageOrder Order(int packageId) const
    {
        for (const updaterlib::PackageRequest& request : grid.Requests())
            if (request.id == packageId)
                return request.order;
        return updaterlib::PackageOrder::Undefined;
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
    // Brno is ticked, Prague (twice) not: the group shows a part ticked.
    EXPECT_EQ(grid.topLevelItem(1)->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(grid.topLevelItem(1)->child(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(grid.topLevelItem(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(Row(20)->text(0), "Prague (city)");
    EXPECT_EQ(Row(20)->text(1), "1000.00 MB");

    const std::map<int, PackageOrder> orders = {{10, PackageOrder::Install},
                                                {11, PackageOrder::Install},
                                                {20, PackageOrder::None},
                                                {21, PackageOrder::Install}};
    for (const auto& [id, order] : orders) {
        EXPECT_EQ(Order(id), order) << id;
        EXPECT_EQ(Row(id)->checkState(0), order == PackageOrder::Install ? Qt::Checked : Qt::Unchecked) << id;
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
    EXPECT_EQ(Order(20), PackageOrder::Install);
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
    EXPECT_EQ(Order(10), PackageOrder::Install);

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
    for (const updaterlib::PackageRequest& request : grid.Requests())
        EXPECT_EQ(request.order, updaterlib::PackageOrder::None) << request.id;
    EXPECT_EQ(grid.topLevelItem(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(Row(20)->data(0, InstallGrid::kRoleState).toInt(), InstallGrid::kStateInstalled);

    Row(20)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(Order(20), PackageOrder::Delete);
    EXPECT_EQ(grid.OffsetSize(), 1500 * kMiB);
    // What goes, and what that frees; never a negative need.
    EXPECT_EQ(selected.text(), "Selected: 1.46 GB");
    EXPECT_EQ(change.text(), "Freed: 1.46 GB");
    EXPECT_EQ(grid.RequiredSize(), 0u) << "a removal needs no space";
    EXPECT_TRUE(button.isEnabled());
    Row(11)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(selected.text(), "Selected: 1.47 GB") << "1505 MB";
    Row(20)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(selected.text(), "Selected: 5.00 MB");
    EXPECT_EQ(change.text(), "Freed: 5.00 MB");
}

// An update that is smaller than the version it replaces frees space; the
// label says so instead of a negative need.
TEST_F(InstallGridTest, AnInstallThatFreesSpaceSaysSo)
{
    catalogue.packages[1] = {Package(11, "Skin", 5 * kMiB, false, 1, 2, 8 * kMiB)};
    catalogue.packages[2] = {Package(21, "Brno", 500 * kMiB, false, 1, 3)};
    catalogue.packages[4] = {};
    grid.Build(catalogue.Models());
    EXPECT_EQ(selected.text(), "Selected: 5.00 MB");
    EXPECT_EQ(change.text(), "Freed: 3.00 MB");
    Row(21)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(change.text(), "Needed: 497.00 MB");
}

// A group's box: ticked when all below it are, part-ticked when some are;
// ticking it ticks all (locked ones keep theirs), clearing it clears all.
TEST_F(InstallGridTest, GroupBoxesTickAndClearWhatIsBelowThem)
{
    grid.Build(catalogue.Models());
    QTreeWidgetItem* base = grid.topLevelItem(0);
    QTreeWidgetItem* maps = grid.topLevelItem(1);
    QTreeWidgetItem* cities = maps->child(0);
    ASSERT_EQ(maps->checkState(0), Qt::PartiallyChecked);
    EXPECT_TRUE(maps->flags() & Qt::ItemIsUserCheckable);

    // A click on a part-ticked box ticks everything below, sub-groups too.
    maps->setCheckState(0, Qt::Checked);
    EXPECT_EQ(Order(20), PackageOrder::Install);
    EXPECT_EQ(Order(21), PackageOrder::Install);
    EXPECT_EQ(cities->checkState(0), Qt::Checked);
    EXPECT_EQ(maps->checkState(0), Qt::Checked);
    EXPECT_EQ(grid.SelectedSize(), 1605 * kMiB);

    // Clearing a sub-group clears its package everywhere; the parent shows a part.
    cities->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(Order(20), PackageOrder::None);
    EXPECT_EQ(Row(20, 0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(maps->checkState(0), Qt::PartiallyChecked);

    // The space key on the group does what a click does: all, then none.
    grid.show();
    grid.setCurrentItem(maps);
    QTest::keyClick(grid.viewport(), Qt::Key_Space);
    EXPECT_EQ(Order(20), PackageOrder::Install) << "a part-ticked box ticks everything";
    EXPECT_EQ(maps->checkState(0), Qt::Checked);
    QTest::keyClick(grid.viewport(), Qt::Key_Space);
    EXPECT_EQ(Order(20), PackageOrder::None);
    EXPECT_EQ(Order(21), PackageOrder::None);
    EXPECT_EQ(maps->checkState(0), Qt::Unchecked);

    // The mandatory package keeps its tick when its group is cleared.
    base->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(Order(10), PackageOrder::Install);
    EXPECT_EQ(Order(11), PackageOrder::None);
    EXPECT_EQ(base->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(grid.SelectedSize(), 100 * kMiB);
}

// A group that asks for one of its packages (the voices) keeps at most one
// ticked in install mode; in uninstall mode any number may go.
TEST_F(InstallGridTest, AGroupThatAsksForOneKeepsOneTicked)
{
    catalogue.groups[-1].push_back(Group(5, "Voices", "choose one"));
    catalogue.groups[-1].back()[GroupModel::kRequired] = 1;
    catalogue.packages[5] = {Package(50, "Emma", 20 * kMiB, false, 1, 4),
                             Package(51, "Jana", 30 * kMiB, false, 1, 4),
                             Package(52, "Hans", 25 * kMiB, false, 1, 4)};
    grid.Build(catalogue.Models());
    QTreeWidgetItem* voices = grid.topLevelItem(2);
    ASSERT_EQ(voices->text(0), "Voices (choose one)");

    Row(50)->setCheckState(0, Qt::Checked);
    Row(51)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(Order(50), PackageOrder::None) << "ticking one clears the other";
    EXPECT_EQ(Order(51), PackageOrder::Install);
    EXPECT_EQ(Row(50)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(grid.SelectedSize(), 605 * kMiB + 30 * kMiB);

    // The group's box clears the choice, and chooses the first again.
    voices->setCheckState(0, Qt::Checked);
    EXPECT_EQ(Order(51), PackageOrder::None);
    EXPECT_EQ(voices->checkState(0), Qt::Unchecked);
    voices->setCheckState(0, Qt::Checked);
    EXPECT_EQ(Order(50), PackageOrder::Install);
    EXPECT_EQ(Order(51), PackageOrder::None);
    EXPECT_EQ(Order(52), PackageOrder::None);

    grid.SetUninstallMode(true);
    for (auto& row : catalogue.packages[5])
        row[PackageModel::kStatus] = 4;
    grid.Build(catalogue.Models());
    Row(50)->setCheckState(0, Qt::Checked);
    Row(51)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(Order(50), PackageOrder::Delete);
    EXPECT_EQ(Order(51), PackageOrder::Delete);
}

TEST_F(InstallGridTest, RowsCarryTheirWholeTextAsTooltipAndTheGridKnowsItsWidth)
{
    const std::string longName = "Czech Republic with every road, address and point of interest";
    catalogue.packages[2] = {
        Package(21, longName, 500 * kMiB, false, 1, 3, 0, "Roads, addresses and points")};
    grid.Build(catalogue.Models());
    EXPECT_EQ(Row(21)->toolTip(0).toStdString(), longName + "\nRoads, addresses and points");
    EXPECT_EQ(grid.topLevelItem(1)->toolTip(0), "Maps\nCzech Republic");
    EXPECT_EQ(Row(11)->toolTip(0), "Skin");

    grid.resize(200, 300);
    const int shortfall = grid.WidthShortfall();
    EXPECT_GT(shortfall, 0) << "the long name does not fit";
    grid.resize(200 + shortfall, 300);
    EXPECT_EQ(grid.WidthShortfall(), 0);
}

// After a failed run the user's choice comes back on the rebuilt grid: the
// packages still listed get their ticks again, locked ones stay as they are.
TEST_F(InstallGridTest, RestoreTicksAgainWhatWasChosen)
{
    grid.Build(catalogue.Models());
    Row(20)->setCheckState(0, Qt::Checked);
    Row(21)->setCheckState(0, Qt::Unchecked);
    const auto chosen = grid.Requests();
    EXPECT_EQ(grid.SelectedNames(), (QStringList{"Navigator", "Skin", "Prague (city)"}));
    EXPECT_TRUE(grid.SelectionHasMandatory());

    grid.Build(catalogue.Models());
    EXPECT_EQ(Order(20), PackageOrder::None);
    EXPECT_EQ(Order(21), PackageOrder::Install);
    grid.Restore(chosen);
    EXPECT_EQ(Order(20), PackageOrder::Install);
    EXPECT_EQ(Order(21), PackageOrder::None);
    EXPECT_EQ(Order(10), PackageOrder::Install);
    EXPECT_EQ(grid.SelectedSize(), 1105 * kMiB);
    EXPECT_EQ(selected.text(), "Selected: 1.08 GB");
    EXPECT_EQ(grid.topLevelItem(1)->checkState(0), Qt::PartiallyChecked);

    // Without the mandatory package nothing essential is chosen.
    Row(11)->setCheckState(0, Qt::Unchecked);
    catalogue.packages[1] = {Package(11, "Skin", 5 * kMiB, false, 1, 2)};
    grid.Build(catalogue.Models());
    grid.Restore({{11, updaterlib::PackageOrder::Install},
                  {20, updaterlib::PackageOrder::None},
                  {21, updaterlib::PackageOrder::None}});
    EXPECT_FALSE(grid.SelectionHasMandatory());
    EXPECT_EQ(grid.SelectedNames(), QStringList{"Skin"});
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
