/*
 * Tests common::setting::Ini, which reads an INI file into a list of section, key and comment
 * entries, looks values up and writes the whole list back. The fixture writes text to settings.ini
 * in a temporary folder, loads and reads it, and Get turns a failed lookup into the marker
 * "<missing>". The cases cover case-insensitive lookup, quotes and inline comments, and the
 * written form that Save and EntryText give every record. They also cover duplicates, oversize and
 * binary input, failing files, and a seeded random round trip.
 */
#include "libs/common/setting/Ini.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using common::setting::Ini;
using common::setting::IniEntry;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

class IniTest : public ::testing::Test
{
protected:
    TempDir dir;
    std::string path = dir / "settings.ini";
    Ini ini;

    // ASSERT_TRUE inside a void helper only ends this helper on failure, and the calling test goes
    // on.
    void LoadText(const std::string& text)
    {
        WriteFile(path, text);
        ini.Load(path);
        ASSERT_TRUE(ini.Read());
    }
    std::string Get(const std::string& section, const std::string& key)
    {
        std::string value;
        // The marker lets one table hold both found values and absent keys, and an empty found
        // value stays distinct from it.
        return ini.GetValue(section, key, value) ? value : "<missing>";
    }
};

// Starts with a byte-order mark and mixes LF and CRLF line ends, tabs, indented keys, quoted
// values and inline comments, so one text exercises most reading rules.
const char* const kHandEdited = "\xEF\xBB\xBF; Settings of the wizard\n"
                                "top = outside\n"
                                "\n"
                                "[LOG]   ; logging\n"
                                "File.Path = my log.log   ; where\n"
                                "  StdErr.Colors=RYwc\n"
                                "Quoted = \"  spaced ; value  \"  ; kept\n"
                                "Single = 'say \"hi\"'\n"
                                "NoSpace=a;b\n"
                                "Spaced = a ;b\n"
                                "Empty =\n"
                                "; about the next section\n"
                                "\n"
                                "[Updater]\r\n"
                                "PackagesUrl\t=\thttp://example.com/x?a=1;b=2\r\n";

TEST_F(IniTest, ValuesOfAHandEditedFile)
{
    LoadText(kHandEdited);
    // Lookup ignores case in sections and keys, and keys before any header belong to the empty
    // section name. A ';' ends an unquoted value only after whitespace, so 'a;b' and the URL keep
    // theirs while 'a ;b' reads as 'a'. Quotes are stripped but keep inner spaces and ';'.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"", "top", "outside"},
        {"LOG", "File.Path", "my log.log"},
        {"Log", "file.path", "my log.log"},
        {"LOG", "STDERR.COLORS", "RYwc"},
        {"LOG", "Quoted", "  spaced ; value  "},
        {"LOG", "Single", "say \"hi\""},
        {"LOG", "NoSpace", "a;b"},
        {"LOG", "Spaced", "a"},
        {"LOG", "Empty", ""},
        {"updater", "PackagesUrl", "http://example.com/x?a=1;b=2"},
        {"LOG", "PackagesUrl", "<missing>"},
        {"Nothing", "top", "<missing>"},
        {"LOG", "", "<missing>"},
    };
    for (const auto& [section, key, value] : cases)
        EXPECT_EQ(Get(section, key), value) << section << "/" << key;
    // Reading alone leaves the store clean.
    EXPECT_FALSE(ini.IsDirty());
}

