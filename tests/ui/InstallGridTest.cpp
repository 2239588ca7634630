// The package grid over small tables standing in for the group and package models.

#include "quendel_wizard/InstallGrid.h"

#include "GridTables.h"
#include "UiTestSupport.h"
#include "melcoralib/graphic/AbstractDataAdapter.h"
#include "updaterlib/GroupModel.h"
#include "updaterlib/PackageModel.h"

#include <QAccessible>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>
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

    QModelIndex Row(int packageId, size_t index = 0)
    {
        const auto rows = grid.PackageRows(packageId);
        return index < rows.size() ? rows[index] : QModelIndex();
    }
    QModelIndex Top(int row) { return RowAt(grid, row); }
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
    ASSERT_EQ(grid.GroupCount(), 2) << "a group with nothing in it is left out";
    EXPECT_EQ(TextOf(Top(0)), "Base");
    EXPECT_EQ(TextOf(Top(1)), "Maps (Czech Republic)");
    EXPECT_EQ(TextOf(RowAt(grid, 0, Top(1))), "Cities") << "sub-groups come before packages";
    // Brno is ticked, Prague (twice) not: the group shows a part ticked.
    EXPECT_EQ(CheckOf(Top(1)), Qt::PartiallyChecked);
    EXPECT_EQ(CheckOf(RowAt(grid, 0, Top(1))), Qt::Unchecked);
    EXPECT_EQ(CheckOf(Top(0)), Qt::Checked);
    EXPECT_EQ(TextOf(Row(20), 0), "Prague (city)");
    EXPECT_EQ(TextOf(Row(20), 1), "1000.00 MB");

    const std::map<int, PackageOrder> orders = {{10, PackageOrder::Install},
                                                {11, PackageOrder::Install},
                                                {20, PackageOrder::None},
                                                {21, PackageOrder::Install}};
    for (const auto& [id, order] : orders) {
        EXPECT_EQ(Order(id), order) << id;
        EXPECT_EQ(CheckOf(Row(id)), order == PackageOrder::Install ? Qt::Checked : Qt::Unchecked) << id;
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
        EXPECT_EQ(Row(id).data(InstallGrid::kRoleState).toInt(), state) << id;
        EXPECT_FALSE(Row(id).data(Qt::DecorationRole).value<QIcon>().isNull())
            << "every package row has an image, empty or not: " << id;
    }
}

TEST_F(InstallGridTest, ATickReachesEveryRowOfThePackageAndTheSums)
{
    grid.Build(catalogue.Models());
    SetCheck(Row(20, 1), Qt::Checked);
    EXPECT_EQ(CheckOf(Row(20, 0)), Qt::Checked) << "the same package under its other group";
    EXPECT_EQ(Order(20), PackageOrder::Install);
    EXPECT_EQ(grid.SelectedSize(), 1605 * kMiB);
    EXPECT_EQ(grid.OffsetSize(), 200 * kMiB);
    EXPECT_EQ(selected.text(), "Selected: 1.57 GB");
    EXPECT_EQ(change.text(), "Needed: 1.37 GB");
    EXPECT_EQ(grid.RequiredSize(), 1405 * kMiB);

    SetCheck(Row(20, 0), Qt::Unchecked);
    EXPECT_EQ(CheckOf(Row(20, 1)), Qt::Unchecked);
    EXPECT_EQ(grid.SelectedSize(), 605 * kMiB);
    EXPECT_EQ(grid.OffsetSize(), 0u);
}

