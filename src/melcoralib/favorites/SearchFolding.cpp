/*
 * Folds names for search by mapping each UTF-16 unit through a sorted table. Compares names
 * without regard to case by applying ICU case folding to each code point.
 */
#include "melcoralib/favorites/SearchFolding.h"

#include "platform/Utf.h"

#include <algorithm>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace melcoralib::favorites {

char16_t FoldUnit(char16_t unit)
{
    // These three units become spaces without a table lookup.
    if (unit == u',' || unit == u'.' || unit == u'-')
        return u' ';
    const FoldPair* end = kFoldingTable + kFoldingTableSize;
    // lower_bound needs kFoldingTable sorted by ascending `from`. A unit that is not found comes
    // back unchanged.
    const FoldPair* found = std::lower_bound(kFoldingTable, end, unit,
                                             [](const FoldPair& pair, char16_t u) { return pair.from < u; });
    return found != end && found->from == unit ? found->to : unit;
}

std::u16string FoldSearchName(std::u16string_view text)
{
    std::u16string folded(text);
    for (char16_t& unit : folded)
        unit = FoldUnit(unit);
    return folded;
}

std::string FoldSearchName(std::string_view text)
{
    return platform::Utf16ToUtf8(FoldSearchName(platform::Utf8ToUtf16(text)));
}

std::u32string CaseFolded(std::string_view text)
{
    const std::u16string units = platform::Utf8ToUtf16(text);
    std::u32string folded;
    for (int32_t i = 0, length = static_cast<int32_t>(units.size()); i < length;) {
        UChar32 c = 0;
        // U16_NEXT joins surrogate pairs, so folding is per code point. A fold that would expand
        // one letter into several is not applied.
        U16_NEXT(units.data(), i, length, c);
        folded.push_back(static_cast<char32_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT)));
    }
    return folded;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b)
{
    return CaseFolded(a) == CaseFolded(b);
}

} // namespace melcoralib::favorites