TEST_F(IniTest, SaveRewritesEveryRecordInTheWrittenForms)
{
    LoadText(kHandEdited);
    // 'log' matches the existing LOG section, so new.key lands at its end. The empty section name
    // puts second right after top, before the first header.
    ini.SetValue("log", "new.key", "v");
    ini.SetValue("LOG", "NoSpace", "changed");
    ini.SetValue("Fresh", "k", "1");
    ini.SetValue("", "second", "2");
    EXPECT_TRUE(ini.IsDirty());
    ASSERT_TRUE(ini.Save());
    EXPECT_FALSE(ini.IsDirty());
    // Save drops the byte-order mark and writes every line anew with CRLF ends: key, two tabs,
    // '=', a tab and the value, then two tabs before any inline comment. Blank source lines
    // vanish, each header gets one empty line before it, and the new section goes last.
    const std::string expected = "; Settings of the wizard\r\n"
                                 "top\t\t=\toutside\r\n"
                                 "second\t\t=\t2\r\n"
                                 "\r\n[LOG]\t\t; logging\r\n"
                                 "File.Path\t\t=\tmy log.log\t\t; where\r\n"
                                 "StdErr.Colors\t\t=\tRYwc\r\n"
                                 "Quoted\t\t=\t\"  spaced ; value  \"\t\t; kept\r\n"
                                 "Single\t\t=\tsay \"hi\"\r\n"
                                 "NoSpace\t\t=\tchanged\r\n"
                                 "Spaced\t\t=\ta\t\t;b\r\n"
                                 "Empty\t\t=\t\r\n"
                                 "new.key\t\t=\tv\r\n"
                                 "; about the next section\r\n"
                                 "\r\n[Updater]\r\n"
                                 "PackagesUrl\t\t=\thttp://example.com/x?a=1;b=2\r\n"
                                 "\r\n[Fresh]\r\n"
                                 "k\t\t=\t1\r\n";
    EXPECT_EQ(ReadFile(path), expected);

    // The written file reads back to the same values and writes itself unchanged.
    Ini again;
    again.Load(path);
    ASSERT_TRUE(again.Read());
    std::string value;
    ASSERT_TRUE(again.GetValue("LOG", "Quoted", value));
    EXPECT_EQ(value, "  spaced ; value  ");
    ASSERT_TRUE(again.GetValue("LOG", "Single", value));
    EXPECT_EQ(value, "say \"hi\"");
    // Setting Empty to the same empty value and saving again yields identical text, so the written
    // form is stable.
    again.SetValue("LOG", "Empty", "");
    ASSERT_TRUE(again.Save());
    EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(IniTest, SaveOnlyWhenDirtyAndCutsTheOldTail)
{
    LoadText(kHandEdited);
    // Nothing is dirty, so Save leaves the file as it was, byte for byte, mark and LF ends
    // included.
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(ReadFile(path), kHandEdited) << "nothing changed, nothing written";

    LoadText("[A]\nkey = a value long enough to leave a tail behind\n; and a long comment line at the end\n");
    // The new text is shorter than the old one, so the expected text proves that no leftover bytes
    // of the old file remain past the end.
    ini.SetValue("A", "key", "short");
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(ReadFile(path), "\r\n[A]\r\nkey\t\t=\tshort\r\n; and a long comment line at the end\r\n");
}

TEST_F(IniTest, ValuesThatNeedQuotesKeepThemWhenWritten)
{
    // A value is quoted when it starts or ends in whitespace, has whitespace before a ';', or
    // starts with ';'. A value holding double quotes gets single ones, and one holding single
    // quotes gets double ones. 'a;b' and the empty value stay bare.
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},
        {" lead", "\" lead\""},
        {"trail\t", "\"trail\t\""},
        {"a ;b", "\"a ;b\""},
        {"a;b", "a;b"},
        {";starts", "\";starts\""},
        {"cr\r;x", "\"cr\r;x\""},
        {"\"quoted\"", "'\"quoted\"'"},
        {"'single'", "\"'single'\""},
        // The reader passes over a byte-order mark before a value.
        {"\xEF\xBB\xBF mark", "\"\xEF\xBB\xBF mark\""},
        {"", ""},
    };
    // Each value is checked twice: once through the text EntryText gives, and once through a real
    // save and reread of a separate file, q.ini, that must give the same value back.
    for (const auto& [value, written] : cases) {
        IniEntry entry;
        entry.kind = IniEntry::Kind::Key;
        entry.key = "k";
        entry.value = value;
        EXPECT_EQ(Ini::EntryText(entry), std::string("k\t\t=\t") + written + "\r\n") << value;

        Ini ini2;
        ini2.Load(dir / "q.ini");
        ini2.SetValue("S", "k", value);
        ASSERT_TRUE(ini2.Save());
        ASSERT_TRUE(ini2.Read());
        std::string back;
        ASSERT_TRUE(ini2.GetValue("S", "k", back));
        EXPECT_EQ(back, value);
    }
}

TEST_F(IniTest, ValuesWithBothQuotesAfterAnEqualsSignSurviveASave)
{
    // No quotes can hold these values; what follows the '=' directly is no comment.
    LoadText("[S]\nk=;\"a\" 'b'\t\t; note\nplain=x\n");
    // Read directly after '=', the ';' belongs to the value, and the value holds both quote kinds.
    ASSERT_EQ(Get("S", "k"), ";\"a\" 'b'");
    ini.SetValue("S", "plain", "y");
    ASSERT_TRUE(ini.Save());
    ASSERT_TRUE(ini.Read());
    EXPECT_EQ(Get("S", "k"), ";\"a\" 'b'");
    EXPECT_EQ(ini.Entries().size(), 3u);
    // k keeps its '=' with no tab after it, the one written form its value allows, while the
    // changed plain gets the usual layout. The count of 3 means the header, k and plain, with the
    // note kept as k's inline comment.
    EXPECT_EQ(ReadFile(path), "\r\n[S]\r\nk\t\t=;\"a\" 'b'\t\t; note\r\nplain\t\t=\ty\r\n");
}

