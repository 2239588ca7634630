/*
 * Tests Favorites, the collection of category files in one folder: loading and ordering, the home
 * and work categories kept in fixed subfolders, adding, removing, marks, icons, closing, and
 * imports. MakeCategory writes a category file and then sets its stored name and priority, and
 * OpenDescriptors checks through /proc/self/fd whether a file is still open. FavoritesImportTest
 * runs the collection on its own owner thread. Every call to the collection goes through
 * RunOnOwner, and the collection's change notification marks the end of an import.
 */
#include "melcoralib/favorites/Favorites.h"

#include "FavTestSupport.h"
#include "libs/common/debug/Log.h"
#include "libs/common/eventloop/AsyncCall.h"
#include "libs/common/file/FileSystem.h"
#include "libs/common/file/Path.h"
#include "libs/common/thread/Thread.h"
#include "libs/common/thread/ThreadManager.h"
#include "melcoralib/favorites/FavCat.h"
#include "melcoralib/favorites/FavoritesIndex.h"
#include "melcoralib/favorites/GridUnits.h"
#include "melcoralib/favorites/IconIdent.h"
#include "platform/Ticks.h"
#include "platform/WaitHandle.h"
#include "support/CaptureSink.h"
#include "support/TempDir.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace melcoralib::favorites;
using common::debug::LogError;
using common::debug::LogWarning;
using favtest::DataFile;
using favtest::Inspector;
using testsupport::CaptureSink;
using testsupport::MemorySettings;
using testsupport::TempDir;

// Makes a category file F/file named `name` holding `points` favourites.
void MakeCategory(const std::string& path, const std::string& name, int points = 0, int priority = 0)
{
    // Parent folders are created first so that paths such as home/home can be made.
    common::file::CreateDirectories(common::file::PathDirectory(path));
    FavCat category;
    category.SetPath(path);
    ASSERT_TRUE(category.Create()) << path;
    for (int i = 0; i < points; ++i) {
        FavRecord record;
        record.name = name + " " + std::to_string(i);
        // Each point sits 0.01 degree further east, at latitude 50.
        record.x = LongitudeToGrid(14 + i * 0.01);
        record.y = LatitudeToGrid(50);
        ASSERT_TRUE(category.AddFavorite(record));
    }
    category.Close();
    Inspector db(path);
    // The stored name and priority are set after Create, which takes the name from the file name,
    // and after Close, so the Inspector writes to a closed file.
    ASSERT_TRUE(db.Execute("update opt set catName='" + name + "', catPriority=" + std::to_string(priority)));
}

// How many of this process's descriptors are open on `path`.
int OpenDescriptors(const std::string& path)
{
    std::error_code error;
    // The links in /proc/self/fd name resolved absolute paths, so the wanted path is made
    // canonical before it is compared.
    const std::filesystem::path wanted = std::filesystem::canonical(path, error);
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        if (std::filesystem::read_symlink(entry.path(), linkError) == wanted)
            ++count;
    }
    return count;
}

std::vector<std::string> Names(const Favorites& favorites)
{
    std::vector<std::string> names;
    for (const auto& category : favorites.Categories())
        names.push_back(category->Name());
    return names;
}

TEST(FavoritesTest, AnEmptyFolderGetsMyPoi)
{
    TempDir dir;
    const std::string folder = dir / "deep/Favorites";
    MemorySettings settings;
    Favorites favorites(&settings, folder);
    // Constructing the collection creates the missing folder chain "deep/Favorites" and registers
    // the instance.
    EXPECT_TRUE(common::file::DirectoryExists(folder));
    EXPECT_EQ(Favorites::Instance(), &favorites);
    EXPECT_EQ(favorites.Load(), 1);
    // "My POI" is created only because the folder held no category.
    EXPECT_EQ(Names(favorites), std::vector<std::string>{"My POI"});
    EXPECT_TRUE(common::file::FileExists(folder + "/My POI"));
    for (const char* sub : {"Import", "home", "work"})
        EXPECT_TRUE(common::file::DirectoryExists(folder + "/" + sub)) << sub;
    // No home or work category exists without its file in the home or work subfolder.
    EXPECT_EQ(favorites.Home(), nullptr);
    EXPECT_EQ(favorites.Work(), nullptr);
    // A second load finds the same category instead of adding another.
    EXPECT_EQ(favorites.Load(), 1);
}

