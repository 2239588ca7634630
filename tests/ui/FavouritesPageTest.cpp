// The favourites page on a memory card and on the emulated device: listing
// the categories with their counts, removing and exporting them, and the
// dialog that adds a category.

#include "UiTestSupport.h"
#include "installer/favorites/LocalFavorites.h"
#include "installer/support/CategoryFiles.h"
#include "installer/support/EmulatedDevice.h"
#include "installer/targets/CurrentTarget.h"
#include "libs/data/sqlite/Command.h"
#include "platform/FileAttributes.h"
#include "quendel_wizard/DlgNewFav.h"
#include "quendel_wizard/ReportList.h"
#include "quendel_wizard/TabFav.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <map>
#include <optional>

namespace {

using namespace wizard;
using testsupport::ReadFile;
using testsupport::WriteFile;
using uitest::Click;
using uitest::DialogScript;
using uitest::Text;
using wizardtest::ReadCategoryFile;
using Listing = std::map<QString, QString>;

// Fixture for the favourites page: it switches the target between the card folder and the emulated
// device, builds a shown page, and reads back the list and the last message box.
class FavouritesPageTest : public uitest::UiTest
{
protected:
    // The page on the card, or on the emulated device.
    void UseTarget(bool device)
    {
        // The emulator is created on first device use and kept for the rest of the test. A device
        // target goes through the mount point, while a card target uses the card folder as the
        // drive root.
        CurrentTarget target;
        if (device) {
            if (!emulator)
                emulator.emplace();
            target.device = true;
            target.mountPoint = MountPoint("\\Storage Card");
        } else {
            target.drive = LogicalDrive("card", card.Path() + "/");
        }
        SetCurrentTarget(target);
        // Remembered so TargetFolder knows which side's folder to build.
        m_device = device;
    }
    // The favourites folder of the current target as the PC sees it.
    std::string TargetFolder() const
    {
        // For the device, the emulator's folder plus "Storage Card" matches the mount point set in
        // UseTarget. For example, a card at /tmp/c gives /tmp/c/.../favorites/ with a trailing
        // slash, so names can be appended directly.
        return (m_device ? *emulator / "Storage Card" : card.Path()) + "/Trevandor Car Navigation/favorites/";
    }
    std::unique_ptr<TabFav> ShownPage()
    {
        auto page = std::make_unique<TabFav>(Context());
        // A fixed size keeps row rectangles and the point used by ClickBelowRows inside the
        // viewport. Processing events after show lets the page handle its showing before the test
        // clicks.
        page->resize(720, 420);
        page->show();
        QCoreApplication::processEvents();
        return page;
    }
    // Maps each row's name in column 0 to its count text in column 1. Row order is lost, and rows
    // with the same name would collapse into one entry.
    static Listing Listed(const TabFav& page)
    {
        Listing listed;
        for (int i = 0; i < page.List()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = page.List()->topLevelItem(i);
            listed[item->text(0)] = item->text(1);
        }
        return listed;
    }
    static void ClickRow(TabFav& page, const QString& name)
    {
        ReportList* list = page.List();
        const QList<QTreeWidgetItem*> found = list->findItems(name, Qt::MatchExactly, 0);
        // ASSERT_EQ in a void helper returns from the helper only; the calling test goes on.
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        // Clicks the centre of the row's rectangle, in viewport coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.front()).center());
    }
    static void ClickBelowRows(TabFav& page)
    {
        ReportList* list = page.List();
        // A point 5 px above the bottom of the viewport. With only a few rows listed it hits empty
        // space, and that click clears the selection.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(10, list->viewport()->height() - 5));
    }
    static bool StatusShown(const TabFav& page)
    {
        // The status counts as shown when any one of the status text, counter or progress bar is
        // visible.
        return !page.control(TabFav::kIdStatus)->isHidden() || !page.control(TabFav::kIdCounter)->isHidden()
               || !page.control(TabFav::kIdProgress)->isHidden();
    }
    // The last message box, as keys and icon.
    std::tuple<std::string, std::string, MessageIcon> LastMessage() const
    {
        // With no message asked, the result is empty keys and a value-initialised icon.
        if (ui.asked.empty())
            return {};
        const MessageRequest& last = ui.asked.back();
        return {last.captionKey, last.textKey, last.icon};
    }