TEST_F(IniTest, WrittenForms)
{
    // A null comment clears hasComment, and any other pointer sets it.
    const auto text = [](IniEntry::Kind kind, const char* section, const char* key, const char* value,
                         const char* comment) {
        IniEntry entry;
        entry.kind = kind;
        entry.section = section;
        entry.key = key;
        entry.value = value;
        entry.comment = comment ? comment : "";
        entry.hasComment = comment != nullptr;
        return Ini::EntryText(entry);
    };
    using K = IniEntry::Kind;
    // A comment is written right after ';' exactly as given, so any leading space comes from the
    // caller.
    EXPECT_EQ(text(K::Section, "LOG", "", "", " logging"), "\r\n[LOG]\t\t; logging\r\n");
    EXPECT_EQ(text(K::Section, "LOG", "", "", nullptr), "\r\n[LOG]\r\n");
    EXPECT_EQ(text(K::Key, "LOG", "File.Path", "x.log", "where"), "File.Path\t\t=\tx.log\t\t;where\r\n");
    EXPECT_EQ(text(K::Key, "LOG", "File.Path", "x.log", nullptr), "File.Path\t\t=\tx.log\r\n");
    EXPECT_EQ(text(K::Comment, "", "", "", " note"), "; note\r\n");
}

TEST_F(IniTest, AddEntry)
{
    ini.Load(path);
    // With empty section and key, AddEntry adds a comment; with a section but no key, it adds a
    // header; with a key, it adds a value. The second File.Path under 'log' replaces the first and
    // its comment. The empty comments write no ';'.
    ini.AddEntry("", "", "", " header comment");
    ini.AddEntry("LOG", "", "", "the log");
    ini.AddEntry("Empty", "", "", "");
    ini.AddEntry("LOG", "File.Path", "x.log", "file");
    ini.AddEntry("log", "File.Path", "y.log", "");
    ini.AddEntry("log", "File.Error", "ALL", "");
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(ReadFile(path), "; header comment\r\n"
                              "\r\n[LOG]\t\t;the log\r\n"
                              "File.Path\t\t=\ty.log\r\n"
                              "File.Error\t\t=\tALL\r\n"
                              "\r\n[Empty]\r\n");
}

TEST_F(IniTest, DuplicateKeysAndSectionsFindTheFirstAndInsertAfterTheLast)
{
    // Lookup takes the first section named A in any case and the first k in it. Yet m exists only
    // in [a], so a key absent from the first copy is still found in a later copy.
    LoadText("[A]\nk = 1\n[B]\nx = 0\n[a]\nk = 2\nm = 3\n; trailing\n");
    EXPECT_EQ(Get("A", "k"), "1");
    EXPECT_EQ(Get("a", "m"), "3");
    ini.SetValue("A", "k", "one");
    ini.SetValue("A", "n", "4");
    ASSERT_TRUE(ini.Save());
    // The changed k stays in the first [A], while the new n goes after the last key of the last
    // matching section, ahead of the trailing comment.
    EXPECT_EQ(ReadFile(path), "\r\n[A]\r\nk\t\t=\tone\r\n\r\n[B]\r\nx\t\t=\t0\r\n\r\n[a]\r\nk\t\t=\t2\r\n"
                              "m\t\t=\t3\r\nn\t\t=\t4\r\n; trailing\r\n");
}