TEST(FavoritesTest, LoadOpensCategoryFilesOnlyAndQuietly)
{
    TempDir dir;
    const std::string folder = dir.Path();
    // Only Food is a category at the top level; "nested/inner" lies in a subfolder that Load does
    // not read.
    MakeCategory(folder + "/food", "Food", 2);
    MakeCategory(folder + "/nested/inner", "Inner");
    testsupport::WriteFile(folder + "/readme.txt", "Favourites of the navigator\n");
    testsupport::WriteFile(folder + "/food-journal", "");
    {
        data::sqlite::Connection other;
        ASSERT_TRUE(other.Open(folder + "/settings.db", true));
        ASSERT_TRUE(other.ExecuteNonQuery("create table s(k, v)"));
    }
    MemorySettings settings;
    CaptureSink sink("Sqlite,File,FavCat,Favorites", LogWarning);
    Favorites favorites(&settings, folder);
    EXPECT_EQ(favorites.Load(), 1);
    // No "My POI" is added, because the folder already holds a category.
    EXPECT_EQ(Names(favorites), std::vector<std::string>{"Food"});
    EXPECT_TRUE(sink.Entries().empty()) << sink.Entries().front().message;
    ASSERT_NE(favorites.FindCategory("Food"), nullptr);
    EXPECT_EQ(favorites.FindCategory("Food")->GetCount(""), 2);
    EXPECT_EQ(favorites.FindCategory("Inner"), nullptr);
}

TEST(FavoritesTest, HomeAndWorkAreReadFromTheirFixedFiles)
{
    TempDir dir;
    const std::string folder = dir.Path();
    // home/home and work/work are the fixed files; Load counts only the ordinary "Work" in its
    // result.
    MakeCategory(folder + "/home/home", "home", 1);
    MakeCategory(folder + "/work/work", "work", 1);
    MakeCategory(folder + "/Work", "Work");
    MemorySettings settings;
    Favorites favorites(&settings, folder);
    EXPECT_EQ(favorites.Load(), 1);
    ASSERT_NE(favorites.Home(), nullptr);
    ASSERT_NE(favorites.Work(), nullptr);
    // The stored name "home" is shown as "Home", as FavCat does on Open.
    EXPECT_EQ(favorites.Home()->Name(), "Home");
    // Home and work take the fixed indices 253 and 254, outside the range of ordinary categories.
    EXPECT_EQ(favorites.Home()->Index(), 253);
    EXPECT_EQ(favorites.Home()->Special(), FavCat::kSpecialHome);
    EXPECT_EQ(favorites.Work()->Index(), 254);
    EXPECT_EQ(favorites.FindCategory("Home"), favorites.Home());
    EXPECT_EQ(favorites.FindCategoryIndex("Home"), 253);
    // Lookup by name is case-sensitive.
    EXPECT_EQ(favorites.FindCategory("home"), nullptr);
    // An ordinary category of the same name comes first.
    EXPECT_EQ(favorites.FindCategoryIndex("Work"), 0);
    EXPECT_EQ(favorites.FindCategoryIndex("nothing"), -1);
    EXPECT_EQ(favorites.CategoryAt(254), favorites.Work());

    FavRecord record;
    ASSERT_TRUE(favorites.GetMark(253, 1, record));
    EXPECT_EQ(record.name, "home 0");
    // The returned id puts the category index in the top byte above the row id.
    EXPECT_EQ(static_cast<uint32_t>(record.id), (253u << 24) | 1u);
}

