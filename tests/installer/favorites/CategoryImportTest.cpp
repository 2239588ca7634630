/*
 * Tests importing a favourites category from a CSV, GPX or existing category file onto a card or
 * an emulated device. The fixture writes its source files into a PC folder and points the current
 * target at a card folder. Its Run helper builds a TargetFavorites and a CategoryImport per call,
 * recording each progress stage and the resulting name and skip report. Imports are staged under
 * the local folder's Import/TMP, which must be empty after every outcome. A refused or cancelled
 * import must also leave the target's favourites folder empty. The parameterised suite repeats the
 * card tests on a plain folder and on mounted exFAT and FAT32 cards.
 */
#include "installer/favorites/CategoryImport.h"

#include "installer/favorites/TargetFavorites.h"
#include "installer/support/CategoryFiles.h"
#include "installer/support/EmulatedDevice.h"
#include "installer/support/ScriptedUi.h"
#include "installer/support/TargetKinds.h"
#include "melcoralib/favorites/IconIdent.h"
#include "support/CaptureSink.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace wizard;
using testsupport::WriteFile;
using wizardtest::ReadCategoryFile;
using wizardtest::TargetKind;

// Two rows give two favourites, and the header names the eight semicolon-separated fields with
// longitude before latitude.
constexpr const char* kTwoPlacesCsv = "name;address;phone;mail;web;lon;lat;comments\n"
                                      "Old Town;;;;;14.4213;50.0875;\n"
                                      "Brno;;;;;16.6068;49.1951;south\n";
// Three waypoints, so a category imported from it holds 3 favourites.
constexpr const char* kThreeWaypointsGpx =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
    "<wpt lat=\"50.0875\" lon=\"14.4213\"><name>Square</name></wpt>\n"
    "<wpt lat=\"49.1951\" lon=\"16.6068\"><name>Brno</name></wpt>\n"
    "<wpt lat=\"48.2082\" lon=\"16.3738\"><name>Vienna</name></wpt>\n"
    "</gpx>\n";

// Picture files shared with the library's own favourites tests, found under QND_TEST_DATA_DIR.
std::string IconFixture(const char* name)
{
    return std::string(QND_TEST_DATA_DIR) + "/melcoralib/favorites/data/" + name;
}

class CategoryImportTest : public testing::Test
{
protected:
    CategoryImportTest()
    {
        // Beside the two good sources come a text file that is no picture, a CSV with no
        // favourites, a .qfv that is not a category, and a real category of four favourites.
        WriteFile(pc / "places.csv", kTwoPlacesCsv);
        WriteFile(pc / "trip.gpx", kThreeWaypointsGpx);
        WriteFile(pc / "notes.txt", "no picture");
        WriteFile(pc / "words.csv", "just some words\n");
        WriteFile(pc / "fake.qfv", "no category");
        wizardtest::MakeCategoryFile(pc / "Shops.qfv", 4);
        // The base fixture targets the plain card folder, and the card suite sets the drive again
        // once its mount exists.
        target.drive = LogicalDrive("card", CardFolder() + "/");
    }

    // The card's root folder: a mounted card, or a folder of the PC.
    std::string CardFolder() const { return mounted ? mounted->Path() : card.Path(); }

    // A fresh TargetFavorites and CategoryImport per call, so nothing carries over between cases.
    // The stages are cleared first, and the name and report are copied out before the import
    // object is destroyed.
    CategoryImport::Result Run(const std::string& name, const std::string& file, const std::string& icon = {})
    {
        TargetFavorites favorites(target);
        CategoryImport import(localFolder, favorites);
        stages.clear();
        const CategoryImport::Result result =
            import.Run(name, file, icon, ui, [this](CategoryImport::Stage stage, int percent) {
                stages.emplace_back(stage, percent);
            });
        importedName = import.Name();
        report = import.Report();
        return result;
    }
    std::string OnTarget(const std::string& name) const
    {
        // Each category is a file named after the category in this folder, so a name may be
        // checked directly against it.
        return CardFolder() + "/Trevandor Car Navigation/favorites/" + name;
    }
    bool TargetHoldsNothing() const
    {
        const std::string folder = OnTarget("");
        // An absent folder counts as holding nothing, just like an empty one.
        return !std::filesystem::exists(folder) || std::filesystem::is_empty(folder);
    }
    bool StagingIsEmpty() const
    {
        // Staging folder under the local favourites folder, checked empty after each import.
        const std::string staging = localFolder + "Import/TMP";
        return !std::filesystem::exists(staging) || std::filesystem::is_empty(staging);
    }

