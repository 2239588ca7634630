#pragma once

#include <memory>
#include <string>

namespace data::sqlite {

// Orders UTF-16 texts by the conventions of one language (an ICU locale code
// such as "cs"), or by plain code units when no language is set. Set on the
// thread that owns the connection; Compare only reads.
class LocaleCollation
{
public:
    LocaleCollation();
    ~LocaleCollation();
    LocaleCollation(const LocaleCollation&) = delete;
    LocaleCollation& operator=(const LocaleCollation&) = delete;

    // An empty code, or one ICU cannot open, falls back to code-unit order;
    // the result says whether a language collator is now in use.
    bool SetLocale(const std::string& icuLocale);
    const std::string& Locale() const { return m_locale; }

    // Negative, zero or positive as `a` sorts before, with or after `b`.
    // The texts are not terminated: each is exactly `lengthA`/`lengthB` units.
    int Compare(const char16_t* a, int lengthA, const char16_t* b, int lengthB) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_locale;
};

} // namespace data::sqlite
