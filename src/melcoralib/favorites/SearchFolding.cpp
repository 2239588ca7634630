#include "melcoralib/favorites/SearchFolding.h"

#include "platform/Utf.h"

#include <algorithm>

namespace melcoralib::favorites {

char16_t FoldUnit(char16_t unit)
{
    if (unit == u',' || unit == u'.' || unit == u'-')
        return u' ';
    const FoldPair* end = kFoldingTable + kFoldingTableSize;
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

} // namespace melcoralib::favorites