    testsupport::TempDir card;
    testsupport::TempDir pc;
    testsupport::TempDir wizardDir;
    std::string localFolder = wizardDir / "Favorites/";
    CurrentTarget target;
    wizardtest::ScriptedUi ui;
    // Every (stage, percent) pair the callback received during the last Run, in order.
    std::vector<std::pair<CategoryImport::Stage, int>> stages;
    std::string importedName;
    melcoralib::favorites::ImportReport report;
    // A real card, when the test runs on one; goes before the folders it is mounted in.
    std::unique_ptr<testsupport::MountedCard> mounted;
};

// The same on a card folder and on real exFAT and FAT32 cards.
class CategoryImportOnCardTest : public CategoryImportTest, public testing::WithParamInterface<TargetKind>
{
protected:
    CategoryImportOnCardTest()
    {
        mounted = wizardtest::MountFor(GetParam());
        // The base constructor ran before the mount existed, so the drive is pointed at the card
        // folder again.
        target.drive = LogicalDrive("card", CardFolder() + "/");
    }
    void SetUp() override
    {
        // A mount that could not be made skips the test with the mount's reason rather than
        // failing it.
        if (mounted && !mounted->Ok())
            GTEST_SKIP() << mounted->SkipReason();
    }
};

INSTANTIATE_TEST_SUITE_P(Cards, CategoryImportOnCardTest,
                         testing::Values(TargetKind::Card, TargetKind::ExfatCard, TargetKind::Fat32Card),
                         wizardtest::TargetName);

TEST_P(CategoryImportOnCardTest, MakesTheCategoryOnTheTargetUnderItsName)
{
    struct Case
    {
        const char* name;
        std::string file;
        const char* expectedName;
        int count;
    };
    // Names are trimmed. An empty name takes the source file's stem, and a dot or a ".qfv" ending
    // inside a given name is kept. No file gives an empty category, and a category file keeps its
    // own name unless one is given.
    const Case cases[] = {
        {"Cafés", pc / "places.csv", "Cafés", 2},
        {"  Trip 2024 ", pc / "trip.gpx", "Trip 2024", 3},
        {"", pc / "trip.gpx", "trip", 3},          // the import file's name
        {"Empty", "", "Empty", 0},                 // no file: an empty category
        {"", pc / "Shops.qfv", "Shops", 4},        // a category file keeps its name
        {"Stores", pc / "Shops.qfv", "Stores", 4}, // or takes the one given
        {"My.Places", pc / "places.csv", "My.Places", 2},
        {"Food.qfv", "", "Food.qfv", 0},
    };
    for (const Case& c : cases) {
        if (!wizardtest::FolderTakesName(OnTarget(""), c.expectedName)) {
            // A card that cannot hold the name: the import fails and leaves nothing behind.
            EXPECT_EQ(Run(c.name, c.file), CategoryImport::kCopyFailed) << c.name;
            EXPECT_FALSE(std::filesystem::exists(OnTarget(c.expectedName))) << c.name;
            EXPECT_TRUE(StagingIsEmpty()) << c.name;
            continue;
        }
        EXPECT_EQ(Run(c.name, c.file), CategoryImport::kImported) << c.name << " " << c.file;
        EXPECT_EQ(importedName, c.expectedName);
        const auto stored = ReadCategoryFile(OnTarget(c.expectedName));
        ASSERT_TRUE(stored) << c.expectedName;
        // The favourites page finds a category by its file name.
        EXPECT_EQ(stored->name, c.expectedName);
        EXPECT_EQ(stored->count, c.count) << c.expectedName;
        EXPECT_TRUE(StagingIsEmpty()) << c.expectedName;
    }
    // Importing a category file under another name must neither rename nor alter the source file.
    EXPECT_TRUE(ReadCategoryFile(pc / "Shops.qfv")) << "the chosen category file stays as it was";
    EXPECT_EQ(ReadCategoryFile(pc / "Shops.qfv")->name, "Shops");
    // None of these imports asks the user anything.
    EXPECT_TRUE(ui.asked.empty());
}

