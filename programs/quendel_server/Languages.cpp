/*
 * Keeps the fixed table of catalogue languages and looks languages up in it by tag or by
 * identifier. A parameter counts as an identifier when the whole value parses as a decimal int,
 * and the language's identifier picks its catalogue file name.
 */
#include "quendel_server/Languages.h"

#include <charconv>

namespace quendelserver {

const std::vector<Language>& KnownLanguages()
{
    // The installer's own language table; 1049 stands for Russian.
    static const std::vector<Language> languages = {
        kDefaultLanguage, {"cs", 1029}, {"de", 1031}, {"es", 1034}, {"fr", 1036}, {"hu", 1038}, {"it", 1040},
        {"nl", 1043},     {"pl", 1045}, {"ru", 1049}, {"sk", 1051}, {"tr", 1055}, {"pt", 2070},
    };
    return languages;
}

std::optional<Language> LanguageByTag(std::string_view tag)
{
    for (const Language& language : KnownLanguages())
        if (tag == language.tag)
            return language;
    return std::nullopt;
}

std::optional<Language> LanguageFromParameter(std::string_view value)
{
    int lcid = 0;
    const char* end = value.data() + value.size();
    // "1049" gives Russian and "de" goes to the tag lookup. A fully numeric unknown such as "9999"
    // gives nothing without a tag lookup, while "12x" stops early and is looked up as a tag.
    const auto [stop, error] = std::from_chars(value.data(), end, lcid);
    if (error == std::errc() && stop == end) {
        for (const Language& language : KnownLanguages())
            if (language.lcid == lcid)
                return language;
        return std::nullopt;
    }
    return LanguageByTag(value);
}

std::string CatalogueFileName(const Language& language)
{
    // The identifiers are compared, so only English gets the name without a number.
    if (language.lcid == kDefaultLanguage.lcid)
        return "updates.xml";
    return "updates." + std::to_string(language.lcid) + ".xml";
}

} // namespace quendelserver