TEST_F(InstallGridTest, LockedPackageStaysTickedAndNothingTickedDisablesTheButton)
{
    grid.Build(catalogue.Models());
    SetCheck(Row(10), Qt::Unchecked);
    EXPECT_EQ(CheckOf(Row(10)), Qt::Checked);
    EXPECT_FALSE(grid.model()->flags(Row(10)) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(Order(10), PackageOrder::Install);

    // Without the mandatory package, unticking everything leaves nothing selected.
    catalogue.packages[1] = {Package(11, "Skin", 5 * kMiB, false, 1, 2)};
    grid.Build(catalogue.Models());
    for (const int id : {11, 21})
        SetCheck(Row(id), Qt::Unchecked);
    EXPECT_EQ(selected.text(), "Selected: 0.00 MB");
    EXPECT_EQ(change.text(), "Needed: 0.00 MB");
    EXPECT_FALSE(button.isEnabled());

    // Something ticked, but the service is busy.
    SetCheck(Row(21), Qt::Checked);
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
    EXPECT_EQ(CheckOf(Top(0)), Qt::Unchecked);
    EXPECT_EQ(Row(20).data(InstallGrid::kRoleState).toInt(), InstallGrid::kStateInstalled);

    SetCheck(Row(20), Qt::Checked);
    EXPECT_EQ(Order(20), PackageOrder::Delete);
    EXPECT_EQ(grid.OffsetSize(), 1500 * kMiB);
    // What goes, and what that frees; never a negative need.
    EXPECT_EQ(selected.text(), "Selected: 1.46 GB");
    EXPECT_EQ(change.text(), "Freed: 1.46 GB");
    EXPECT_EQ(grid.RequiredSize(), 0u) << "a removal needs no space";
    EXPECT_TRUE(button.isEnabled());
    SetCheck(Row(11), Qt::Checked);
    EXPECT_EQ(selected.text(), "Selected: 1.47 GB") << "1505 MB";
    SetCheck(Row(20), Qt::Unchecked);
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
    SetCheck(Row(21), Qt::Checked);
    EXPECT_EQ(change.text(), "Needed: 497.00 MB");
}

// A group's box: ticked when all below it are, part-ticked when some are;
// ticking it ticks all (locked ones keep theirs), clearing it clears all.
TEST_F(InstallGridTest, GroupBoxesTickAndClearWhatIsBelowThem)
{
    grid.Build(catalogue.Models());
    const QModelIndex base = Top(0);
    const QModelIndex maps = Top(1);
    const QModelIndex cities = RowAt(grid, 0, maps);
    ASSERT_EQ(CheckOf(maps), Qt::PartiallyChecked);
    EXPECT_TRUE(grid.model()->flags(maps) & Qt::ItemIsUserCheckable);

    // A click on a part-ticked box ticks everything below, sub-groups too.
    SetCheck(maps, Qt::Checked);
    EXPECT_EQ(Order(20), PackageOrder::Install);
    EXPECT_EQ(Order(21), PackageOrder::Install);
    EXPECT_EQ(CheckOf(cities), Qt::Checked);
    EXPECT_EQ(CheckOf(maps), Qt::Checked);
    EXPECT_EQ(grid.SelectedSize(), 1605 * kMiB);

    // Clearing a sub-group clears its package everywhere; the parent shows a part.
    SetCheck(cities, Qt::Unchecked);
    EXPECT_EQ(Order(20), PackageOrder::None);
    EXPECT_EQ(CheckOf(Row(20, 0)), Qt::Unchecked);
    EXPECT_EQ(CheckOf(maps), Qt::PartiallyChecked);

    // The space key on the group does what a click does: all, then none.
    grid.show();
    grid.setCurrentIndex(maps);
    QTest::keyClick(grid.viewport(), Qt::Key_Space);
    EXPECT_EQ(Order(20), PackageOrder::Install) << "a part-ticked box ticks everything";
    EXPECT_EQ(CheckOf(maps), Qt::Checked);
    QTest::keyClick(grid.viewport(), Qt::Key_Space);
    EXPECT_EQ(Order(20), PackageOrder::None);
    EXPECT_EQ(Order(21), PackageOrder::None);
    EXPECT_EQ(CheckOf(maps), Qt::Unchecked);

    // The mandatory package keeps its tick when its group is cleared.
    SetCheck(base, Qt::Unchecked);
    EXPECT_EQ(Order(10), PackageOrder::Install);
    EXPECT_EQ(Order(11), PackageOrder::None);
    EXPECT_EQ(CheckOf(base), Qt::PartiallyChecked);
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
    const QModelIndex voices = Top(2);
    ASSERT_EQ(TextOf(voices), "Voices (choose one)");

    SetCheck(Row(50), Qt::Checked);
    SetCheck(Row(51), Qt::Checked);
    EXPECT_EQ(Order(50), PackageOrder::None) << "ticking one clears the other";
    EXPECT_EQ(Order(51), PackageOrder::Install);
    EXPECT_EQ(CheckOf(Row(50)), Qt::Unchecked);
    EXPECT_EQ(grid.SelectedSize(), 605 * kMiB + 30 * kMiB);

    // The group's box clears the choice, and chooses the first again.
    SetCheck(voices, Qt::Checked);
    EXPECT_EQ(Order(51), PackageOrder::None);
    EXPECT_EQ(CheckOf(voices), Qt::Unchecked);
    SetCheck(voices, Qt::Checked);
    EXPECT_EQ(Order(50), PackageOrder::Install);
    EXPECT_EQ(Order(51), PackageOrder::None);
    EXPECT_EQ(Order(52), PackageOrder::None);

    grid.SetUninstallMode(true);
    for (auto& row : catalogue.packages[5])
        row[PackageModel::kStatus] = 4;
    grid.Build(catalogue.Models());
    SetCheck(Row(50), Qt::Checked);
    SetCheck(Row(51), Qt::Checked);
    EXPECT_EQ(Order(50), PackageOrder::Delete);
    EXPECT_EQ(Order(51), PackageOrder::Delete);
}

// Each row carries its whole name and description, and what its image
// means, as a tooltip; a screen reader gets the image's meaning as the
// row's description.
TEST_F(InstallGridTest, RowsCarryTheirWholeTextAndWhatTheirImageMeans)
{
    const std::string longName = "Czech Republic with every road, address and point of interest";
    catalogue.packages[2] = {Package(21, longName, 500 * kMiB, false, 1, 3, 0, "Roads, addresses and points"),
                             Package(22, "Brno", 50 * kMiB, false, 3, 3),
                             Package(23, "Ostrava", 70 * kMiB, false, 1, 3, 60 * kMiB)};
    catalogue.packages[2].back()[PackageModel::kOldId] = 99;
    catalogue.packages[4] = {};
    grid.Build(catalogue.Models());
    EXPECT_EQ(Row(21).data(Qt::ToolTipRole).toString().toStdString(),
              longName + "\nRoads, addresses and points");
    EXPECT_EQ(Top(1).data(Qt::ToolTipRole).toString(), "Maps\nCzech Republic");
    EXPECT_EQ(Row(11).data(Qt::ToolTipRole).toString(), "Skin");

    const struct
    {
        int id;
        QString state;
    } cases[] = {
        {10, uitest::Text("DLG_TI_STATE_LOCKED")},
        {11, ""},
        {22, uitest::Text("DLG_TI_STATE_PREPARED")},
        {23, uitest::Text("DLG_TI_STATE_UPDATE")},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.id == 11 || !c.state.isEmpty()) << "the words of " << c.id;
        EXPECT_EQ(Row(c.id).data(Qt::AccessibleDescriptionRole).toString(), c.state) << c.id;
        const QString tooltip = Row(c.id).data(Qt::ToolTipRole).toString();
        if (c.state.isEmpty())
            EXPECT_EQ(tooltip.count('\n'), 0) << c.id;
        else
            EXPECT_TRUE(tooltip.endsWith("\n" + c.state)) << tooltip.toStdString();
    }

    grid.SetUninstallMode(true);
    catalogue.packages[2] = {Package(21, "Prague", 500 * kMiB, false, 4, 3)};
    grid.Build(catalogue.Models());
    EXPECT_EQ(Row(21).data(Qt::AccessibleDescriptionRole).toString(), uitest::Text("DLG_TI_STATE_INSTALLED"));
}