TEST_P(CategoryImportOnCardTest, RefusedInputLeavesTheTargetAlone)
{
    struct Case
    {
        std::string name;
        std::string file;
        std::string icon;
        CategoryImport::Result result;
    };
    // Commas instead of semicolons, so no line parses as a favourite.
    WriteFile(pc / "commas.csv", "name,address,phone,mail,web,lon,lat,comments\n"
                                 "Louvre,Paris,,,,2.3376,48.8606,museum\n");
    // Blank names, names with ":", "/" or a "..\\" part, and ".." itself are bad names. A
    // non-picture or missing icon is a bad icon, and a file without favourites imports nothing. A
    // name of one character more than kMaxNameLength is too long, which the multi-byte case shows
    // is counted in characters. A fake .qfv or a missing source is a bad file. The name is refused
    // even when a good file is given.
    const Case cases[] = {
        {"", "", "", CategoryImport::kBadName},
        {"   ", "", "", CategoryImport::kBadName},
        {"Food:Drinks", pc / "places.csv", "", CategoryImport::kBadName},
        {"Food/Drinks", "", "", CategoryImport::kBadName},
        {"..\\Food", "", "", CategoryImport::kBadName},
        {"..", "", "", CategoryImport::kBadName},
        {"Food", pc / "places.csv", pc / "notes.txt", CategoryImport::kBadIcon},
        {"Food", "", pc / "missing.png", CategoryImport::kBadIcon},
        {"Food", pc / "words.csv", "", CategoryImport::kNothingImported}, // no favourites in it
        {"Food", pc / "commas.csv", "", CategoryImport::kNothingImported},
        {std::string(CategoryImport::kMaxNameLength + 1, 'x'), "", "", CategoryImport::kNameTooLong},
        // Characters are counted, not bytes.
        {"\xF0\x9F\x8D\x95" + std::string(CategoryImport::kMaxNameLength, 'x'), "", "",
         CategoryImport::kNameTooLong},
        {"Food", pc / "fake.qfv", "", CategoryImport::kBadFile},
        {"", pc / "fake.qfv", "", CategoryImport::kBadFile},
        {"Food", pc / "missing.csv", "", CategoryImport::kBadFile},
    };
    // Captures the FavCat channel while the refused imports run.
    testsupport::CaptureSink quiet("FavCat");
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.name, c.file, c.icon), c.result) << "'" << c.name << "' " << c.file << " " << c.icon;
        EXPECT_TRUE(TargetHoldsNothing()) << c.name;
        EXPECT_TRUE(StagingIsEmpty()) << c.name;
    }
}

TEST_P(CategoryImportOnCardTest, NameTakenOnTheTargetIsRefused)
{
    // An existing category of 7 favourites, whose count must stay unchanged after the refusals.
    ASSERT_TRUE(wizardtest::MakeCategoryFile(OnTarget("Food"), 7));
    // On a FAT card "FOOD" is the file "Food": letter case does not make another name.
    for (const char* name : {"Food", "FOOD", "food"})
        EXPECT_EQ(Run(name, pc / "places.csv"), CategoryImport::kNameTaken) << name;
    EXPECT_EQ(ReadCategoryFile(OnTarget("Food"))->count, 7);
    // A name that only begins with a taken one is accepted.
    EXPECT_EQ(Run("Food court", pc / "places.csv"), CategoryImport::kImported);
}

TEST_P(CategoryImportOnCardTest, TheLongestNameFitsTheCard)
{
    // The longest ASCII name, exactly kMaxNameLength characters.
    std::vector<std::string> names = {std::string(CategoryImport::kMaxNameLength, 'x')};
    // Four bytes for the emoji and two for each "š" in UTF-8. The FUSE driver
    // of the FAT32 card takes no letters beyond ASCII (a real card does).
    if (GetParam() != TargetKind::Fat32Card) {
        std::string longest = "\xF0\x9F\x8D\x95";
        // Appends two-byte characters until NameLength, which counts characters, reaches the
        // limit, so the name is much longer in bytes than in characters.
        while (CategoryImport::NameLength(longest) < CategoryImport::kMaxNameLength)
            longest += "\xC5\xA1";
        names.push_back(longest);
        // Letter case beyond ASCII counts as on the card.
        ASSERT_TRUE(wizardtest::MakeCategoryFile(OnTarget("Výlety"), 3));
        // An upper-case form of an existing non-ASCII name counts as taken.
        EXPECT_EQ(Run("VÝLETY", pc / "places.csv"), CategoryImport::kNameTaken);
    }
    for (const std::string& name : names) {
        ASSERT_EQ(Run(name, pc / "places.csv"), CategoryImport::kImported) << name;
        EXPECT_EQ(ReadCategoryFile(OnTarget(name))->count, 2) << name;
    }
}

TEST_P(CategoryImportOnCardTest, ACancelledImportLeavesNoCategory)
{
    // Cancelled while the points are read, and once the copy has begun.
    for (const CategoryImport::Stage stage : {CategoryImport::kStageImport, CategoryImport::kStageCopy}) {
        // Fresh objects for each stage. Cancel is called from inside the progress callback at the
        // first report of the chosen stage, and Run must then return kCancelled and clean up.
        TargetFavorites favorites(target);
        CategoryImport import(localFolder, favorites);
        const CategoryImport::Result result =
            import.Run("Cancelled", pc / "trip.gpx", "", ui, [&](CategoryImport::Stage now, int) {
                if (now == stage)
                    import.Cancel();
            });
        EXPECT_EQ(result, CategoryImport::kCancelled) << stage;
        EXPECT_TRUE(TargetHoldsNothing()) << stage;
        EXPECT_TRUE(StagingIsEmpty()) << stage;
    }
}

