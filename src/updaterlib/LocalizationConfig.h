#pragma once

#include <string>
#include <string_view>

namespace updaterlib {

// The user's language as the engine sees it. The installer's LocaleManager
// implements it; the package database orders translations by its language and
// the catalogue request carries its code.
class LocalizationConfig
{
public:
    virtual ~LocalizationConfig() = default;

    // The language code text sent with the catalogue request (for example "cs").
    virtual std::string_view GetLanguageCode() const = 0;
    // The lower-case English language name ("czech"), never null; empty for a
    // language outside the installer's language table.
    virtual const char* GetLanguageName() const = 0;
    // Callers always pass their directory explicitly; the installer leaves it untouched.
    virtual void GetDataDirectory(std::string& directory) const = 0;
};

} // namespace updaterlib
