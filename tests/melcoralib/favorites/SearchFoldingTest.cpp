#include "melcoralib/favorites/SearchFolding.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace {

using melcoralib::favorites::FoldSearchName;
using melcoralib::favorites::FoldUnit;
using melcoralib::favorites::kFoldingTable;
using melcoralib::favorites::kFoldingTableSize;

TEST(SearchFoldingTest, LettersLoseMarksAndCaseByTheTableRule)
{
    const std::pair<char16_t, char16_t> cases[] = {
        // a canonical decomposition: the upper-case form of its first character
        {u'\u00E1', u'A'},
        {u'\u00C1', u'A'},
        {u'\u010D', u'C'},
        {u'\u0159', u'R'},
        {u'\u01D6', u'\u00DC'}, // ǖ: ü plus macron, one level only
        {u'\u1F82', u'\u1F0A'}, // Greek with three marks keeps the two of the first level
        {u'\u0439', u'\u0418'}, // й: и plus breve
        // another letter with a stroke, bar, hook, tail, descender, tick or upturn
        {u'\u00F8', u'O'},
        {u'\u00D8', u'O'},
        {u'\u0142', u'L'},
        {u'\u0111', u'D'},
        {u'\u0110', u'D'},
        {u'\u0493', u'\u0413'},
        {u'\u0180', u'B'},
        {u'\u0253', u'B'},
        {u'\u049B', u'\u041A'},
        // other lower-case letters: their upper-case form
        {u'a', u'A'},
        {u'z', u'Z'},
        {u'\u00E6', u'\u00C6'},
        {u'\u03B1', u'\u0391'},
        {u'\u0436', u'\u0416'},
        {u'\uFF41', u'\uFF21'},
        // unchanged: upper-case letters without marks, digits, other characters,
        // and letters without a one-character upper-case form
        {u'A', u'A'},
        {u'Z', u'Z'},
        {u'0', u'0'},
        {u'9', u'9'},
        {u' ', u' '},
        {u'%', u'%'},
        {u'_', u'_'},
        {u'\u00DF', u'\u00DF'},
        {u'\u0416', u'\u0416'},
        {u'\u20AC', u'\u20AC'},
        // the three separators become spaces
        {u',', u' '},
        {u'.', u' '},
        {u'-', u' '},
    };
    for (const auto& [from, to] : cases)
        EXPECT_EQ(static_cast<int>(FoldUnit(from)), static_cast<int>(to))
            << std::hex << static_cast<int>(from);
}

TEST(SearchFoldingTest, TableIsSortedWithoutDuplicatesInsideItsRange)
{
    // The lookup is a binary search: an unsorted or duplicated entry would hide others.
    ASSERT_GT(kFoldingTableSize, 0u);
    EXPECT_EQ(kFoldingTable[0].from, u'a');
    EXPECT_EQ(kFoldingTable[kFoldingTableSize - 1].from, u'\uFF5A');
    for (size_t i = 1; i < kFoldingTableSize; ++i)
        EXPECT_LT(kFoldingTable[i - 1].from, kFoldingTable[i].from) << i;
    for (size_t i = 0; i < kFoldingTableSize; ++i)
        EXPECT_NE(kFoldingTable[i].from, kFoldingTable[i].to) << i;
}

TEST(SearchFoldingTest, TextsFoldUnitByUnit)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Café", "CAFE"},
        {"Cafe-bar", "CAFE BAR"},
        {"Moje místa", "MOJE MISTA"},
        {"Staroměstské náměstí, Praha 1.", "STAROMESTSKE NAMESTI  PRAHA 1 "},
        {"Łódź", "LODZ"},
        {"Straße", "STRAßE"},
        {"Ærø", "ÆRO"},
        {"Москва", "МОСКВА"},
        {"%cafe%", "%CAFE%"},
        {"", ""},
        // a character beyond U+FFFF passes as its two units, untouched
        {"pin \xF0\x9F\x93\x8D here", "PIN \xF0\x9F\x93\x8D HERE"},
    };
    for (const auto& [text, folded] : cases)
        EXPECT_EQ(FoldSearchName(text), folded) << text;
    // One unit stays one unit, so positions carry over to the original.
    EXPECT_EQ(FoldSearchName(std::u16string(u"ǖx-y")), std::u16string(u"\u00DCX Y"));
}

} // namespace
