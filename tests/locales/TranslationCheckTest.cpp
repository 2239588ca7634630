/*
 * Feeds hand-written XML through ReadTranslationFile and the text helpers and checks what comes
 * out. Document builds a minimal file around some string elements, and ReadDocument writes it to a
 * temporary folder and reads it back. Each test then compares the parsed texts, language code or
 * fault messages with what the input should give. The key-literal tests work the same way on small
 * code snippets and on a temporary source tree.
 */
#include "KeyLiterals.h"
#include "TranslationFile.h"
#include "support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

// The checks that guard the shipped translation files must themselves see the
// faults they are there for; these tests feed them small made-up files.
namespace {

using localetest::ReadTranslationFile;
using localetest::TranslationFile;

// Wraps the given string elements in a root, a language code (1033 unless given) and a
// translations element, so that a case only has to vary the part it tests.
std::string Document(const std::string& strings, const std::string& languageCode = "1033")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<melcora>\n  <languagecode>" + languageCode
           + "</languagecode>\n  <translations>\n" + strings + "\n  </translations>\n</melcora>\n";
}

// The file only has to exist while ReadTranslationFile runs; the returned TranslationFile carries
// the results out of the TempDir's scope.
TranslationFile ReadDocument(const std::string& content)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "language.xml", content);
    return ReadTranslationFile(dir / "language.xml");
}

TEST(TranslationCheckTest, ReadsAWellFormedFile)
{
    const auto file =
        ReadDocument(Document("    <!-- buttons -->\n"
                              "    <string code=\"BTN_BACK\">Zpět</string>\n"
                              "    <string code=\"MB_CAP_QND\">$W</string>\n"
                              "    <string code=\"DLG_TI_SIZE\">&lt;Größe&gt; &quot;$D&quot;</string>",
                              "1029"));
    // gtest evaluates the streamed message only when the expectation fails, so front() is reached
    // only when faults is non-empty.
    EXPECT_TRUE(file.faults.empty()) << file.faults.front();
    EXPECT_EQ(file.lcid, 1029);
    // The comment is skipped, and the entities come back decoded: &lt;, &gt; and &quot; become <,
    // > and ".
    const std::map<std::string, std::string> expected = {
        {"BTN_BACK", "Zpět"}, {"MB_CAP_QND", "$W"}, {"DLG_TI_SIZE", "<Größe> \"$D\""}};
    EXPECT_EQ(file.texts, expected);
}

TEST(TranslationCheckTest, ReportsFilesTheInstallerWouldReadOtherwise)
{
    struct Case
    {
        const char* what;
        std::string content;
        const char* fault;
    };
    const std::string good = "<string code=\"BTN_BACK\">Back</string>";
    const auto text = [](const std::string& value) {
        return Document("<string code=\"BTN_BACK\">" + value + "</string>");
    };
    // Each fault column is a fragment of the expected message. A case passes when any reported
    // fault contains it, so other faults may be reported alongside. For example, "0x409" parses as
    // 0 and stops at 'x', and "&amp;Back" reaches the text check as "&Back".
    const Case cases[] = {
        {"not XML", "<melcora><languagecode>1033</languagecode><translations>", "does not parse"},
        {"other root", "<strings><languagecode>1033</languagecode><translations/></strings>", "root"},
        {"no language code", "<melcora><translations>" + good + "</translations></melcora>", "languagecode"},
        {"language code 0", Document(good, "0"), "languagecode"},
        {"language code not decimal", Document(good, "0x409"), "languagecode"},
        {"two language codes",
         "<melcora><languagecode>1033</languagecode><languagecode>1029</languagecode><translations>" + good
             + "</translations></melcora>",
         "languagecode"},
        {"no translations", "<melcora><languagecode>1033</languagecode></melcora>", "translations"},
        {"two translations",
         "<melcora><languagecode>1033</languagecode><translations>" + good
             + "</translations><translations/></melcora>",
         "translations"},
        {"unknown element under the root",
         "<melcora><languagecode>1033</languagecode><texts/><translations>" + good
             + "</translations></melcora>",
         "unknown element"},
        {"other element in translations", Document(good + "<text code=\"BTN_NEXT\">Next</text>"),
         "not a \"string\""},
        {"bare text in translations", Document(good + "Next"), "not a \"string\""},
        {"string without code", Document(good + "<string>Next</string>"), "no code"},
        {"lower-case key", Document(good + "<string code=\"btn_next\">Next</string>"), "upper-case"},
        {"key twice", Document(good + good), "twice"},
        {"markup in a text", text("<b>Back</b>"), "more than plain text"},
        {"empty text", text(""), "empty"},
        {"white-space text", text("   "), "empty"},
        {"leading space", text(" Back"), "space"},
        {"two spaces", text("Go  back"), "two spaces"},
        {"line break", text("Go\n back"), "line break"},
        {"Latin-1 byte",
         text("Zur\xFC"
              "ck"),
         "UTF-8"},
        {"character above U+FFFF", text("Back \xF0\x9F\x9A\x97"), "above U+FFFF"},
        {"percent sign", text("Loading %d"), "'%'"},
        {"bar", text("Favourites|*.qfv"), "'|'"},
        {"ampersand", text("&amp;Back"), "'&'"},
        {"unknown placeholder", text("$w"), "'$'"},
        {"dollar at the end", text("Costs 5 $"), "'$'"},
    };
    for (const auto& [what, content, fault] : cases) {
        const auto faults = ReadDocument(content).faults;
        // Structured bindings are captured by name only from clang 16 on.
        const bool named = std::any_of(faults.begin(), faults.end(), [&fault = fault](const std::string& f) {
            return f.find(fault) != std::string::npos;
        });
        // The ternary keeps front() off an empty vector when a case produced no fault at all.
        EXPECT_TRUE(named) << what << ": " << (faults.empty() ? "no fault" : faults.front());
    }
}