TEST(FavoritesTest, ABrokenHomeFileIsReportedAndLeftOut)
{
    TempDir dir;
    // A home file that is no database, and below a work file without a fav table, each give one
    // error and are left out.
    testsupport::WriteFile(dir / "home/home", "not a database");
    MakeCategory(dir / "work/work", "work");
    {
        ASSERT_TRUE(Inspector(dir / "work/work").Execute("drop table fav"));
    }
    MemorySettings settings;
    CaptureSink sink("Favorites", LogError);
    Favorites favorites(&settings, dir.Path());
    favorites.Load();
    EXPECT_EQ(favorites.Home(), nullptr);
    EXPECT_EQ(favorites.Work(), nullptr);
    EXPECT_EQ(sink.Messages("Favorites"),
              (std::vector<std::string>{"Home favorites failed to load.", "Work favorites failed to load."}));
}

TEST(FavoritesTest, CategoriesAreOrderedByPriorityThenBytewiseByName)
{
    TempDir dir;
    // Priority sorts first, so -1 comes before everything and 5 after. Names then sort by bytes:
    // upper case before lower case, and "Émile", whose UTF-8 starts with a byte above ASCII, after
    // all ASCII names.
    const std::vector<std::pair<std::string, int>> categories = {
        {"beta", 0},  {"Alpha", 0}, {"alpha", 0}, {"Zulu", 0},
        {"Émile", 0}, {"zero", -1}, {"last", 5},  {"Alp", 0},
    };
    for (size_t i = 0; i < categories.size(); ++i)
        MakeCategory(dir / ("file" + std::to_string(i)), categories[i].first, 0, categories[i].second);
    MemorySettings settings;
    Favorites favorites(&settings, dir.Path());
    EXPECT_EQ(favorites.Load(), static_cast<int>(categories.size()));
    const std::vector<std::string> expected = {"zero",  "Alp",  "Alpha", "Zulu",
                                               "alpha", "beta", "Émile", "last"};
    EXPECT_EQ(Names(favorites), expected);
    for (size_t i = 0; i < expected.size(); ++i) {
        // A category's index equals its position in the sorted list.
        EXPECT_EQ(favorites.FindCategoryIndex(expected[i]), static_cast<int>(i));
        EXPECT_EQ(favorites.Categories()[i]->Index(), static_cast<int>(i));
    }
}

TEST(FavoritesTest, AddCreatesNamedCategoriesAndRefusesBadNames)
{
    TempDir dir;
    MemorySettings settings;
    Favorites favorites(&settings, dir.Path());
    favorites.Load();

    FavCat* cafes = favorites.Add("Cafés");
    ASSERT_NE(cafes, nullptr);
    // The file takes the name as given, accents included, in the collection folder.
    EXPECT_EQ(cafes->Path(), dir / "Cafés");
    EXPECT_EQ(cafes->Name(), "Cafés");
    EXPECT_TRUE(cafes->IsOpen());
    // Adding an existing name returns the same category instead of a second one.
    EXPECT_EQ(favorites.Add("Cafés"), cafes);
    // Adding re-sorts the list, so "Cafés" comes before "My POI" and takes index 0.
    EXPECT_EQ(Names(favorites), (std::vector<std::string>{"Cafés", "My POI"}));
    EXPECT_EQ(cafes->Index(), 0);

    // Captures the File channel, keeping the expected errors of the refused names below out of the
    // output.
    CaptureSink quiet("File");
    for (const char* name : {"Trip: Italy", ":", "no/such/folder/name"})
        EXPECT_EQ(favorites.Add(name), nullptr) << name;
    EXPECT_FALSE(common::file::FileExists(dir / "Trip: Italy"));
    EXPECT_EQ(favorites.Categories().size(), 2u);

    // On a FAT card "CAFÉS" is the file of "Cafés": it is that category, and
    // a file that is no category is not made into one.
    ASSERT_TRUE(cafes->AddFavorite(FavRecord{0, nullptr, 100, 100, "Espresso", "", "", "", "", ""}));
    // "CAFÉS" is matched to the existing category, whose favourite is still there.
    EXPECT_EQ(favorites.Add("CAFÉS"), cafes);
    EXPECT_EQ(cafes->GetCount(""), 1);
    testsupport::WriteFile(dir / "notes", "not a category");
    // An existing file that is not a category is refused and left as it was.
    EXPECT_EQ(favorites.Add("notes"), nullptr);
    EXPECT_EQ(testsupport::ReadFile(dir / "notes"), "not a category");
    EXPECT_EQ(favorites.Categories().size(), 2u);

    // The reserved name switches the navigator's debug mode while it exists.
    FavCat* debug = favorites.Add("ZEP TRACE GO");
    ASSERT_NE(debug, nullptr);
    // Adding the reserved name writes "1" to the SYSTEM DebugMode setting, and removing it writes
    // "0".
    EXPECT_EQ(settings.GetText("SYSTEM", "DebugMode", ""), "1");
    EXPECT_TRUE(favorites.Remove(debug->Index()));
    EXPECT_EQ(settings.GetText("SYSTEM", "DebugMode", ""), "0");
}

