#pragma once

#include "updaterlib/LocalizationConfig.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace wizard {

// The Windows language identifiers (LCIDs) the installer knows by name.
enum LocaleCode : int32_t
{
    kLocaleBulgarian = 1026,
    kLocaleCzech = 1029,
    kLocaleGerman = 1031,
    kLocaleEnglish = 1033,
    kLocaleSpanish = 1034,
    kLocaleFrench = 1036,
    kLocaleHungarian = 1038,
    kLocaleItalian = 1040,
    kLocaleDutch = 1043,
    kLocalePolish = 1045,
    kLocaleRussian = 1049,
    kLocaleSlovak = 1051,
    kLocaleTurkish = 1055,
    kLocalePortuguese = 2070,
};

// The lower-case English language name the installer uses for an LCID, or
// null for one it does not know. Bulgarian is served the Russian texts and
// packages; the Portuguese name keeps the spelling the catalogues use.
const char* LanguageName(int32_t lcid);

// The installer's texts by key, in every language found in the translation
// files ("*.xml" in the "locales" folder of the program's data), and the
// language the user works in. Created once on the user-interface thread,
// which loads the files and selects the language before any worker starts;
// afterwards every operation only reads and may be called from any thread.
// The one instance is reachable through Instance() while it lives.
class LocaleManager : public updaterlib::LocalizationConfig
{
public:
    // Loads every translation file of `localesFolder` (default: "locales/" in
    // the program's data folder). Unreadable files, or files without a non-zero
    // "languagecode", are skipped.
    explicit LocaleManager(std::string localesFolder = {});
    ~LocaleManager() override;
    LocaleManager(const LocaleManager&) = delete;
    LocaleManager& operator=(const LocaleManager&) = delete;

    static LocaleManager* Instance();
    // TextUtf8 of the instance that lives; empty while none does.
    static std::string CurrentText(std::string_view key);

    // Selects the language of `lcid` when a file supplied it, else English
    // (1033); answers the LCID selected.
    int32_t SelectLanguage(int32_t lcid);
    int32_t CurrentLanguage() const { return m_currentLcid; }

    // The text of `key`: from the selected language, else English, else the
    // first language (by LCID) that has it, else empty. Characters beyond the
    // 16-bit range show as "_".
    std::u16string Text(std::string_view key) const;
    std::string TextUtf8(std::string_view key) const;

    // The selected LCID as decimal text ("1033" for a language outside the table).
    std::string_view GetLanguageCode() const override;
    // The selected language's name; empty outside the table.
    const char* GetLanguageName() const override;
    void GetDataDirectory(std::string& directory) const override;

    // "$A", "$B", "$D" and "$W" become the product's names; any other "$" stays.
    static std::string ReplacePlaceholders(std::string_view text);

private:
    using TextTable = std::map<std::string, std::string, std::less<>>;

    void _LoadFile(const std::string& path);
    const std::string* _Find(std::string_view key) const;

    std::map<int32_t, TextTable> m_allLanguages;
    TextTable m_currentTexts;
    int32_t m_currentLcid = kLocaleEnglish;
    std::string m_languageName = "english";
    std::string m_languageCode = "1033";
};

} // namespace wizard