TEST_P(CategoryImportOnCardTest, TheReportSaysWhatWasSkipped)
{
    WriteFile(pc / "mixed.csv", "name;address;phone;mail;web;lon;lat;comments\n"
                                "Old Town;;;;;14.4213;50.0875;\n"
                                "Nowhere;;;;;14.4213;95.5;\n"
                                "Short;;;14.4213;50.0875\n"
                                "Brno;;;;;16.6068;49.1951;south\n");
    ASSERT_EQ(Run("Mixed", pc / "mixed.csv"), CategoryImport::kImported);
    EXPECT_EQ(ReadCategoryFile(OnTarget("Mixed"))->count, 2);
    using melcoralib::favorites::SkipReason;
    EXPECT_EQ(report.imported, 2);
    EXPECT_EQ(report.skipped, 2);
    // first lists the skipped lines in file order with their reasons.
    EXPECT_EQ(report.first, (std::vector<melcoralib::favorites::ImportReport::Skipped>{
                                {3, SkipReason::OutOfRange}, {4, SkipReason::ShortLine}}));
}

TEST_P(CategoryImportOnCardTest, ChosenIconBecomesTheCategoryIcon)
{
    // One picture of each format becomes the icon of its own category.
    for (const char* picture : {"icon.png", "icon.bmp", "icon.gif", "icon.jpg"}) {
        const std::string name = std::string("With ") + picture;
        const std::string icon = IconFixture(picture);
        ASSERT_EQ(Run(name, pc / "places.csv", icon), CategoryImport::kImported) << picture;
        const auto stored = ReadCategoryFile(OnTarget(name));
        ASSERT_TRUE(stored);
        // iconIdent equals the identifier of the picture's path with ".mlc" appended, and the
        // category stores exactly one image.
        EXPECT_EQ(stored->iconIdent, melcoralib::favorites::IconIdentOf(icon + ".mlc")) << picture;
        EXPECT_EQ(stored->images, 1u) << picture;
    }
}

TEST_P(CategoryImportOnCardTest, ReportsTheImportThenTheCopy)
{
    ASSERT_EQ(Run("Cafes", pc / "places.csv"), CategoryImport::kImported);
    ASSERT_FALSE(stages.empty());
    // The import reports from 0 to 100, then the copy from 0 to 100. The loop below checks that no
    // import report follows the start of the copy.
    EXPECT_EQ(stages.front(), std::make_pair(CategoryImport::kStageImport, 0));
    EXPECT_EQ(stages.back(), std::make_pair(CategoryImport::kStageCopy, 100));
    const auto copyStart =
        std::find(stages.begin(), stages.end(), std::make_pair(CategoryImport::kStageCopy, 0));
    ASSERT_NE(copyStart, stages.end());
    EXPECT_NE(std::find(stages.begin(), copyStart, std::make_pair(CategoryImport::kStageImport, 100)),
              copyStart)
        << "the import is complete before the copy starts";
    for (auto it = copyStart; it != stages.end(); ++it)
        EXPECT_EQ(it->first, CategoryImport::kStageCopy);
}

TEST_F(CategoryImportTest, ImportsOntoTheDevice)
{
    wizardtest::EmulatedDevice device;
    target = CurrentTarget();
    // A device target is addressed by a backslash mount point, and the category then appears under
    // the emulated device's Storage Card folder.
    target.device = true;
    target.mountPoint = MountPoint("\\Storage Card");
    ASSERT_EQ(Run("", pc / "trip.gpx"), CategoryImport::kImported);
    const auto stored = ReadCategoryFile(device / "Storage Card/Trevandor Car Navigation/favorites/trip");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "trip");
    EXPECT_EQ(stored->count, 3);
    // The taken-name check also applies on the device.
    EXPECT_EQ(Run("trip", pc / "places.csv"), CategoryImport::kNameTaken);

    // Removing QND_DEVICE_DIR disconnects the emulated device. The import then reports
    // kNotConnected, asks the user once with the connection error text, and leaves staging empty.
    wizardtest::ScopedEnv gone("QND_DEVICE_DIR", nullptr);
    EXPECT_EQ(Run("Cafés", pc / "places.csv"), CategoryImport::kNotConnected);
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0].textKey, "MB_TEXT_ERRCONNDEV");
    EXPECT_TRUE(StagingIsEmpty());
}

} // namespace