TEST(FavoritesTest, RemoveDeletesTheFileAndRenumbers)
{
    TempDir dir;
    MakeCategory(dir / "a", "Alpha", 1);
    MakeCategory(dir / "b", "Beta", 1);
    MakeCategory(dir / "c", "Gamma", 1);
    MemorySettings settings;
    Favorites favorites(&settings, dir.Path());
    favorites.Load();
    // One mark in each category is selected, so the effect of removal on the selection can be
    // checked.
    favorites.SelectMark(MarkId(0, 1));
    favorites.SelectMark(MarkId(1, 1));
    favorites.SelectMark(MarkId(2, 1));

    EXPECT_TRUE(favorites.Remove(1));
    // Remove also deletes the file, and the later categories move down one index.
    EXPECT_FALSE(common::file::FileExists(dir / "b"));
    EXPECT_EQ(Names(favorites), (std::vector<std::string>{"Alpha", "Gamma"}));
    EXPECT_EQ(favorites.FindCategoryIndex("Gamma"), 1);
    EXPECT_EQ(favorites.FindCategoryIndex("Beta"), -1);
    // The mark of the removed index 1 leaves the selection, while the other two stay as they were.
    EXPECT_EQ(favorites.SelectedMarks(), (std::set<uint32_t>{MarkId(0, 1), MarkId(2, 1)}));
    for (int index : {-1, 2, 252, 253, 254})
        EXPECT_FALSE(favorites.Remove(index)) << index;
}

TEST(FavoritesTest, DeletingThePointOfHomeRemovesTheHomeCategory)
{
    TempDir dir;
    MakeCategory(dir / "home/home", "home", 1);
    MakeCategory(dir / "food", "Food", 2);
    MemorySettings settings;
    Favorites favorites(&settings, dir.Path());
    favorites.Load();
    favorites.SelectMark(MarkId(253, 1));
    ASSERT_NE(favorites.Home(), nullptr);

    // Home's only point is deleted, which removes the whole category, its file and its selected
    // mark.
    EXPECT_TRUE(favorites.DeleteMark(253, 1));
    EXPECT_EQ(favorites.Home(), nullptr);
    EXPECT_FALSE(common::file::FileExists(dir / "home/home"));
    EXPECT_TRUE(favorites.SelectedMarks().empty());
    EXPECT_EQ(favorites.FindCategoryIndex("Home"), -1);

    // An ordinary category keeps its other points.
    EXPECT_TRUE(favorites.DeleteMark(0, 1));
    EXPECT_EQ(favorites.FindCategory("Food")->GetCount(""), 1);
    EXPECT_FALSE(favorites.DeleteMark(0, 1)) << "already gone";
}

