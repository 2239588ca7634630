/*
 * Tests the PC-side favourites helpers inside a wizard folder. They cover how the folder's path is
 * chosen, how clearing and single deletes treat read-only files and subfolders, and how a category
 * file's count is read back by its name.
 */
#include "installer/favorites/LocalFavorites.h"

#include "installer/support/CategoryFiles.h"
#include "platform/FileAttributes.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace wizard;
using testsupport::WriteFile;

TEST(LocalFavoritesTest, FolderIsTheCollectionsWhateverItsLetterCase)
{
    testsupport::TempDir wizardDir;
    // With no folder on disk the name comes out as "Favorites/". Once a lowercase "favorites"
    // folder exists, that spelling is returned, so the lookup follows what is on disk.
    EXPECT_EQ(LocalFavoritesFolder(wizardDir.Path() + "/"), wizardDir.Path() + "/Favorites/");

    std::filesystem::create_directories(wizardDir / "favorites");
    EXPECT_EQ(LocalFavoritesFolder(wizardDir.Path() + "/"), wizardDir.Path() + "/favorites/");
}

TEST(LocalFavoritesTest, ClearingDeletesFilesAndKeepsFolders)
{
    testsupport::TempDir wizardDir;
    const std::string folder = wizardDir / "Favorites/";
    // The folder does not exist yet; the check below expects this call to create it.
    ClearLocalCopies(folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << "a missing folder is made";

    WriteFile(folder + "Food", "f");
    WriteFile(folder + "Locked", "l");
    // The read-only file must still go, so clearing has to get past the attribute. The file one
    // level down, in home/, is expected to stay.
    ASSERT_TRUE(platform::SetFileAttributes(folder + "Locked", platform::kAttributeReadOnly));
    WriteFile(folder + "home/home", "h");
    ClearLocalCopies(folder);
    EXPECT_FALSE(std::filesystem::exists(folder + "Food"));
    EXPECT_FALSE(std::filesystem::exists(folder + "Locked"));
    EXPECT_TRUE(std::filesystem::exists(folder + "home/home"));
}

TEST(LocalFavoritesTest, DeletingACopyClearsItsAttributes)
{
    testsupport::TempDir folder;
    WriteFile(folder / "Food", "f");
    ASSERT_TRUE(platform::SetFileAttributes(folder / "Food", platform::kAttributeReadOnly));
    EXPECT_TRUE(DeleteLocalCopy(folder.Path() + "/", "Food"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Food"));
    // A second delete of the same name reports false because nothing is left to remove.
    EXPECT_FALSE(DeleteLocalCopy(folder.Path() + "/", "Food"));
}

TEST(LocalFavoritesTest, CountsTheCategoryOfAFile)
{
    testsupport::TempDir wizardDir;
    const std::string folder = wizardDir / "Favorites/";
    ASSERT_TRUE(wizardtest::MakeCategoryFile(folder + "Food", 3));
    ASSERT_TRUE(wizardtest::MakeCategoryFile(folder + "Fuel", 0));
    WriteFile(folder + "notes.txt", "not a category");
    // A category whose name is not its file's name.
    ASSERT_TRUE(wizardtest::MakeCategoryFile(wizardDir / "Shops", 2));
    // The file is moved in under a new name, so its file name no longer matches the category's own
    // name, and the count lookup must reject it.
    std::filesystem::rename(wizardDir / "Shops", folder + "Renamed");

    // Fuel's count of 0 is a real answer, distinct from nullopt. Nullopt is what a non-category
    // file, a mismatched name and a missing file all give.
    EXPECT_EQ(LocalCategoryCount(folder, "Food"), 3);
    EXPECT_EQ(LocalCategoryCount(folder, "Fuel"), 0);
    EXPECT_EQ(LocalCategoryCount(folder, "notes.txt"), std::nullopt);
    EXPECT_EQ(LocalCategoryCount(folder, "Renamed"), std::nullopt);
    EXPECT_EQ(LocalCategoryCount(folder, "Missing"), std::nullopt);
}

} // namespace
