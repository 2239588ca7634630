/*
 * Maps the POSIX locale settings in the environment to the installer's language identifiers, using
 * a fixed table of two-letter codes.
 */
#include "installer/app/UserLanguage.h"

#include "installer/localization/LocaleManager.h"

#include <cstdlib>

namespace wizard {
namespace {

struct LanguageLcid
{
    std::string_view language; // ISO 639-1
    int lcid;
};

constexpr LanguageLcid kLanguages[] = {
    {"bg", kLocaleBulgarian}, {"cs", kLocaleCzech},      {"de", kLocaleGerman},    {"en", kLocaleEnglish},
    {"es", kLocaleSpanish},   {"fr", kLocaleFrench},     {"hu", kLocaleHungarian}, {"it", kLocaleItalian},
    {"nl", kLocaleDutch},     {"pl", kLocalePolish},     {"ru", kLocaleRussian},   {"sk", kLocaleSlovak},
    {"tr", kLocaleTurkish},   {"pt", kLocalePortuguese},
};

} // namespace

int LcidForLocaleName(std::string_view name)
{
    // "language[_territory][.codeset][@modifier]"
    const std::string_view language = name.substr(0, name.find_first_of("_.@"));
    for (const LanguageLcid& entry : kLanguages)
        if (entry.language == language)
            return entry.lcid;
    return kLocaleEnglish;
}

int UserDefaultLcid()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(variable); value && *value)
            return LcidForLocaleName(value);
    return kLocaleEnglish;
}

} // namespace wizard