    // Made only when a test uses the device target.
    std::optional<wizardtest::EmulatedDevice> emulator;
    // Temporary folder on the PC side, used for export destinations and import sources.
    testsupport::TempDir pc;

private:
    bool m_device = false;
};

TEST_F(FavouritesPageTest, ListsTheCategoriesOfCardAndDeviceWithTheirCounts)
{
    // The card pass runs first, then the device pass, on the same fixture.
    for (const bool device : {false, true}) {
        UseTarget(device);
        ASSERT_TRUE(wizardtest::MakeCategoryFile(TargetFolder() + "Food", 3));
        ASSERT_TRUE(wizardtest::MakeCategoryFile(TargetFolder() + "Fuel stations", 0));
        // A plain text file and a subfolder sit beside the categories, and neither may be listed.
        WriteFile(TargetFolder() + "readme.txt", "no category");
        std::filesystem::create_directories(TargetFolder() + "old");

        auto page = ShownPage();
        // The page lists nothing until Refresh is clicked.
        EXPECT_TRUE(Listed(*page).empty()) << "nothing before the first refresh";
        Click(page->control(TabFav::kIdRefresh));
        EXPECT_EQ(Listed(*page), (Listing{{"Food", "3"}, {"Fuel stations", "0"}})) << device;
        EXPECT_EQ(page->ControlText(TabFav::kIdCounter), "3/3") << "every file counts: " << device;
        EXPECT_FALSE(StatusShown(*page));
        EXPECT_FALSE(page->control(TabFav::kIdRemove)->isEnabled());
        // The page copies the categories into a local folder under the wizard directory and reads
        // the copies.
        const std::string local = page->LocalFolder();
        EXPECT_EQ(local, LocalFavoritesFolder(Process().WizardDirectory()));
        EXPECT_TRUE(std::filesystem::exists(local + "Food")) << "the page reads local copies";

        // A full refresh lists the folder anew and drops the copies of what went.
        std::filesystem::remove(TargetFolder() + "Fuel stations");
        ASSERT_TRUE(wizardtest::MakeCategoryFile(TargetFolder() + "Parks", 12));
        Click(page->control(TabFav::kIdRefresh));
        EXPECT_EQ(Listed(*page), (Listing{{"Food", "3"}, {"Parks", "12"}})) << device;
        EXPECT_FALSE(std::filesystem::exists(local + "Fuel stations")) << device;
        EXPECT_TRUE(ui.asked.empty()) << device;
        // Removing the local copies lets the device pass start without the card's copies.
        std::filesystem::remove_all(local);
    }
}

TEST_F(FavouritesPageTest, TargetWithoutFavouritesFolderListsNothing)
{
    UseTarget(false);
    auto page = ShownPage();
    Click(page->control(TabFav::kIdRefresh));
    // With no favourites folder on the target, the list stays empty, but the local folder is still
    // created.
    EXPECT_TRUE(Listed(*page).empty());
    EXPECT_TRUE(std::filesystem::is_directory(page->LocalFolder()));
}

TEST_F(FavouritesPageTest, GivingUpOnTheDeviceLeavesTheListAlone)
{
    UseTarget(true);
    ASSERT_TRUE(wizardtest::MakeCategoryFile(TargetFolder() + "Food", 3));
    auto page = ShownPage();
    Click(page->control(TabFav::kIdRefresh));
    ASSERT_EQ(Listed(*page), (Listing{{"Food", "3"}}));
    // Selects Food so that Remove is enabled for the loop below.
    ClickRow(*page, "Food");

    // Clearing QND_DEVICE_DIR for the rest of the test is what the later steps rely on: each one
    // expects the connection error.
    wizardtest::ScopedEnv gone("QND_DEVICE_DIR", nullptr);
    for (const int button : {TabFav::kIdRefresh, TabFav::kIdRemove}) {
        ui.asked.clear();
        // Removing asks first; the device is reached only for a Yes.
        const bool asks = button == TabFav::kIdRemove;
        if (asks)
            ui.Expect(kResultYes);
        Click(page->control(button));
        // Remove asks a question and then reports the error, which makes two messages; Refresh
        // only reports the error, which makes one.
        ASSERT_EQ(ui.asked.size(), asks ? 2u : 1u) << button;
        EXPECT_EQ(ui.asked.back().textKey, "MB_TEXT_ERRCONNDEV") << button;
        EXPECT_EQ(Listed(*page), (Listing{{"Food", "3"}})) << button;
    }
    EXPECT_TRUE(std::filesystem::exists(page->LocalFolder() + "Food"));

    ui.asked.clear();
    // Answers the next save dialog with this path, so the export goes on and fails on the
    // unreachable device.
    ui.saveFiles.push_back(pc / "food.qfv");
    Click(page->control(TabFav::kIdExport));
    EXPECT_EQ(LastMessage(), std::make_tuple(std::string("MB_CAP_ERROR"),
                                             std::string("DLG_FAV_EXPORT1_FAILED"), MessageIcon::Error));
    EXPECT_FALSE(std::filesystem::exists(pc / "food.qfv"));
}

TEST_F(FavouritesPageTest, ClicksEnableRemoveAndExportOnlyForASelectedRow)
{
    UseTarget(false);
    ASSERT_TRUE(wizardtest::MakeCategoryFile(TargetFolder() + "Food", 3));
    auto page = ShownPage();
    EXPECT_FALSE(page->control(TabFav::kIdRemove)->isEnabled());
    EXPECT_FALSE(page->control(TabFav::kIdExport)->isEnabled()) << "nothing to export without a selection";
    Click(page->control(TabFav::kIdRefresh));

    ClickRow(*page, "Food");
    EXPECT_TRUE(page->control(TabFav::kIdRemove)->isEnabled());
    EXPECT_TRUE(page->control(TabFav::kIdExport)->isEnabled());
    ClickBelowRows(*page);
    // Clicking below the rows leaves no selection mark, and both buttons go off again.
    EXPECT_EQ(page->List()->SelectionMark(), -1);
    EXPECT_FALSE(page->control(TabFav::kIdRemove)->isEnabled());
    EXPECT_FALSE(page->control(TabFav::kIdExport)->isEnabled());

    ClickRow(*page, "Food");
    // A row is selected again before the refresh, so the checks below show that the refresh itself
    // clears the selection.
    Click(page->control(TabFav::kIdRefresh));
    EXPECT_FALSE(page->control(TabFav::kIdRemove)->isEnabled()) << "a refresh leaves no row selected";
    EXPECT_FALSE(page->control(TabFav::kIdExport)->isEnabled()) << "a refresh leaves no row selected";
}

TEST_F(FavouritesPageTest, RemovesTheSelectedCategoryFromTargetAndCopies)
{
    for (const bool device : {false, true}) {
        UseTarget(device);
        ASSERT_TRUE(wizardtest::MakeCategoryFile(TargetFolder() + "Food", 3));
        ASSERT_TRUE(wizardtest::MakeCategoryFile(TargetFolder() + "Parks", 1));
        auto page = ShownPage();
        Click(page->control(TabFav::kIdRefresh));
        const std::string local = page->LocalFolder();

        ClickRow(*page, "Food");
        // Queues Yes as the answer to the next question, the confirmation that Remove asks.
        ui.Expect(kResultYes);
        Click(page->control(TabFav::kIdRemove));
        EXPECT_EQ(Listed(*page), (Listing{{"Parks", "1"}})) << device;
        EXPECT_FALSE(std::filesystem::exists(TargetFolder() + "Food")) << device;
        EXPECT_FALSE(std::filesystem::exists(local + "Food")) << device;
        EXPECT_FALSE(page->control(TabFav::kIdRemove)->isEnabled()) << "no row is left selected: " << device;

        // A deletion that fails changes neither the list nor the copies.
        ClickRow(*page, "Parks");
        // The file is removed behind the page's back, so the page's own deletion fails. The list,
        // the local copy and the selection must stay as they were.
        std::filesystem::remove(TargetFolder() + "Parks");
        ui.Expect(kResultYes);
        Click(page->control(TabFav::kIdRemove));
        EXPECT_EQ(Listed(*page), (Listing{{"Parks", "1"}})) << device;
        EXPECT_TRUE(std::filesystem::exists(local + "Parks")) << device;
        EXPECT_TRUE(page->control(TabFav::kIdRemove)->isEnabled()) << device;
        // Removing the local copies lets the next pass start without this one's copies.
        std::filesystem::remove_all(local);
    }
}

// Nothing brings a removed category back: the page asks first, naming it and
// its favourites, and Enter (No) keeps it.
TEST_F(FavouritesPageTest, RemovingACategoryAsksFirstAndNoKeepsIt)
{
    for (const bool device : {false, true}) {
        UseTarget(device);
        // A name with a diacritic checks non-ASCII paths on both targets.
        ASSERT_TRUE(wizardtest::MakeCategoryFile(TargetFolder() + "Výlety", 12));
        auto page = ShownPage();
        Click(page->control(TabFav::kIdRefresh));
        // Cleared so the question is the only message counted.
        ui.asked.clear();
        ClickRow(*page, QString::fromUtf8("Výlety"));
        // No answer is queued, so the question gets its default, No.
        Click(page->control(TabFav::kIdRemove));
        ASSERT_EQ(ui.asked.size(), 1u) << device;
        const MessageRequest& question = ui.asked[0];
        EXPECT_EQ(question.textKey, "DLG_FAV_REM_Q");
        EXPECT_EQ(question.buttons, MessageButtons::YesNo);
        EXPECT_EQ(question.defaultResult, kResultNo);
        // The message is the localised template with {name} and {count} filled in; here that gives
        // Výlety and 12.
        EXPECT_EQ(
            QString::fromStdString(question.text),
            Text("DLG_FAV_REM_Q").replace("{name}", QString::fromUtf8("Výlety")).replace("{count}", "12"));
        EXPECT_EQ(Listed(*page), (Listing{{QString::fromUtf8("Výlety"), "12"}})) << device;
        EXPECT_EQ(ReadCategoryFile(TargetFolder() + "Výlety")->count, 12) << device;
        EXPECT_TRUE(page->control(TabFav::kIdRemove)->isEnabled()) << "the row stays selected: " << device;
        // Both the target folder and the local copies are removed so the next pass starts empty.
        std::filesystem::remove_all(TargetFolder());
        std::filesystem::remove_all(page->LocalFolder());
    }
}

TEST_F(FavouritesPageTest, RemovingWithTheCardOutSaysSo)
{
    // The card lives in a separate temporary folder, so deleting its root imitates a removed card
    // without touching the fixture's card.
    testsupport::TempDir other;
    CurrentTarget target;
    const std::string cardRoot = other / "card";
    target.drive = LogicalDrive("card", cardRoot + "/");
    SetCurrentTarget(target);
    const std::string folder = cardRoot + "/Trevandor Car Navigation/favorites/";
    ASSERT_TRUE(wizardtest::MakeCategoryFile(folder + "Food", 3));
    auto page = ShownPage();
    Click(page->control(TabFav::kIdRefresh));
    ClickRow(*page, "Food");
    std::filesystem::remove_all(cardRoot);
    ui.asked.clear();
    Click(page->control(TabFav::kIdRemove));
    EXPECT_EQ(LastMessage(), std::make_tuple(std::string("MB_CAP_ERROR"), std::string("DLG_FAV_CARD_OUT"),
                                             MessageIcon::Error));
    // Only the error is asked: the page does not ask to confirm removal from a card that is gone.
    EXPECT_EQ(ui.asked.size(), 1u) << "no question about a card that is not there";
    EXPECT_EQ(Listed(*page), (Listing{{"Food", "3"}}));
    EXPECT_FALSE(Text("DLG_FAV_CARD_OUT").isEmpty());
}

// By name in the user's language, whatever order the card lists them in.
TEST_F(FavouritesPageTest, TheListIsOrderedByNameInTheUsersLanguage)
{
    UseTarget(false);
    // The files are created in an order that is neither sorted nor reversed.
    for (const char* name : {"zoo", "Cukrárna", "Čajovna", "Benzín 10", "Benzín 9", "apotéka"})
        ASSERT_TRUE(wizardtest::MakeCategoryFile(TargetFolder() + name, 1));
    auto page = ShownPage();
    Click(page->control(TabFav::kIdRefresh));
    QStringList rows;
    for (int i = 0; i < page->List()->topLevelItemCount(); ++i)
        rows << page->List()->topLevelItem(i)->text(0);
    QStringList expected;
    // Letters with marks sort with their letter, but Czech has "Č" after "C".
    for (const char* name : {"apotéka", "Benzín 9", "Benzín 10", "Čajovna", "Cukrárna", "zoo"})
        expected << QString::fromUtf8(name);
    // The expected order puts "Čajovna" before "Cukrárna". Under a Czech locale, items 3 and 4
    // swap because "Č" sorts after "C".
    if (QLocale().language() == QLocale::Czech)
        expected.swapItemsAt(3, 4);
    EXPECT_EQ(rows, expected);

    // Added later, and a row chosen before: the order holds and the choice stays.
    ClickRow(*page, QString::fromUtf8("Cukrárna"));
    // Avon is added and the add dialog is left with Back, which refreshes the list. "apotéka" <
    // "Avon" < "Benzín 9", so Avon lands at row 1.
    ASSERT_TRUE(wizardtest::MakeCategoryFile(TargetFolder() + "Avon", 1));
    DialogScript script;
    script.Then<DlgNewFav>([](DlgNewFav& shown) { Click(shown.control(DlgNewFav::kIdBack)); });
    Click(page->control(TabFav::kIdAdd));
    EXPECT_EQ(page->List()->topLevelItem(1)->text(0), "Avon");
    // The row chosen before the dialog is still the only selected one.
    ASSERT_EQ(page->List()->selectedItems().size(), 1);
    EXPECT_EQ(page->List()->selectedItems().front()->text(0), QString::fromUtf8("Cukrárna"));
}

TEST_F(FavouritesPageTest, ExportsOneAndAllCategoriesAsQfvFiles)
{
    for (const bool device : {false, true}) {
        UseTarget(device);
        ASSERT_TRUE(wizardtest::MakeCategoryFile(TargetFolder() + "Food", 3));
        ASSERT_TRUE(wizardtest::MakeCategoryFile(TargetFolder() + "Parks", 12));
        auto page = ShownPage();
        Click(page->control(TabFav::kIdRefresh));
        // Each pass exports into its own folder, so the card's files cannot satisfy the device
        // checks.
        const std::string out = pc / (device ? "device" : "card");
        std::filesystem::create_directories(out);

        ui.asked.clear();
        ui.fileChoices.clear();
        ClickRow(*page, "Parks");
        // Answers the save dialog with this path.
        ui.saveFiles.push_back(out + "/chosen.qfv");
        Click(page->control(TabFav::kIdExport));
        ASSERT_EQ(ui.fileChoices.size(), 1u);
        // The filter is a description and a pattern, each ended by "|".
        EXPECT_EQ(ui.fileChoices[0].filter, "Favourites category (*.qfv)|*.qfv|");
        EXPECT_EQ(ui.fileChoices[0].defaultExtension, ".qfv");
        // The exported file is a byte-for-byte copy of the category file.
        EXPECT_EQ(ReadFile(out + "/chosen.qfv"), ReadFile(TargetFolder() + "Parks")) << device;
        // The status keeps the last progress text, the path with "(100%)", although the status
        // controls are hidden once the export ends.
        EXPECT_EQ(page->ControlText(TabFav::kIdStatus), QString::fromStdString(out + "/chosen.qfv (100%)"));
        EXPECT_EQ(page->control<QProgressBar>(TabFav::kIdProgress)->value(), 100);
        EXPECT_EQ(LastMessage(), std::make_tuple(std::string(), std::string("DLG_FAV_EXPORT1_OK"),
                                                 MessageIcon::Information));
        EXPECT_FALSE(StatusShown(*page));

        // Answers the folder dialog for Export All. Each category is written there as its name
        // plus ".qfv".
        ui.folders.push_back(out + "/all");
        std::filesystem::create_directories(out + "/all");
        Click(page->control(TabFav::kIdExportAll));
        EXPECT_EQ(ReadCategoryFile(out + "/all/Food.qfv")->count, 3) << device;
        EXPECT_EQ(ReadCategoryFile(out + "/all/Parks.qfv")->count, 12) << device;
        EXPECT_EQ(LastMessage(), std::make_tuple(std::string(), std::string("DLG_FAV_EXPORT2_OK"),
                                                 MessageIcon::Information));
        EXPECT_FALSE(StatusShown(*page));

        // A category that went from the target since the listing fails its copy.
        std::filesystem::remove(TargetFolder() + "Food");
        ui.folders.push_back(out + "/again");
        std::filesystem::create_directories(out + "/again");
        Click(page->control(TabFav::kIdExportAll));
        EXPECT_EQ(LastMessage(),
                  std::make_tuple(std::string("MB_CAP_ERROR"), std::string("DLG_FAV_EXPORT2_FAILED"),
                                  MessageIcon::Information));
        EXPECT_TRUE(std::filesystem::exists(out + "/again/Parks.qfv")) << "the others are copied: " << device;
        std::filesystem::remove_all(page->LocalFolder());
    }
}

TEST_F(FavouritesPageTest, ExportAllDoesNotDoubleTheExtension)
{
    UseTarget(false);
    ASSERT_TRUE(wizardtest::MakeCategoryFile(TargetFolder() + "Food", 3));
    // A second category is made whose name will end in ".qfv".
    ASSERT_TRUE(wizardtest::MakeCategoryFile(TargetFolder() + "Food.qfv", 5));
    {
        // The second category's name is its file's name, extension and all.
        melcoralib::favorites::FavCat category;
        ASSERT_TRUE(category.Open(TargetFolder() + "Food.qfv"));
        // The command runs on the category's own database. The block ends the category's lifetime
        // before the page reads the file.
        data::sqlite::Command rename(category.Db());
        // Sets the stored category name to "Food.qfv", which is also its file name.
        ASSERT_TRUE(rename.Create("update opt set catName='Food.qfv'") && rename.Execute());
    }
    auto page = ShownPage();
    Click(page->control(TabFav::kIdRefresh));
    ASSERT_EQ(Listed(*page), (Listing{{"Food", "3"}, {"Food.qfv", "5"}}));

    ui.folders.push_back(pc.Path());
    Click(page->control(TabFav::kIdExportAll));
    // Without a doubled extension, both categories write pc/Food.qfv.
    EXPECT_TRUE(std::filesystem::exists(pc / "Food.qfv"));
    EXPECT_FALSE(std::filesystem::exists(pc / "Food.qfv.qfv"));
    // The list's first row was exported first; the last one wrote the file.
    const QString last = page->List()->topLevelItem(1)->text(0);
    // Food holds 3 points and Food.qfv holds 5, so the count read back tells which export wrote
    // last.
    EXPECT_EQ(ReadCategoryFile(pc / "Food.qfv")->count, last == "Food" ? 3 : 5);
}

TEST_F(FavouritesPageTest, ExportWithoutSelectionIsOffAndCancelledChoicesChangeNothing)
{
    UseTarget(false);
    ASSERT_TRUE(wizardtest::MakeCategoryFile(TargetFolder() + "Food", 3));
    auto page = ShownPage();
    Click(page->control(TabFav::kIdRefresh));

    // No row selected: the button is off, so no save dialog opens only to fail.
    ui.saveFiles.push_back(pc / "none.qfv");
    EXPECT_FALSE(page->control(TabFav::kIdExport)->isEnabled());
    Click(page->control(TabFav::kIdExport));
    EXPECT_TRUE(ui.asked.empty());
    EXPECT_TRUE(ui.fileChoices.empty());
    EXPECT_FALSE(std::filesystem::exists(pc / "none.qfv"));
    ui.saveFiles.clear();

    ui.asked.clear();
    ClickRow(*page, "Food");
    // No save or folder answers are queued, so both dialogs are cancelled. Nothing is written, and
    // no message or status appears.
    for (const int button : {TabFav::kIdExport, TabFav::kIdExportAll}) {
        Click(page->control(button));
        EXPECT_TRUE(ui.asked.empty()) << button;
        EXPECT_FALSE(StatusShown(*page)) << button;
    }
    // Only Export All's folder dialog opened; the save dialog is counted in fileChoices.
    EXPECT_EQ(ui.folderChoices, 1);
    EXPECT_TRUE(std::filesystem::is_empty(pc.Path()));
    EXPECT_EQ(Listed(*page), (Listing{{"Food", "3"}}));
}

TEST_F(FavouritesPageTest, EmptyListExportsAllWithSuccess)
{
    UseTarget(false);
    auto page = ShownPage();
    ui.folders.push_back(pc.Path());
    // With nothing listed, Export All still asks for a folder and reports success.
    Click(page->control(TabFav::kIdExportAll));
    EXPECT_EQ(LastMessage(),
              std::make_tuple(std::string(), std::string("DLG_FAV_EXPORT2_OK"), MessageIcon::Information));
}

// The refresh after the add dialog keeps the rows, but no row stays stale: a category whose name begins a
// listed one is a category of its own, a changed one shows its new count, one that left the target leaves the
// list.
TEST_F(FavouritesPageTest, AfterTheAddDialogTheListIsCurrentAndKeepsItsRows)
{
    for (const bool device : {false, true}) {
        UseTarget(device);
        // Each pass starts from an empty target folder, whatever the test left there before.
        std::filesystem::remove_all(TargetFolder());
        ASSERT_TRUE(wizardtest::MakeCategoryFile(TargetFolder() + "Food", 3));
        ASSERT_TRUE(wizardtest::MakeCategoryFile(TargetFolder() + "Fuel stations", 2));
        ASSERT_TRUE(wizardtest::MakeCategoryFile(TargetFolder() + "Museums", 5));
        auto page = ShownPage();
        Click(page->control(TabFav::kIdRefresh));
        ClickRow(*page, "Fuel stations");
        // The item itself is kept, so the check after the dialog can show that the same row object
        // survives.
        QTreeWidgetItem* selectedRow = page->List()->findItems("Fuel stations", Qt::MatchExactly).value(0);
        ASSERT_TRUE(selectedRow && selectedRow->isSelected());

        // Food is rewritten with 9 points, Parks is new, and Fuel is new and a prefix of "Fuel
        // stations". Museums then leaves the target.
        ASSERT_TRUE(wizardtest::MakeCategoryFile(TargetFolder() + "Food", 9));
        ASSERT_TRUE(wizardtest::MakeCategoryFile(TargetFolder() + "Parks", 4));
        ASSERT_TRUE(wizardtest::MakeCategoryFile(TargetFolder() + "Fuel", 1));
        ASSERT_TRUE(std::filesystem::remove(TargetFolder() + "Museums"));
        DialogScript script;
        // Back ends the add dialog, after which the page refreshes its list.
        script.Then<DlgNewFav>([](DlgNewFav& shown) { Click(shown.control(DlgNewFav::kIdBack)); });
        Click(page->control(TabFav::kIdAdd));
        // The list shows the new counts and the new categories, and Museums is gone. "Fuel" and
        // "Fuel stations" stay separate rows.
        EXPECT_EQ(Listed(*page),
                  (Listing{{"Food", "9"}, {"Fuel", "1"}, {"Fuel stations", "2"}, {"Parks", "4"}}))
            << device;
        EXPECT_EQ(page->List()->findItems("Fuel stations", Qt::MatchExactly).value(0), selectedRow)
            << "the rows stay: " << device;
        EXPECT_FALSE(std::filesystem::exists(page->LocalFolder() + "Museums")) << device;

        // Escape ends the dialog without a refresh.
        ASSERT_TRUE(wizardtest::MakeCategoryFile(TargetFolder() + "Zoo", 1));
        // A second step for the next add dialog; this time Escape ends it.
        script.Then<DlgNewFav>([](DlgNewFav& shown) { QTest::keyClick(&shown, Qt::Key_Escape); });
        Click(page->control(TabFav::kIdAdd));
        EXPECT_EQ(page->List()->findItems("Zoo", Qt::MatchExactly).size(), 0) << device;
        std::filesystem::remove_all(page->LocalFolder());
    }
}

TEST_F(FavouritesPageTest, ImportDialogAddsACategoryThatThePageLists)
{
    for (const bool device : {false, true}) {
        UseTarget(device);
        // A semicolon-separated file with a header line and two points.
        WriteFile(pc / "places.csv", "name;address;phone;mail;web;lon;lat;comments\n"
                                     "Old Town;;;;;14.4213;50.0875;\n"
                                     "Brno;;;;;16.6068;49.1951;south\n");
        const std::string icon = std::string(QND_TEST_DATA_DIR) + "/melcoralib/favorites/data/icon.png";
        auto page = ShownPage();
        ui.fileChoices.clear();
        // The open-file answers are used in order: first the data file, then the icon.
        ui.openFiles.push_back({pc / "places.csv"});
        ui.openFiles.push_back({icon});

        DialogScript script;
        script.Then<DlgNewFav>([&](DlgNewFav& shown) {
            shown.control<QLineEdit>(DlgNewFav::kIdName)->setText("Cafés");
            Click(shown.control(DlgNewFav::kIdChooseFile));
            Click(shown.control(DlgNewFav::kIdChooseIcon));
            EXPECT_EQ(shown.ControlText(DlgNewFav::kIdFile), QString::fromStdString(pc / "places.csv"));
            EXPECT_EQ(shown.ControlText(DlgNewFav::kIdIcon), QString::fromStdString(icon));
            // Choosing the icon through the file dialog fills the field, but it does not show the
            // preview or mark IconChosen.
            EXPECT_TRUE(shown.control(DlgNewFav::kIdPreview)->isHidden());
            EXPECT_FALSE(shown.IconChosen());
            Click(shown.control(DlgNewFav::kIdImport));
        });
        Click(page->control(TabFav::kIdAdd));
        // Confirms the dialog was shown and the step ran.
        EXPECT_TRUE(script.Finished());
        ASSERT_EQ(ui.fileChoices.size(), 2u);
        EXPECT_EQ(ui.fileChoices[0].filter, "Favourites (*.qfv;*.gpx;*.csv)|*.qfv;*.gpx;*.csv|");
        EXPECT_TRUE(ui.fileChoices[0].mustExist);
        EXPECT_EQ(ui.fileChoices[1].filter, "BMP, GIF, JPG, PNG|*.bmp;*.gif;*.jpg;*.png|");
        EXPECT_TRUE(ui.fileChoices[1].mustExist);

        // The imported category is listed with both points.
        EXPECT_EQ(Listed(*page), (Listing{{"Cafés", "2"}})) << device;
        const auto stored = ReadCategoryFile(TargetFolder() + "Cafés");
        ASSERT_TRUE(stored) << device;
        EXPECT_EQ(stored->images, 1u) << "the chosen icon: " << device;
        // The navigator writes into its categories.
        EXPECT_NE(platform::GetFileAttributes(TargetFolder() + "Cafés").value_or(platform::kAttributeReadOnly)
                      & platform::kAttributeReadOnly,
                  platform::kAttributeReadOnly)
            << "writable: " << device;
        // The import says what it stored.
        ASSERT_EQ(ui.asked.size(), 1u) << device;
        EXPECT_EQ(ui.asked[0].icon, MessageIcon::Information);
        // The report is the done text, a newline, then the report template with its counts filled
        // in.
        EXPECT_EQ(QString::fromStdString(ui.asked[0].text),
                  Text("DLG_NFAV_DONE") + "\n"
                      + Text("DLG_NFAV_REPORT").replace("{imported}", "2").replace("{skipped}", "0"));
        ui.asked.clear();
        std::filesystem::remove_all(page->LocalFolder());
    }
}

// A file with points that cannot be stored: the report names the first
// reasons with their line or waypoint numbers, also when nothing could be
// imported, and a comma-separated file learns the layout it should have.
TEST_F(FavouritesPageTest, ImportDialogReportsWhatItSkipped)
{
    UseTarget(false);
    WriteFile(pc / "mixed.csv", "name;address;phone;mail;web;lon;lat;comments\n"
                                "Old Town;;;;;14.4213;50.0875;\n"
                                "Nowhere;;;;;14.4213;95.5;\n"
                                "Words;;;;;east;north;\n"
                                "Short;;;14.4213;50.0875\n"
                                ";;;;;14.4213;50.0875;\n"
                                "Gap;;;;;;50.0875;\n"
                                "Brno;;;;;16.6068;49.1951;south\n"
                                "Far;;;;;1e300;50.0875;\n");
    // Split on ";", each comma-separated line is a single field and counts as short. Nothing is
    // imported, so the error icon and the hint about commas appear.
    WriteFile(pc / "commas.csv", "name,address,phone,mail,web,lon,lat,comments\n"
                                 "Louvre,Paris,,,,2.3376,48.8606,museum\n");
    // The first waypoint's latitude is out of range, and it is reported as waypoint 1; the second
    // is imported.
    WriteFile(pc / "points.gpx", "<gpx><wpt lat=\"200\" lon=\"14\"><name>a</name></wpt>"
                                 "<wpt lat=\"50\" lon=\"14\"><name>b</name></wpt></gpx>");
    // One report entry: a newline, the line label with its number, a space and the reason's text.
    const auto line = [](int number, const char* reason) {
        return "\n" + Text("DLG_NFAV_AT_LINE").replace("{number}", QString::number(number)) + " "
               + Text(reason);
    };
    const struct
    {
        const char* file;
        const char* name;
        MessageIcon icon;
        QString text;
    } cases[] = {
        {"mixed.csv", "Mixed", MessageIcon::Information,
         Text("DLG_NFAV_DONE") + "\n"
             + Text("DLG_NFAV_REPORT").replace("{imported}", "2").replace("{skipped}", "6")
             + line(3, "DLG_NFAV_SKIP_RANGE") + line(4, "DLG_NFAV_SKIP_NUMBER")
             + line(5, "DLG_NFAV_SKIP_SHORT") + line(6, "DLG_NFAV_SKIP_NONAME")
             + line(7, "DLG_NFAV_SKIP_NOPOS") + "\n" + Text("DLG_NFAV_MORE").replace("{count}", "1")},
        {"commas.csv", "Commas", MessageIcon::Error,
         Text("DLG_NFAV_NOTHING") + "\n"
             + Text("DLG_NFAV_REPORT").replace("{imported}", "0").replace("{skipped}", "1")
             + line(2, "DLG_NFAV_SKIP_SHORT") + "\n\n" + Text("DLG_NFAV_COMMAFILE")},
        {"points.gpx", "Points", MessageIcon::Information,
         Text("DLG_NFAV_DONE") + "\n"
             + Text("DLG_NFAV_REPORT").replace("{imported}", "1").replace("{skipped}", "1") + "\n"
             + Text("DLG_NFAV_AT_WAYPOINT").replace("{number}", "1") + " " + Text("DLG_NFAV_SKIP_RANGE")},
    };
    for (const auto& c : cases) {
        ui.asked.clear();
        DlgNewFav dialog(Context(), LocalFavoritesFolder(Process().WizardDirectory()));
        DialogScript script;
        script.Then<DlgNewFav>([&](DlgNewFav& shown) {
            shown.control<QLineEdit>(DlgNewFav::kIdName)->setText(c.name);
            shown.SetControlText(DlgNewFav::kIdFile, QString::fromStdString(pc / c.file));
            Click(shown.control(DlgNewFav::kIdImport));
            // When the import does not end the dialog itself, the step ends it so that DoModal
            // returns.
            if (!shown.Ended())
                shown.EndDialog(TemplateDialog::kResultCancel);
        });
        dialog.DoModal();
        ASSERT_EQ(ui.asked.size(), 1u) << c.file;
        EXPECT_EQ(ui.asked[0].icon, c.icon) << c.file;
        EXPECT_EQ(QString::fromStdString(ui.asked[0].text), c.text) << c.file;
    }
    // Mixed was stored with its two good points. Commas, with none, left no category.
    EXPECT_EQ(ReadCategoryFile(TargetFolder() + "Mixed")->count, 2);
    EXPECT_FALSE(std::filesystem::exists(TargetFolder() + "Commas"));
    for (const char* key : {"DLG_NFAV_COMMAFILE", "DLG_NFAV_SKIP_RANGE", "DLG_NFAV_AT_WAYPOINT"})
        EXPECT_FALSE(Text(key).isEmpty()) << key;
}

// The import can be stopped by the Cancel button (the dialog stays), by
// Escape and by the dialog's close button (the dialog ends once it has
// stopped); no category is left behind, on the target or in the staging
// folder.
TEST_F(FavouritesPageTest, ImportDialogCancelStopsTheImportAndLeavesNoCategory)
{
    UseTarget(false);
    std::string gpx = "<gpx>";
    // 2000 waypoints keep the import running long enough for the zero-delay timer to fire during
    // it.
    for (int i = 0; i < 2000; ++i)
        gpx += "<wpt lat=\"50\" lon=\"14\"><name>point " + std::to_string(i) + "</name></wpt>\n";
    WriteFile(pc / "many.gpx", gpx + "</gpx>\n");
    // The folder the import stages into; it must be absent or empty after every way of cancelling.
    const std::string staging = LocalFavoritesFolder(Process().WizardDirectory()) + "Import/TMP";
    enum class How
    {
        Button,
        Escape,
        Close,
    };
    for (const How how : {How::Button, How::Escape, How::Close}) {
        DlgNewFav dialog(Context(), LocalFavoritesFolder(Process().WizardDirectory()));
        DialogScript script;
        bool importing = false;
        QString cancelText;
        bool stillOpen = false;
        script.Then<DlgNewFav>([&](DlgNewFav& shown) {
            shown.control<QLineEdit>(DlgNewFav::kIdName)->setText("Parks");
            shown.SetControlText(DlgNewFav::kIdFile, QString::fromStdString(pc / "many.gpx"));
            // Runs while the import's progress lets the dialog take input.
            QTimer::singleShot(0, &shown, [&] {
                // Taken from inside the import, where Importing is true and the Back button reads
                // as Cancel.
                importing = shown.Importing();
                cancelText = shown.ControlText(DlgNewFav::kIdBack);
                EXPECT_TRUE(shown.control(DlgNewFav::kIdBack)->isEnabled());
                EXPECT_FALSE(shown.control(DlgNewFav::kIdImport)->isEnabled());
                switch (how) {
                case How::Button:
                    QTest::mouseClick(shown.control(DlgNewFav::kIdBack), Qt::LeftButton);
                    break;
                case How::Escape:
                    QTest::keyClick(&shown, Qt::Key_Escape);
                    break;
                case How::Close:
                    shown.close();
                    break;
                }
            });
            // click() returns only after the import has stopped. Only the Button case leaves the
            // dialog open.
            shown.control<QPushButton>(DlgNewFav::kIdImport)->click();
            stillOpen = !shown.Ended();
            if (stillOpen) {
                EXPECT_EQ(shown.ControlText(DlgNewFav::kIdBack), Text("BTN_CANCEL")) << "its resting text";
                EXPECT_TRUE(shown.control(DlgNewFav::kIdImport)->isEnabled());
                // Ending with Next here separates the Button case from the Cancel result of Escape
                // and Close.
                shown.EndDialog(TemplateDialog::kResultNext);
            }
        });
        const int ended = dialog.DoModal();
        const int how_ = static_cast<int>(how);
        EXPECT_TRUE(importing) << how_;
        EXPECT_EQ(cancelText, Text("BTN_CANCEL")) << how_;
        EXPECT_EQ(stillOpen, how == How::Button) << how_;
        EXPECT_EQ(ended, how == How::Button ? TemplateDialog::kResultNext : TemplateDialog::kResultCancel)
            << how_;
        EXPECT_FALSE(std::filesystem::exists(TargetFolder() + "Parks")) << how_;
        // Either the staging folder was never created or it is left empty.
        EXPECT_TRUE(!std::filesystem::exists(staging) || std::filesystem::is_empty(staging)) << how_;
        EXPECT_TRUE(ui.asked.empty()) << how_;
    }
}

TEST_F(FavouritesPageTest, ImportDialogShowsWhatItRefusesAndStaysOpen)
{
    UseTarget(false);
    WriteFile(pc / "places.csv", "name;address;phone;mail;web;lon;lat;comments\nA;;;;;14.4;50.0;\n");
    WriteFile(pc / "notes.txt", "no picture");
    ASSERT_TRUE(wizardtest::MakeCategoryFile(TargetFolder() + "Food", 3));
    struct Case
    {
        const char* name;
        std::string icon;
        const char* textKey;
    };
    // One character over the limit.
    const std::string longName(CategoryImport::kMaxNameLength + 1, 'x');
    const Case cases[] = {
        {"Food:Drinks", "", "DLG_NFAV_BADNAME"},
        {"Cafés", pc / "notes.txt", "DLG_NFAV_BADICON"},
        {"Food", "", "DLG_NFAV_NAMETAKEN"},
        {"FOOD", "", "DLG_NFAV_NAMETAKEN"}, // one file on a FAT card
        {longName.c_str(), "", "DLG_NFAV_NAMELONG"},
    };
    for (const Case& c : cases) {
        ui.asked.clear();
        DlgNewFav dialog(Context(), LocalFavoritesFolder(Process().WizardDirectory()));
        DialogScript script;
        script.Then<DlgNewFav>([&](DlgNewFav& shown) {
            shown.control<QLineEdit>(DlgNewFav::kIdName)->setText(c.name);
            shown.SetControlText(DlgNewFav::kIdFile, QString::fromStdString(pc / "places.csv"));
            shown.SetControlText(DlgNewFav::kIdIcon, QString::fromStdString(c.icon));
            Click(shown.control(DlgNewFav::kIdImport));
            // Each refusal leaves the dialog open, with no progress shown and Import enabled
            // again.
            EXPECT_TRUE(shown.isVisible()) << c.textKey;
            EXPECT_TRUE(shown.control(DlgNewFav::kIdProgress)->isHidden()) << c.textKey;
            EXPECT_TRUE(shown.control(DlgNewFav::kIdImport)->isEnabled()) << c.textKey;
            shown.EndDialog(TemplateDialog::kResultCancel);
        });
        EXPECT_EQ(dialog.DoModal(), TemplateDialog::kResultCancel);
        ASSERT_EQ(ui.asked.size(), 1u) << c.textKey;
        EXPECT_EQ(ui.asked[0].textKey, c.textKey);
        EXPECT_EQ(ui.asked[0].captionKey, "MB_CAP_ERROR");
        EXPECT_EQ(ui.asked[0].icon, MessageIcon::Error);
        EXPECT_FALSE(Text(c.textKey).isEmpty()) << c.textKey;
    }
    // The name too long says the limit, not that a copy failed.
    EXPECT_EQ(QString::fromStdString(ui.asked[0].text),
              Text("DLG_NFAV_NAMELONG").replace("{limit}", QString::number(CategoryImport::kMaxNameLength)));
    EXPECT_TRUE(Text("DLG_NFAV_NAMELONG").contains("{limit}"));
    // The refused imports left the existing Food untouched and created no Cafés.
    EXPECT_EQ(ReadCategoryFile(TargetFolder() + "Food")->count, 3);
    EXPECT_FALSE(std::filesystem::exists(TargetFolder() + "Cafés"));
}

TEST_F(FavouritesPageTest, ImportDialogTextsAndCancelledChoices)
{
    DlgNewFav dialog(Context(), LocalFavoritesFolder(Process().WizardDirectory()));
    // Before the modal run the dialog shows template 158's own Czech texts. The localised keys are
    // checked inside the step.
    EXPECT_EQ(dialog.TemplateId(), 158);
    EXPECT_EQ(dialog.ControlText(DlgNewFav::kIdNameLabel), QString::fromUtf8("název kategorie:"));
    EXPECT_EQ(dialog.ControlText(DlgNewFav::kIdImport), QString::fromUtf8("Další"));
    DialogScript script;
    script.Then<DlgNewFav>([&](DlgNewFav& shown) {
        const std::pair<int, const char*> texts[] = {
            {DlgNewFav::kIdNameLabel, "DLG_NFAV_CAT"},     {DlgNewFav::kIdFileLabel, "DLG_NFAV_FILE"},
            {DlgNewFav::kIdChooseFile, "DLG_NFAV_CHOOSE"}, {DlgNewFav::kIdIconLabel, "DLG_NFAV_ICONFILE"},
            {DlgNewFav::kIdChooseIcon, "DLG_NFAV_CHOOSE"}, {DlgNewFav::kIdBack, "BTN_CANCEL"},
            {DlgNewFav::kIdImport, "DLG_NFAV_IMPORT"},
        };
        for (const auto& [id, key] : texts)
            EXPECT_EQ(shown.ControlText(id), Text(key)) << key;
        EXPECT_EQ(shown.windowTitle(), "Trevandor Car Wizard");
        EXPECT_TRUE(shown.control(DlgNewFav::kIdProgress)->isHidden());
        EXPECT_TRUE(shown.control(DlgNewFav::kIdPercent)->isHidden());

        // No open-file answers are queued, so both choices are cancelled and the fields keep their
        // preset text. Both dialogs are still counted.
        shown.SetControlText(DlgNewFav::kIdFile, "/kept.csv");
        shown.SetControlText(DlgNewFav::kIdIcon, "/kept.png");
        Click(shown.control(DlgNewFav::kIdChooseFile));
        Click(shown.control(DlgNewFav::kIdChooseIcon));
        EXPECT_EQ(shown.ControlText(DlgNewFav::kIdFile), "/kept.csv");
        EXPECT_EQ(shown.ControlText(DlgNewFav::kIdIcon), "/kept.png");
        shown.close();
    });
    EXPECT_EQ(dialog.DoModal(), TemplateDialog::kResultCancel);
    EXPECT_EQ(ui.fileChoices.size(), 2u);
    EXPECT_TRUE(ui.asked.empty());
}

TEST_F(FavouritesPageTest, PageTexts)
{
    TabFav page(Context());
    // The favourites page uses template 157. Its list has fixed widths, 270 for the name column
    // and 120 for the count.
    EXPECT_EQ(page.TemplateId(), 157);
    const std::pair<int, const char*> texts[] = {
        {TabFav::kIdRefresh, "DLG_LOAD_FROM_CARD"},  {TabFav::kIdAdd, "DLG_FAV_ADD"},
        {TabFav::kIdRemove, "DLG_FAV_REM"},          {TabFav::kIdExport, "DLG_FAV_EXPORT"},
        {TabFav::kIdExportAll, "DLG_FAV_EXPORTALL"},
    };
    for (const auto& [id, key] : texts)
        EXPECT_EQ(page.ControlText(id), Text(key)) << key;
    EXPECT_EQ(page.List()->headerItem()->text(0), Text("DLG_FAV_COL_NAME"));
    EXPECT_EQ(page.List()->headerItem()->text(1), Text("DLG_FAV_COL_COUNT"));
    EXPECT_EQ(page.List()->columnWidth(0), 270);
    EXPECT_EQ(page.List()->columnWidth(1), 120);
}

} // namespace