TEST(FavoritesTest, CategoryIconsComeFromTheCatalogueOfCategoryImages)
{
    TempDir dir;
    MakeCategory(dir / "a", "Alpha");
    MakeCategory(dir / "b", "Beta");
    {
        FavCat alpha;
        ASSERT_TRUE(alpha.Open(dir / "a"));
        const std::string bmp = testsupport::ReadFile(DataFile("icon.bmp"));
        ASSERT_EQ(alpha.AddIcon("pin.bmp", bmp.data(), bmp.size()), "pin.bmp");
        // Beta's icon points at nothing this program knows.
        FavCat beta;
        ASSERT_TRUE(beta.Open(dir / "b"));
        // 77 is an identifier that matches no known icon.
        ASSERT_TRUE(Inspector(dir / "b").Execute("update opt set icon_ident=77"));
    }
    MemorySettings settings;
    CaptureSink sink("Favorites,FavCat", LogWarning);
    Favorites favorites(&settings, dir.Path());
    favorites.Load();
    FavCat* alpha = favorites.FindCategory("Alpha");
    FavCat* beta = favorites.FindCategory("Beta");
    // An unknown identifier falls back to the default icon with one warning.
    EXPECT_EQ(beta->IconIdent(), kDefaultCategoryIcon);
    EXPECT_EQ(sink.Messages("Favorites", LogWarning),
              std::vector<std::string>{"Favorites category Beta had invalid icon."});
    // IconOwners maps each icon name to the category whose images table holds it.
    EXPECT_EQ(favorites.IconOwners().at("pin.bmp"), alpha);

    sink.Clear();
    char ident[16];
    // SetCatIcon takes the identifier as text of eight upper-case hex digits.
    std::snprintf(ident, sizeof ident, "%08X", IconIdentOf("pin.bmp"));
    EXPECT_TRUE(favorites.SetCatIcon(ident, *beta));
    EXPECT_EQ(beta->IconIdent(), IconIdentOf("pin.bmp"));
    // Setting the icon also makes its image loadable from beta, although beta never stored it.
    ASSERT_TRUE(beta->LoadImageByName("pin.bmp"));
    EXPECT_EQ(beta->LoadImageByName("pin.bmp")->width, 3);

    // "0" is refused and the icon stays unchanged.
    EXPECT_FALSE(favorites.SetCatIcon("0", *beta));
    EXPECT_EQ(beta->IconIdent(), IconIdentOf("pin.bmp"));
    EXPECT_FALSE(favorites.SetCatIcon("abc", *beta));
    // Unknown text logs one error that shows the parsed value padded to eight hex digits.
    EXPECT_EQ(sink.Messages("Favorites", LogError),
              std::vector<std::string>{"Could not found icon with name abc, ident 00000ABC"});
}

TEST(FavoritesTest, CloseAllLeavesNoCategoryOpen)
{
    TempDir dir;
    MakeCategory(dir / "a", "Alpha");
    MakeCategory(dir / "home/home", "home");
    MemorySettings settings;
    Favorites favorites(&settings, dir.Path());
    favorites.Load();
    // Each loaded category, home included, holds exactly one descriptor on its file.
    EXPECT_EQ(OpenDescriptors(dir / "a"), 1);
    EXPECT_EQ(OpenDescriptors(dir / "home/home"), 1);
    favorites.CloseAll();
    // CloseAll also forgets the categories, so lookups by name and index find nothing.
    EXPECT_TRUE(favorites.Categories().empty());
    EXPECT_EQ(favorites.Home(), nullptr);
    EXPECT_EQ(favorites.FindCategory("Alpha"), nullptr);
    EXPECT_EQ(favorites.FindCategoryIndex("Home"), -1);
    EXPECT_EQ(OpenDescriptors(dir / "a"), 0);
    EXPECT_EQ(OpenDescriptors(dir / "home/home"), 0);
}

TEST(FavoritesTest, FolderInFindsTheFolderInEitherSpelling)
{
    TempDir dir;
    // With no favourites folder present, the default spelling "Favorites" is returned.
    EXPECT_EQ(Favorites::FolderIn(dir.Path()), dir / "Favorites");
    common::file::CreateDirectory(dir / "favorites");
    testsupport::WriteFile(dir / "FAVORITES", "a file, not the folder");
    // An existing lower-case folder is chosen, and the file spelled "FAVORITES" is passed over.
    EXPECT_EQ(Favorites::FolderIn(dir.Path()), dir / "favorites");
}