// Groups come in the natural order of their names, whatever order the
// database gives them in; packages keep the order of their model.
TEST_F(InstallGridTest, GroupsComeInNaturalOrder)
{
    catalogue.groups[-1] = {Group(1, "Map 10"), Group(2, "Map 2"), Group(3, "map 1"), Group(4, "Base")};
    catalogue.groups[2] = {Group(5, "Region 11"), Group(6, "Region 9")};
    for (const int id : {1, 3, 4, 5, 6})
        catalogue.packages[id] = {Package(10 * id, "Zlin " + std::to_string(id), kMiB),
                                  Package(10 * id + 1, "Aachen " + std::to_string(id), kMiB)};
    catalogue.packages[2] = {};
    grid.Build(catalogue.Models());
    QStringList top;
    for (int row = 0; row < grid.GroupCount(); ++row)
        top << TextOf(Top(row));
    EXPECT_EQ(top, (QStringList{"Base", "map 1", "Map 2", "Map 10"}));
    const QModelIndex map2 = Top(2);
    EXPECT_EQ(TextOf(RowAt(grid, 0, map2)), "Region 9");
    EXPECT_EQ(TextOf(RowAt(grid, 1, map2)), "Region 11");
    EXPECT_EQ(TextOf(RowAt(grid, 0, Top(0))), "Zlin 4") << "packages in their model's order";
}