TEST(TranslationCheckTest, MissingFileIsAFault)
{
    testsupport::TempDir dir;
    // A path that is not a regular file is reported before any parsing.
    EXPECT_FALSE(ReadTranslationFile(dir / "absent.xml").faults.empty());
}

TEST(TranslationCheckTest, PlaceholdersAreTheDefinedLetters)
{
    // Traced: in "$$W" the first '$' is followed by '$', which gives nothing, and then "$W" gives
    // W. In "$C $w $", C and lower-case w are not placeholder letters, and the last '$' has no
    // letter after it.
    const std::pair<const char*, std::set<char>> cases[] = {
        {"no placeholder", {}}, {"$W", {'W'}},   {"Quit $W? $D stays on $A ($B).", {'A', 'B', 'D', 'W'}},
        {"$$W", {'W'}},         {"$C $w $", {}},
    };
    for (const auto& [text, letters] : cases)
        EXPECT_EQ(localetest::Placeholders(text), letters) << text;
}

TEST(TranslationCheckTest, KeyLiteralsAreWholeUpperCaseLiteralsOfTheKeyForms)
{
    using Keys = std::set<std::string>;
    // The quotes must enclose exactly a prefix, an underscore and upper-case letters, digits or
    // underscores. A prefix before the opening quote (u8) still matches. "XDLG_", a trailing
    // space, lower case, "MBX", "TABLE" and a hyphen do not, and an escaped quote leaves a
    // backslash before the closing one.
    const std::pair<const char*, Keys> cases[] = {
        {R"(SetWindowText(locale.Text("DLG_TI_SIZE"));)", {"DLG_TI_SIZE"}},
        {R"(Ask("MB_TEXT_Q_INSTEND", "MB_CAP_QND");)", {"MB_TEXT_Q_INSTEND", "MB_CAP_QND"}},
        {R"(Text("TAB_UPD_1") + Text("BTN_BACK") + Text("SPLASH_CONNDEV_1"))",
         {"TAB_UPD_1", "BTN_BACK", "SPLASH_CONNDEV_1"}},
        {R"(QStringLiteral("DLG_NFAV_CAT"); u8"DLG_CHF_1")", {"DLG_NFAV_CAT", "DLG_CHF_1"}},
        {R"(// DLG_TI_SIZE written without quotes)", {}},
        {R"("DLG_" + suffix)", {}},
        {R"("XDLG_TI_SIZE" "DLG_TI_SIZE " "dlg_ti_size" "DLG_ti_size")", {}},
        {R"("the key \"DLG_TI_SIZE\" is missing")", {}},
        {R"("MBX_CAP" "TABLE_X" "BTN-BACK")", {}},
    };
    for (const auto& [code, keys] : cases)
        EXPECT_EQ(localetest::KeyLiterals(code), keys) << code;
}

TEST(TranslationCheckTest, SourceKeyLiteralsReadsSourcesAndHeadersOnly)
{
    testsupport::TempDir dir;
    // Two code files in nested folders and one text file: the .txt file is neither counted nor
    // scanned, so DLG_NOT_CODE must not appear.
    testsupport::WriteFile(dir / "a/Page.cpp", R"(Text("DLG_FAV_ADD");)");
    testsupport::WriteFile(dir / "a/b/Page.h", R"(constexpr auto kKey = "MB_CAP_ERROR";)");
    testsupport::WriteFile(dir / "notes.txt", R"("DLG_NOT_CODE")");
    int files = 0;
    const auto keys = localetest::SourceKeyLiterals(dir.Path(), files);
    EXPECT_EQ(files, 2);
    ASSERT_EQ(keys.size(), 2u);
    // The stored path is the walked path, which starts from dir.Path(), so it compares equal to
    // dir / the relative name.
    EXPECT_EQ(keys.at("DLG_FAV_ADD"), dir / "a/Page.cpp");
    EXPECT_EQ(keys.at("MB_CAP_ERROR"), dir / "a/b/Page.h");
}

} // namespace
