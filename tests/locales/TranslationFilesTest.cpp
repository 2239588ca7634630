/*
 * Reads the shipped translation files and checks them against each other, against the keys the
 * installer needs, and against the keys written literally in the sources. ShippedLanguages reads
 * the files listed in kLanguages once, and every test walks that list. The first entry is the
 * reference that the others are compared with. The folders come from the macros QND_LOCALES_DIR,
 * QND_BUILT_LOCALES_DIR and QND_SOURCE_DIR.
 */
#include "KeyLiterals.h"
#include "TranslationFile.h"
#include "support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

using localetest::ReadTranslationFile;
using localetest::TranslationFile;
namespace fs = std::filesystem;

// Pairs a file name in the locales folder with the language code its languagecode must hold.
struct Language
{
    const char* fileName;
    int lcid;
};

// Order matters: the tests take the first entry, english.xml, as the reference for keys and
// placeholders.
constexpr Language kLanguages[] = {
    {"english.xml", 1033},
    {"czech.xml", 1029},
    {"german.xml", 1031},
};

// Every text the installer, its favourites page and its tracks page look up.
const char* const kInstallerKeys[] = {
    // buttons shared by the dialogs
    "BTN_BACK",
    "BTN_CANCEL",
    "BTN_CLOSE",
    "BTN_NEXT",
    // main window
    "DLG_QND_FAV",
    "DLG_QND_INSTALL",
    "DLG_QND_TRACKS",
    "DLG_QND_UNINSTALL",
    // install wizard, connection splash, progress dialogs, files check, result pages
    "DLG_IS1_ACTTYPE",
    "DLG_IS1_AS_REQ",
    "DLG_IS1_CARD",
    "DLG_IS1_DEVICE",
    "DLG_IS1_INSTTYPE",
    "DLG_IS2_1",
    "DLG_IS2_ENOUGHSPACE",
    "DLG_IS2_REFRESH",
    "DLG_IS2_REQSPACE",
    "SPLASH_CONNDEV_1",
    "DLG_DOWN_TEXT",
    "DLG_IS3_TOTAL",
    "DLG_IS4_FILE",
    "DLG_IS4_TOTAL",
    "DLG_CHF_1",
    "TAB_ISUCC_1",
    "TAB_UISUCC_1",
    "DLG_IFAIL_1",
    "DLG_UIFAIL_1",
    // install page
    "DLG_TI_BTN_CHECKINSTFILES",
    "DLG_TI_BTN_CHOOSESTORAGE",
    "DLG_TI_BTN_GETAVAILITEMS",
    "DLG_TI_BTN_INSTALL",
    "DLG_TI_BTN_REFRESH",
    "DLG_TI_BTN_UNINSTALL",
    "DLG_TI_DIFFSIZE",
    "DLG_TI_PACK_NAME",
    "DLG_TI_PACK_SIZE",
    "DLG_TI_SIZE",
    "DLG_TI_SYNCERR",
    "DLG_TI_SYNCERR_NOSERVER",
    "DLG_TI_SYNCERR_STALLED",
    "DLG_TI_SYNCERR_TOOLARGE",
    "DLG_TI_SYNCING",
    "DLG_TI_TARGET",
    // update page
    "TAB_UPD_1",
    "TAB_UPD_2",
    "TAB_UPD_LOOKUP",
    "TAB_UPD_SIZE",
    // message boxes
    "MB_CAP_CHF_OK",
    "MB_CAP_ERRCONNDEV",
    "MB_CAP_ERROR",
    "MB_CAP_QND",
    "MB_TEXT_CHF_OK",
    "MB_TEXT_ERRCONNDEV",
    "MB_TEXT_INVPARAMCOUNT",
    "MB_TEXT_NOSPACE",
    "MB_TEXT_NOSTORAGE",
    "MB_TEXT_Q_INSTEND",
    // favourites page and new-category dialog
    "DLG_FAV_ADD",
    "DLG_FAV_COL_COUNT",
    "DLG_FAV_COL_NAME",
    "DLG_FAV_EXPORT",
    "DLG_FAV_EXPORT1_FAILED",
    "DLG_FAV_EXPORT1_OK",
    "DLG_FAV_EXPORT2_FAILED",
    "DLG_FAV_EXPORT2_OK",
    "DLG_FAV_EXPORTALL",
    "DLG_FAV_FILETYPE",
    "DLG_FAV_REFRESH",
    "DLG_FAV_REM",
    "DLG_NFAV_CAT",
    "DLG_NFAV_CHOOSE",
    "DLG_NFAV_FILE",
    "DLG_NFAV_ICONFILE",
    "DLG_NFAV_IMPORT",
    // tracks page
    "DLG_TRACK_COL_COUNT",
    "DLG_TRACK_COL_NAME",
    "DLG_TRACKS_ADD",
    "DLG_TRACKS_EXPORT1_FAILED",
    "DLG_TRACKS_EXPORT2_OK",
    "DLG_TRACKS_EXPORTALL_GPX",
    "DLG_TRACKS_EXPORTALL_KML",
    "DLG_TRACKS_EXPORT_GPX",
    "DLG_TRACKS_EXPORT_KML",
    "DLG_TRACKS_EXPORT_QTK",
    "DLG_TRACKS_FILES",
    "DLG_TRACKS_FILETYPE_GPX",
    "DLG_TRACKS_FILETYPE_KML",
    "DLG_TRACKS_FILETYPE_QTK",
    "DLG_NTRACKS_EXPORT",
    "DLG_TRACKS_REFRESH",
    "DLG_TRACKS_REM",
};

std::string LocalePath(const std::string& fileName)
{
    return std::string(QND_LOCALES_DIR) + "/" + fileName;
}