// A service thread running a collection, and the job pool.
class FavoritesImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The owner thread must run before the collection is built, since every call reaches it
        // through the thread.
        ASSERT_TRUE(m_owner.CreateThread());
        folder = m_dir.Path();
        common::file::CreateDirectory(folder + "/Import");
        RunOnOwner([this] {
            // The collection is created on its owner thread with that thread passed in, and its
            // notifier is connected there, so later change events set m_changed.
            favorites = new Favorites(&settings, folder, &m_owner);
            favorites->Load();
            Connect(favorites->ChangedNotifier(), [this](common::eventloop::Event&) { m_changed.Set(); });
        });
    }
    void TearDown() override
    {
        // The collection is deleted on its own thread before the thread is stopped.
        RunOnOwner([this] { delete favorites; });
        EXPECT_TRUE(m_owner.HardStop());
    }

    // Runs `call` on the owner's thread and waits for it.
    void RunOnOwner(const std::function<void()>& call)
    {
        // Shared: Set may still be returning on the owner's thread when the wait is over.
        auto done = std::make_shared<platform::WaitHandle>(true);
        // `call` is captured by reference, which holds only because the wait below keeps it alive
        // until it has run.
        ASSERT_TRUE(common::eventloop::PostAsyncCall(m_owner, [&call, done] {
            call();
            done->Set();
        }));
        ASSERT_TRUE(done->Wait(20000));
    }
    // Starts an import and waits for its end.
    void Import(const std::vector<std::string>& files)
    {
        // Reset first, so that a change left from an earlier run cannot end this wait.
        m_changed.Reset();
        bool started = false;
        RunOnOwner([&] { started = favorites->_StartImport(files); });
        ASSERT_TRUE(started);
        ASSERT_TRUE(m_changed.Wait(30000));
    }
    std::vector<std::string> CategoryNames()
    {
        std::vector<std::string> names;
        RunOnOwner([&] { names = Names(*favorites); });
        return names;
    }

    TempDir m_dir;
    std::string folder;
    MemorySettings settings;
    common::thread::Thread m_owner;
    common::thread::ThreadManager m_pool;
    platform::WaitHandle m_changed{true};
    Favorites* favorites = nullptr;
};

TEST_F(FavoritesImportTest, ImportedFilesBecomeCategoriesUnderFreeNames)
{
    // "trip" already exists, so imports of trip.gpx need other names.
    MakeCategory(folder + "/trip", "trip", 1);
    RunOnOwner([this] { favorites->Load(); });
    testsupport::WriteFile(folder + "/Import/trip.gpx", testsupport::ReadFile(DataFile("prague.gpx")));
    testsupport::WriteFile(folder + "/Import/trip.csv", testsupport::ReadFile(DataFile("places.csv")));

    Import({"trip.gpx"});
    EXPECT_EQ(CategoryNames(), (std::vector<std::string>{"My POI", "trip", "trip1"}));
    Import({"trip.gpx"});
    EXPECT_EQ(CategoryNames(), (std::vector<std::string>{"My POI", "trip", "trip1", "trip2"}));
    // Two files of one name in one run: the second must not take the first's name.
    Import({"trip.gpx", "trip.csv"});
    EXPECT_EQ(CategoryNames(),
              (std::vector<std::string>{"My POI", "trip", "trip1", "trip2", "trip3", "trip4"}));

    RunOnOwner([this] {
        EXPECT_EQ(favorites->FindCategory("trip1")->GetCount(""), 2);
        EXPECT_EQ(favorites->FindCategory("trip4")->GetCount(""), 6);
        // trip4 is sixth in byte order after "My POI", "trip" and trip1 to trip3, so its index is
        // 5.
        EXPECT_EQ(favorites->FindCategoryIndex("trip4"), 5);
        EXPECT_EQ(favorites->FindCategory("trip4")->Index(), 5);
        EXPECT_EQ(favorites->FindCategory("trip1")->Voice(), FavCat::kImportVoice);
        EXPECT_FALSE(favorites->IsImporting());
        EXPECT_EQ(favorites->ImportStatusText(), "Finished.");
        EXPECT_EQ(favorites->OverallDone(), favorites->OverallTotal());
        // Each file of the last run says what it stored and skipped.
        const auto& reports = favorites->ImportReports();
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].first, folder + "/Import/trip.gpx");
        EXPECT_EQ(reports[0].second.imported, 2);
        EXPECT_EQ(reports[0].second.skipped, 1);
        EXPECT_EQ(reports[1].first, folder + "/Import/trip.csv");
        EXPECT_EQ(reports[1].second.imported, 6);
        EXPECT_EQ(reports[1].second.skipped, 2);
    });
    for (const char* name : {"trip1", "trip2", "trip3", "trip4"}) {
        EXPECT_TRUE(common::file::FileExists(folder + "/" + name)) << name;
        // The finished category is in the main folder and no temporary copy remains under
        // Import/TMP.
        EXPECT_FALSE(common::file::FileExists(folder + "/Import/TMP/" + name)) << name;
    }
}