TEST_F(IniTest, BadInputLoadsWhatItCan)
{
    // Over-long keys and values are cut to kMaxKeyBytes and kMaxValueBytes rather than rejected.
    // Lines with no '=' or nothing before it are dropped. Binary bytes and NUL are kept, a mark
    // before a key is skipped, and the last line needs no newline.
    const std::string longKey(600, 'k');
    const std::string longValue(3000, 'v');
    std::string text = "[S]\n";
    text += longKey + " = short\n";
    text += "long = " + longValue + "\n";
    text += "no equals sign here\n";
    text += "=no key\n";
    // The explicit length of 18 keeps the NUL byte and everything after it.
    text += std::string("bin\x01\xff = \x00\x02\xfe value\n", 18);
    text += "\xEF\xBB\xBF  bom = after a mark\n";
    text += "[Unclosed\n";
    text += "open = \"never closed  \n";
    text += "last = no newline";
    LoadText(text);

    // Only the cut key is found, and the full-length key has no entry.
    EXPECT_EQ(Get("S", longKey.substr(0, Ini::kMaxKeyBytes)), "short");
    EXPECT_EQ(Get("S", longKey), "<missing>");
    EXPECT_EQ(Get("S", "long"), longValue.substr(0, Ini::kMaxValueBytes));
    EXPECT_EQ(Get("S", "no"), "<missing>");
    EXPECT_EQ(Get("S", std::string("bin\x01\xff", 5)), std::string("\x00\x02\xfe value", 9));
    EXPECT_EQ(Get("S", "bom"), "after a mark");
    // The unclosed header still opens section Unclosed, and the unclosed quote loses its trailing
    // spaces like an unquoted value.
    EXPECT_EQ(Get("Unclosed", "open"), "never closed");
    EXPECT_EQ(Get("Unclosed", "last"), "no newline");
    size_t keys = 0;
    for (const IniEntry& entry : ini.Entries())
        keys += entry.kind == IniEntry::Kind::Key;
    // Six keys remain: the cut key, long, bin, bom, open and last.
    EXPECT_EQ(keys, 6u) << "the lines without a key and '=' are dropped";

    // Binary bytes survive a save.
    ini.SetValue("S", "bom", "changed");
    ASSERT_TRUE(ini.Save());
    Ini again;
    again.Load(path);
    ASSERT_TRUE(again.Read());
    std::string value;
    ASSERT_TRUE(again.GetValue("S", std::string("bin\x01\xff", 5), value));
    EXPECT_EQ(value, std::string("\x00\x02\xfe value", 9));
}

TEST_F(IniTest, UnreadableFileLeavesNothingAndUnwritableSaveFails)
{
    // The folder "missing" does not exist, so Read fails with no entries, and Save fails with the
    // store still dirty.
    ini.Load(dir / "missing/settings.ini");
    EXPECT_FALSE(ini.Read());
    EXPECT_TRUE(ini.Entries().empty());
    ini.SetValue("A", "k", "v");
    EXPECT_FALSE(ini.Save());
    EXPECT_TRUE(ini.IsDirty());
    // Once the folder exists, the same store saves the entry it was given before the failure.
    testsupport::WriteFile(dir / "missing/placeholder", "");
    EXPECT_TRUE(ini.Save());
    EXPECT_EQ(ReadFile(dir / "missing/settings.ini"), "\r\n[A]\r\nk\t\t=\tv\r\n");
}

} // namespace

namespace {

TEST(IniRandomInputTest, AnyBytesLoadAndSaveWithoutLoss)
{
    // Without single quotes in the input every value has a written form that
    // reads back unchanged, so the first save is already final.
    TempDir dir;
    const std::string path = dir / "random.ini";
    // The bytes cover brackets, '=', ';', double quotes, whitespace, both line ends (with newline
    // twice as likely), NUL, the mark's bytes and other binary bytes.
    const char alphabet[] = {'[', ']', '=', ';',  '"',    ' ',    '\t',   '\r',   '\n',  '\n',
                             'a', 'B', 'z', '\0', '\xEF', '\xBB', '\xBF', '\xFF', '\x01'};
    uint32_t seed = 12345;
    // A fixed-seed linear congruential step, so every run draws the same 300 texts and a failing
    // round number can be reproduced.
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const size_t length = next() % 400;
        for (size_t i = 0; i < length; ++i)
            text += alphabet[next() % sizeof alphabet];
        WriteFile(path, text);

        std::string saved;
        // The second pass loads what the first one saved. Both passes must find v under
        // differently cased names, and the final check requires the second save to change nothing.
        for (int pass = 0; pass < 2; ++pass) {
            Ini ini;
            ini.Load(path);
            ASSERT_TRUE(ini.Read());
            ini.SetValue("S", "k", "v");
            ASSERT_TRUE(ini.Save());
            std::string value;
            EXPECT_TRUE(ini.GetValue("s", "K", value));
            EXPECT_EQ(value, "v");
            if (pass == 0)
                saved = ReadFile(path);
        }
        EXPECT_EQ(ReadFile(path), saved) << "round " << round;
    }
}

} // namespace