// The shipped languages, read once for all tests.
const std::vector<std::pair<Language, TranslationFile>>& ShippedLanguages()
{
    // A function-local static is built on the first call only, so whichever test runs first reads
    // the files and later tests reuse the result.
    static const auto languages = [] {
        std::vector<std::pair<Language, TranslationFile>> read;
        for (const auto& language : kLanguages)
            read.emplace_back(language, ReadTranslationFile(LocalePath(language.fileName)));
        return read;
    }();
    return languages;
}

std::vector<std::string> XmlFileNames(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // Lists one folder level only, and an error ends the listing. The names are sorted so that two
    // folders compare regardless of iteration order.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".xml")
            names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(TranslationFilesTest, EveryFileFollowsTheFormat)
{
    std::error_code error;
    // Walks every entry, not only the known languages, so a stray file with another extension
    // fails here.
    for (fs::directory_iterator it(QND_LOCALES_DIR, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        EXPECT_EQ(it->path().extension(), ".xml") << name << " would not be found by the installer";
        for (const auto& fault : ReadTranslationFile(it->path().string()).faults)
            ADD_FAILURE() << name << ": " << fault;
    }
    // An error that cut the walk short is reported instead of passing with fewer files.
    EXPECT_FALSE(error) << error.message();
}

TEST(TranslationFilesTest, EachLanguageHasItsFileAndCode)
{
    for (const auto& [language, file] : ShippedLanguages()) {
        EXPECT_TRUE(fs::is_regular_file(LocalePath(language.fileName))) << language.fileName;
        // lcid stays 0 when the file was missing or its code unreadable, so this check fails then
        // too.
        EXPECT_EQ(file.lcid, language.lcid) << language.fileName;
        EXPECT_FALSE(file.texts.empty()) << language.fileName;
    }
}

TEST(TranslationFilesTest, LanguagesCarryTheSameKeys)
{
    // Each language, the reference included, is compared in both directions: keys it lacks and
    // keys only it has.
    const auto& [english, englishFile] = ShippedLanguages().front();
    for (const auto& [language, file] : ShippedLanguages()) {
        for (const auto& [key, text] : englishFile.texts)
            EXPECT_TRUE(file.texts.count(key)) << key << " is missing from " << language.fileName;
        for (const auto& [key, text] : file.texts)
            EXPECT_TRUE(englishFile.texts.count(key))
                << key << " of " << language.fileName << " is missing from " << english.fileName;
    }
}

TEST(TranslationFilesTest, EveryLanguageKeepsThePlaceholdersOfTheEnglishText)
{
    const auto& englishFile = ShippedLanguages().front().second;
    for (const auto& [language, file] : ShippedLanguages()) {
        for (const auto& [key, englishText] : englishFile.texts) {
            const auto found = file.texts.find(key);
            if (found == file.texts.end())
                continue; // reported by LanguagesCarryTheSameKeys
            // Only the English letters are required, so a translation may use an extra placeholder
            // without failing here. Example: an English "$W … $D" requires W and D in every other
            // text of that key.
            const auto have = localetest::Placeholders(found->second);
            for (const char letter : localetest::Placeholders(englishText))
                EXPECT_TRUE(have.count(letter)) << language.fileName << ", " << key << ": lacks $" << letter;
        }
    }
}

TEST(TranslationFilesTest, EveryLanguageOffersTheInstallerKeys)
{
    for (const auto& [language, file] : ShippedLanguages()) {
        for (const char* key : kInstallerKeys) {
            const auto found = file.texts.find(key);
            // ReadTranslationFile also stores texts that had faults, so an empty text is present
            // as a key and is caught by the second condition.
            EXPECT_TRUE(found != file.texts.end() && !found->second.empty())
                << key << " is missing from " << language.fileName;
        }
    }
}

// Keeps the files honest as the code grows: a key written in the sources that
// no file carries would show as an empty control.
TEST(TranslationFilesTest, EveryKeyUsedInTheSourcesExistsInEveryLanguage)
{
    std::map<std::string, std::string> used;
    // Both trees are scanned. merge keeps the /src entry when a key occurs in both, so the message
    // names a file under /src.
    for (const char* folder : {"/src", "/programs"}) {
        int files = 0;
        used.merge(localetest::SourceKeyLiterals(QND_SOURCE_DIR + std::string(folder), files));
        // Without this check, a mistyped folder would yield no keys and the test would pass
        // without checking anything.
        ASSERT_GT(files, 0) << "no sources found under " << QND_SOURCE_DIR << folder;
    }
    for (const auto& [language, file] : ShippedLanguages()) {
        for (const auto& [key, where] : used)
            EXPECT_TRUE(file.texts.count(key))
                << key << " (used in " << where << ") is missing from " << language.fileName;
    }
}

// The program finds "locales" beside itself in build/bin; a stale or missing
// copy there would make a run from the build tree show other texts.
TEST(TranslationFilesTest, BuildCopiesTheFilesBesideThePrograms)
{
    const auto shipped = XmlFileNames(QND_LOCALES_DIR);
    ASSERT_FALSE(shipped.empty());
    // The names are compared first, so a missing or extra built file is reported before the byte
    // comparison of each shipped file.
    EXPECT_EQ(XmlFileNames(QND_BUILT_LOCALES_DIR), shipped);
    for (const auto& name : shipped) {
        const std::string copy = std::string(QND_BUILT_LOCALES_DIR) + "/" + name;
        ASSERT_TRUE(fs::is_regular_file(copy)) << copy;
        // Compares the whole contents. EXPECT_TRUE on == keeps the failure message short instead
        // of printing both files.
        EXPECT_TRUE(testsupport::ReadFile(copy) == testsupport::ReadFile(LocalePath(name)))
            << copy << " is stale";
    }
}

} // namespace