// On a FAT card "TRIP" and "trip" would be one file: an import of trip.gpx
// beside a category TRIP takes the next free name.
TEST_F(FavoritesImportTest, ANameTakenInAnotherLetterCaseIsTaken)
{
    MakeCategory(folder + "/TRIP", "TRIP", 4);
    RunOnOwner([this] { favorites->Load(); });
    testsupport::WriteFile(folder + "/Import/trip.gpx", testsupport::ReadFile(DataFile("prague.gpx")));
    Import({"trip.gpx"});
    // TRIP is taken in another letter case, so the import becomes trip1 and TRIP keeps its four
    // points.
    EXPECT_EQ(CategoryNames(), (std::vector<std::string>{"My POI", "TRIP", "trip1"}));
    RunOnOwner([this] { EXPECT_EQ(favorites->FindCategory("TRIP")->GetCount(""), 4); });
}

TEST_F(FavoritesImportTest, AFailedFileEndsTheImportWithoutACategory)
{
    testsupport::WriteFile(folder + "/Import/broken.gpx", testsupport::ReadFile(DataFile("broken.gpx")));
    testsupport::WriteFile(folder + "/Import/good.gpx", testsupport::ReadFile(DataFile("prague.gpx")));
    CaptureSink quiet("FavImportGPX");
    // A broken file fails the whole run: good.gpx is not added either.
    Import({"broken.gpx", "good.gpx"});
    EXPECT_EQ(CategoryNames(), std::vector<std::string>{"My POI"});
    // Files that cannot be read are left out before the job starts.
    Import({"missing.csv", "good.gpx"});
    EXPECT_EQ(CategoryNames(), (std::vector<std::string>{"My POI", "good"}));
}

TEST_F(FavoritesImportTest, CancelledImportLeavesTheCollectionUnchanged)
{
    // Large enough to be running when the cancellation comes.
    std::string csv = "name\tlon\tlat\n";
    // 200000 tab-separated rows with empty middle columns, so the job is still working when the
    // cancel arrives.
    for (int i = 0; i < 200000; ++i)
        csv += "point " + std::to_string(i) + "\t\t\t\t\t14." + std::to_string(i) + "\t50.5\tcomment\n";
    testsupport::WriteFile(folder + "/Import/big.csv", csv);

    m_changed.Reset();
    RunOnOwner([this] { ASSERT_TRUE(favorites->_StartImport({"big.csv"})); });
    // Wait until the owner has seen the file start, then cancel there.
    std::string status;
    const uint32_t start = platform::TickCount();
    // Polls on the owner thread, for at most 20 seconds, until the status shows the file's name,
    // which means its import has started.
    while (status != "big.csv" && platform::TickDiff(platform::TickCount(), start) < 20000)
        RunOnOwner([&] { status = favorites->ImportStatusText(); });
    EXPECT_EQ(status, "big.csv");
    RunOnOwner([this] {
        EXPECT_TRUE(favorites->IsImporting());
        favorites->CancelImport();
    });
    // A cancelled import still sends the change notification that marks the end.
    ASSERT_TRUE(m_changed.Wait(30000));

    EXPECT_EQ(CategoryNames(), std::vector<std::string>{"My POI"});
    EXPECT_FALSE(common::file::FileExists(folder + "/big"));
    EXPECT_FALSE(common::file::FileExists(folder + "/Import/TMP/big"));
    RunOnOwner([this] {
        EXPECT_FALSE(favorites->IsImporting());
        EXPECT_EQ(favorites->ImportStatusText(), "Finished.");
    });
}

