#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quendelserver {

// A language that catalogues can be written in: the tag manifests use
// ("cs") and the Windows language identifier the installer sends as its
// "lang" parameter (1029).
struct Language
{
    const char* tag;
    int lcid;
};

// English is the language of the default catalogue and of texts given
// without a language suffix.
inline constexpr Language kDefaultLanguage = {"en", 1033};

// Every language the builder knows, English first.
const std::vector<Language>& KnownLanguages();

std::optional<Language> LanguageByTag(std::string_view tag);

// A "lang" parameter: decimal identifier or tag. Unknown values give nothing.
std::optional<Language> LanguageFromParameter(std::string_view value);

// The catalogue file of a language: "updates.xml" for English,
// "updates.<identifier>.xml" for the others.
std::string CatalogueFileName(const Language& language);

} // namespace quendelserver