// After a failed run the user's choice comes back on the rebuilt grid: the
// packages still listed get their ticks again, locked ones stay as they are.
TEST_F(InstallGridTest, RestoreTicksAgainWhatWasChosen)
{
    grid.Build(catalogue.Models());
    SetCheck(Row(20), Qt::Checked);
    SetCheck(Row(21), Qt::Unchecked);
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
    EXPECT_EQ(CheckOf(Top(1)), Qt::PartiallyChecked);

    // Without the mandatory package nothing essential is chosen.
    SetCheck(Row(11), Qt::Unchecked);
    catalogue.packages[1] = {Package(11, "Skin", 5 * kMiB, false, 1, 2)};
    grid.Build(catalogue.Models());
    grid.Restore({{11, updaterlib::PackageOrder::Install},
                  {20, updaterlib::PackageOrder::None},
                  {21, updaterlib::PackageOrder::None}});
    EXPECT_FALSE(grid.SelectionHasMandatory());
    EXPECT_EQ(grid.SelectedNames(), QStringList{"Skin"});
}

// Screen readers get the list by its name and every row as a check box:
// ticked, part-ticked or not, read-only when locked, with what the row's
// image means as its description, and a toggle that ticks as a click does.
TEST_F(InstallGridTest, ScreenReadersGetEveryRowAsACheckBox)
{
    grid.Build(catalogue.Models());
    grid.resize(500, 400);
    grid.show();
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(&grid);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->role(), QAccessible::Tree);
    EXPECT_EQ(tree->text(QAccessible::Name), uitest::Text("DLG_TI_PACK_LIST"));
    EXPECT_FALSE(tree->text(QAccessible::Name).isEmpty());

    // The header's two cells, then two cells for each row shown.
    const std::vector<QModelIndex> rows = AllRows(*grid.model());
    ASSERT_EQ(rows.size(), 8u);
    ASSERT_EQ(tree->childCount(), 2 * 9);
    EXPECT_EQ(tree->child(0)->role(), QAccessible::ColumnHeader);
    EXPECT_EQ(tree->child(0)->text(QAccessible::Name), uitest::Text("DLG_TI_PACK_NAME"));
    for (size_t row = 0; row < rows.size(); ++row) {
        QAccessibleInterface* box = tree->child(static_cast<int>(row + 1) * 2);
        ASSERT_NE(box, nullptr);
        const QString name = TextOf(rows[row]);
        EXPECT_EQ(box->role(), QAccessible::CheckBox) << name.toStdString();
        EXPECT_EQ(box->text(QAccessible::Name), name);
        EXPECT_EQ(box->text(QAccessible::Description),
                  rows[row].data(Qt::AccessibleDescriptionRole).toString());
        const QAccessible::State state = box->state();
        EXPECT_TRUE(state.checkable) << name.toStdString();
        EXPECT_EQ(state.checked, CheckOf(rows[row]) == Qt::Checked) << name.toStdString();
        EXPECT_EQ(state.checkStateMixed, CheckOf(rows[row]) == Qt::PartiallyChecked) << name.toStdString();
        EXPECT_EQ(state.readOnly, rows[row].data(InstallGrid::kRoleLocked).toBool()) << name.toStdString();
        EXPECT_EQ(tree->indexOfChild(box), static_cast<int>(row + 1) * 2);
        EXPECT_EQ(tree->child(static_cast<int>(row + 1) * 2 + 1)->text(QAccessible::Name),
                  TextOf(rows[row], 1));
    }
    const auto boxOf = [&](const QModelIndex& row) {
        const auto found = std::find(rows.begin(), rows.end(), row);
        return tree->child(static_cast<int>(found - rows.begin() + 1) * 2);
    };
    EXPECT_TRUE(boxOf(Top(1))->state().checkStateMixed) << "Maps: some ticked below";
    EXPECT_TRUE(boxOf(Row(10))->state().readOnly) << "the locked application";
    EXPECT_EQ(boxOf(Row(21))->text(QAccessible::Description), uitest::Text("DLG_TI_STATE_PREPARED"));

    // The toggle ticks as a click does; a locked row offers none.
    QAccessibleActionInterface* prague = boxOf(Row(20))->actionInterface();
    ASSERT_NE(prague, nullptr);
    ASSERT_EQ(prague->actionNames(), QStringList{QAccessibleActionInterface::toggleAction()});
    prague->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(Order(20), PackageOrder::Install);
    EXPECT_TRUE(boxOf(Row(20))->state().checked);
    EXPECT_TRUE(boxOf(Row(10))->actionInterface()->actionNames().isEmpty());

    // The row with the focus, and the rows of a closed group.
    QApplication::setActiveWindow(&grid);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
    grid.setFocus();
    grid.setCurrentIndex(Row(21));
    ASSERT_NE(tree->focusChild(), nullptr);
    EXPECT_EQ(tree->focusChild()->text(QAccessible::Name), "Brno");
    grid.collapse(Top(1));
    EXPECT_EQ(tree->childCount(), 2 * 5) << "Maps shows, its four rows do not";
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
