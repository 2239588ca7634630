/*
 * Checks LocaleManager, which loads the XML files of a locales folder keyed by language id,
 * selects a language with 1033 as fallback, and looks up a key in the selected language, then
 * English, then the other languages from the lowest id up. Other cases cover the language-name
 * table, the "$" placeholders replaced as files are read, the decoding of bytes that are not
 * UTF-8, and the single reachable instance. LocalesFolder copies the named fixture files into a
 * temporary folder, so each test sees exactly the files it lists.
 */
#include "installer/localization/LocaleManager.h"

#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <initializer_list>

namespace {

using wizard::LocaleManager;

// A locales folder holding copies of the chosen fixture files.
class LocalesFolder
{
public:
    // copy_file throws if a listed fixture file is missing, which fails the test at once.
    LocalesFolder(std::initializer_list<const char*> files)
    {
        for (const char* file : files)
            std::filesystem::copy_file(
                std::string(QND_TEST_DATA_DIR) + "/installer/localization/data/" + file, m_dir / file);
    }
    const std::string& Path() const { return m_dir.Path(); }

private:
    // The temporary folder and its copies go away with the LocalesFolder.
    testsupport::TempDir m_dir;
};

TEST(LocaleManagerTest, OnlyEnglishServesEveryLanguage)
{
    LocalesFolder folder{"en.xml"};
    LocaleManager locale(folder.Path());
    // No file exists for 1029, so English is selected instead.
    EXPECT_EQ(locale.SelectLanguage(1029), 1033);
    EXPECT_EQ(locale.CurrentLanguage(), 1033);
    EXPECT_EQ(locale.TextUtf8("DLG_TI_BTN_INSTALL"), "Install");
    EXPECT_EQ(locale.Text("MB_CAP_ERROR"), u"Error");
    EXPECT_STREQ(locale.GetLanguageName(), "english");
    EXPECT_EQ(locale.GetLanguageCode(), "1033");
}

TEST(LocaleManagerTest, LookupFallsBackToEnglishThenToTheLowestLanguage)
{
    // The order listed does not matter; the files are read in name order.
    LocalesFolder folder{"cs.xml", "en.xml", "de.xml", "bg.xml"};
    LocaleManager locale(folder.Path());
    ASSERT_EQ(locale.SelectLanguage(1029), 1029);
    const std::pair<const char*, const char*> cases[] = {
        {"DLG_TI_BTN_INSTALL", "Instalovat"}, // the selected language
        {"ONLY_EN", "English only"},          // English before the others
        {"ONLY_DE", "Nur Deutsch"},           // any language that has it
        {"DE_AND_BG", "Български"},           // the lowest LCID first (1026 before 1031)
        {"EMPTY_IN_CS", ""},                  // an empty translation is still a translation
        {"NO_SUCH_KEY", ""},
        {"dlg_ti_btn_install", ""}, // keys are compared exactly
    };
    for (const auto& [key, text] : cases)
        EXPECT_EQ(locale.TextUtf8(key), text) << key;
}

TEST(LocaleManagerTest, UnusableFilesAddNothing)
{
    LocalesFolder folder{"zero.xml", "nocode.xml", "other_root.xml", "broken.xml"};
    LocaleManager locale(folder.Path());
    // None of these files yields a usable language, yet English is still reported as selected.
    EXPECT_EQ(locale.SelectLanguage(0), 1033);
    EXPECT_EQ(locale.TextUtf8("FROM_IGNORED_FILE"), "");
    EXPECT_STREQ(locale.GetLanguageName(), "english");
}

TEST(LocaleManagerTest, MissingFolderGivesEmptyTextsAndEnglish)
{
    // A missing folder is not an error; every lookup just gives empty text.
    LocaleManager locale("/nonexistent/locales");
    EXPECT_EQ(locale.SelectLanguage(1031), 1033);
    EXPECT_EQ(locale.Text("DLG_TI_BTN_INSTALL"), u"");
    EXPECT_EQ(locale.GetLanguageCode(), "1033");
}

TEST(LocaleManagerTest, LaterFileOfTheSameLanguageReplacesKeys)
{
    // Listed first but read last, so "TWICE" takes en_more.xml's value.
    LocalesFolder folder{"en_more.xml", "en.xml"};
    LocaleManager locale(folder.Path());
    locale.SelectLanguage(1033);
    // Files are read in name order: "en.xml" before "en_more.xml".
    EXPECT_EQ(locale.TextUtf8("TWICE"), "Second");
    EXPECT_EQ(locale.TextUtf8("FROM_SECOND_FILE"), "Also English");
    EXPECT_EQ(locale.TextUtf8("ONLY_EN"), "English only");
}

TEST(LocaleManagerTest, LanguageNamesAndCodes)
{
    LocalesFolder folder{"en.xml", "cs.xml", "de.xml", "bg.xml", "hr.xml"};
    LocaleManager locale(folder.Path());
    struct Case
    {
        int lcid;
        int selected;
        const char* name;
        const char* code;
    };
    // 1050 is loaded but absent from the table, so its name is empty and its code falls back to
    // "1033".
    const Case cases[] = {
        {1026, 1026, "russian", "1026"}, // Bulgarian users get the Russian packages
        {1029, 1029, "czech", "1029"},   {1031, 1031, "german", "1031"},
        {1050, 1050, "", "1033"},        // loaded but outside the language table
        {1045, 1033, "english", "1033"}, // known, but no file
        {-1, 1033, "english", "1033"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(locale.SelectLanguage(c.lcid), c.selected) << c.lcid;
        EXPECT_STREQ(locale.GetLanguageName(), c.name) << c.lcid;
        EXPECT_EQ(locale.GetLanguageCode(), c.code) << c.lcid;
    }
    // The texts of a language outside the table are still served.
    EXPECT_EQ(locale.SelectLanguage(1050), 1050);
    EXPECT_EQ(locale.TextUtf8("DLG_TI_BTN_INSTALL"), "Instaliraj");
}

TEST(LocaleManagerTest, LanguageTable)
{
    const std::pair<int, const char*> cases[] = {
        {1026, "russian"}, {1029, "czech"},     {1031, "german"},  {1033, "english"},   {1034, "spanish"},
        {1036, "french"},  {1038, "hungarian"}, {1040, "italian"}, {1043, "dutch"},     {1045, "polish"},
        {1049, "russian"}, {1051, "slovak"},    {1055, "turkish"}, {2070, "portugese"},
    };
    for (const auto& [lcid, name] : cases)
        EXPECT_STREQ(wizard::LanguageName(lcid), name) << lcid;
    // Ids outside the table give a null name.
    EXPECT_EQ(wizard::LanguageName(1050), nullptr);
    EXPECT_EQ(wizard::LanguageName(0), nullptr);
}

TEST(LocaleManagerTest, Placeholders)
{
    // Only "$" followed by W, A, B or D is replaced; a "$" before anything else or at the end
    // stays, and in "$$W" only the second "$" begins a placeholder.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"$W", "Trevandor Car Wizard"},
        {"Run $W now", "Run Trevandor Car Wizard now"},
        {"$A|$B|$D", "Trevandor_Car_Navigation|Car Navigation|Trevandor Car Navigation"},
        {"costs 5$", "costs 5$"},
        {"$", "$"},
        {"$$W", "$Trevandor Car Wizard"},
        {"$$", "$$"},
        {"$w $X $1", "$w $X $1"},
        {"a$Wb$", "aTrevandor Car Wizardb$"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(LocaleManager::ReplacePlaceholders(text), expected) << text;
}

TEST(LocaleManagerTest, FileTextsAreDecodedAndReplacedWhenRead)
{
    LocalesFolder folder{"en.xml", "hu_latin1.xml"};
    LocaleManager locale(folder.Path());
    locale.SelectLanguage(1038);
    // Placeholders and XML entities are resolved when the file is loaded, not at lookup.
    EXPECT_EQ(
        locale.TextUtf8("WELCOME"),
        "Welcome to Trevandor Car Wizard, the wizard of Trevandor Car Navigation (Trevandor_Car_Navigation, "
        "Car Navigation).");
    EXPECT_EQ(locale.TextUtf8("PRICE"), "Costs 5$");
    EXPECT_EQ(locale.TextUtf8("ENTITIES"), "Cards & devices");
    // Bytes that are not UTF-8 are read as ISO 8859-1; valid sequences stay.
    EXPECT_EQ(locale.TextUtf8("CAFE"), "caf\xc3\xa9 \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(locale.Text("CAFE"), u"caf\u00e9 \u00e9t\u00e9");
    // A string without a key is stored under the empty key.
    EXPECT_EQ(locale.TextUtf8(""), "no key");
}

TEST(LocaleManagerTest, CharactersBeyondSixteenBitsShowAsUnderscore)
{
    LocalesFolder folder{"en.xml"};
    LocaleManager locale(folder.Path());
    // The 16-bit Text puts '_' in place of a character beyond sixteen bits, while TextUtf8 keeps
    // its original bytes.
    EXPECT_EQ(locale.Text("ASTRAL"), u"a_b");
    EXPECT_EQ(locale.TextUtf8("ASTRAL"), "a\xF0\x9F\x98\x80"
                                         "b");
}

TEST(LocaleManagerTest, OneInstanceIsReachableWhileItLives)
{
    // The instance pointer is set while a manager exists and null before and after.
    EXPECT_EQ(LocaleManager::Instance(), nullptr);
    {
        LocaleManager locale("/nonexistent");
        EXPECT_EQ(LocaleManager::Instance(), &locale);
        std::string directory = "kept";
        // Here GetDataDirectory leaves its argument unchanged.
        locale.GetDataDirectory(directory);
        EXPECT_EQ(directory, "kept");
    }
    EXPECT_EQ(LocaleManager::Instance(), nullptr);
}

} // namespace
