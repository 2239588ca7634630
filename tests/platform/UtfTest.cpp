/*
 * Tests the UTF-8 and UTF-16 conversions in both directions: valid text must round-trip exactly,
 * and malformed input on either side becomes U+FFFD instead of failing the conversion.
 */
#include "platform/Utf.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

TEST(UtfTest, RoundTripIncludingSurrogatePairs)
{
    // The cases cover empty and ASCII text, multi-byte sequences, four-byte sequences that become
    // surrogate pairs, and an embedded NUL that the explicit lengths keep in both strings.
    const std::pair<std::string, std::u16string> cases[] = {
        {"", u""},
        {"plain", u"plain"},
        {"P\xC5\x99\xC3\xADli\xC5\xA1", u"P\u0159\u00EDli\u0161"},
        {"\xE2\x82\xAC 5", u"\u20AC 5"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"a\xF4\x8F\xBF\xBFz", u"a\xDBFF\xDFFFz"},
        {std::string("nul\0inside", 10), std::u16string(u"nul\0inside", 10)},
    };
    for (const auto& [utf8, utf16] : cases) {
        EXPECT_EQ(Utf8ToUtf16(utf8), utf16) << utf8;
        EXPECT_EQ(Utf16ToUtf8(utf16), utf8) << utf8;
    }
}

TEST(UtfTest, InvalidUtf8BecomesReplacementCharacters)
{
    const std::pair<std::string, std::u16string> cases[] = {
        {"a\x80z", u"a\uFFFDz"},         // stray continuation byte
        {"a\xC3", u"a\uFFFD"},           // sequence cut at the end
        {"a\xE2\x82z", u"a\uFFFDz"},     // sequence cut by an ASCII byte
        {"\xC0\xAF", u"\uFFFD"},         // overlong form of '/'
        {"\xED\xA0\x80", u"\uFFFD"},     // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD"}, // beyond U+10FFFF
        {"\xFF\xFE", u"\uFFFD\uFFFD"},   // bytes that never occur
        {"\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& [utf8, utf16] : cases)
        EXPECT_EQ(Utf8ToUtf16(utf8), utf16);
}

TEST(UtfTest, UnpairedSurrogatesBecomeReplacementCharacters)
{
    const std::pair<std::u16string, std::string> cases[] = {
        {u"a\xD800z", "a\xEF\xBF\xBDz"},
        {u"a\xDC00", "a\xEF\xBF\xBD"},
        {u"\xD83D", "\xEF\xBF\xBD"},
        {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const auto& [utf16, utf8] : cases)
        EXPECT_EQ(Utf16ToUtf8(utf16), utf8);
}

} // namespace