TEST_F(FavoritesImportTest, DestroyingTheCollectionDuringAnImportCancelsIt)
{
    std::string csv = "name\tlon\tlat\n";
    for (int i = 0; i < 200000; ++i)
        csv += "p" + std::to_string(i) + "\t\t\t\t\t14.5\t50.5\t\n";
    testsupport::WriteFile(folder + "/Import/big.csv", csv);
    // A weak pointer to the current index shows when its last holder has let it go.
    std::weak_ptr<FavoritesIndex> names;
    RunOnOwner([this, &names] {
        ASSERT_TRUE(favorites->_StartImport({"big.csv"}));
        names = FavoritesIndex::Current();
        delete favorites;
        favorites = nullptr;
    });
    // The job ends on its own; afterwards no temporary file is left behind.
    // Its end reaches the owner, which frees the job, the last holder of the
    // collection's names, and then the notifier; the owner must not stop before.
    const uint32_t start = platform::TickCount();
    // Each loop round is an owner call, letting posted work run until the temporary file is gone
    // and the index released, for at most 20 seconds.
    while ((common::file::FileExists(folder + "/Import/TMP/big") || !names.expired())
           && platform::TickDiff(platform::TickCount(), start) < 20000)
        RunOnOwner([] {});
    // The first call waits until that delivery is over, the second until the
    // notifier's release that it posted has run.
    RunOnOwner([] {});
    RunOnOwner([] {});
    EXPECT_TRUE(names.expired());
    EXPECT_FALSE(common::file::FileExists(folder + "/Import/TMP/big"));
    EXPECT_FALSE(common::file::FileExists(folder + "/big"));
    // Deleting the collection also cleared Instance.
    EXPECT_EQ(Favorites::Instance(), nullptr);
}

TEST_F(FavoritesImportTest, ImportsNeedAnOwnerThreadAndThePool)
{
    CaptureSink sink("Favorites", LogError);
    RunOnOwner([this] {
        TempDir other;
        // Built on the owner thread but without an owner passed in, so an import cannot start and
        // one error is logged.
        Favorites withoutOwner(&settings, other.Path());
        EXPECT_FALSE(withoutOwner._StartImport({"x.gpx"}));
    });
    EXPECT_EQ(sink.Messages("Favorites"), std::vector<std::string>{"Failed to start import."});
}

TEST_F(FavoritesImportTest, CloseAllOfTheInstanceRunsOnTheOwnersThread)
{
    MakeCategory(folder + "/home/home", "home");
    // The hook is taken before the loop; round 0 calls CloseAllOfInstance and round 1 calls the
    // hook, both from the test thread.
    const Favorites::PreparationHook hook = Favorites::CloseAllHook();
    for (int round = 0; round < 2; ++round) {
        RunOnOwner([this] { favorites->Load(); });
        EXPECT_EQ(OpenDescriptors(folder + "/home/home"), 1);
        if (round == 0)
            EXPECT_TRUE(Favorites::CloseAllOfInstance());
        else
            hook();
        // The descriptor count drops before the call returns, although the closing runs on the
        // owner thread.
        EXPECT_EQ(OpenDescriptors(folder + "/home/home"), 0) << round;
        RunOnOwner([this] {
            EXPECT_TRUE(favorites->Categories().empty());
            EXPECT_EQ(favorites->Home(), nullptr);
        });
    }
}

} // namespace
