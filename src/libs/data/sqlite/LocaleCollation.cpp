/*
 * Holds an optional ICU collator behind the private Impl. SetLocale builds or drops that collator,
 * and Compare asks it first. Compare falls back to comparing UTF-16 code units when no collator is
 * set or ICU reports an error.
 */
#include "libs/data/sqlite/LocaleCollation.h"

#include <algorithm>
#include <unicode/coll.h>
#include <unicode/locid.h>

namespace data::sqlite {

struct LocaleCollation::Impl
{
    std::unique_ptr<icu::Collator> collator;
};

LocaleCollation::LocaleCollation() = default;
LocaleCollation::~LocaleCollation() = default;

bool LocaleCollation::SetLocale(const std::string& icuLocale)
{
    // Both are cleared first, so any failed call leaves code-unit order in use and Locale() empty.
    m_impl.reset();
    m_locale.clear();
    if (icuLocale.empty())
        return false;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icu::Locale(icuLocale.c_str()), status));
    if (U_FAILURE(status) || !collator)
        return false;
    m_impl = std::make_unique<Impl>();
    m_impl->collator = std::move(collator);
    m_locale = icuLocale;
    return true;
}

int LocaleCollation::Compare(const char16_t* a, int lengthA, const char16_t* b, int lengthB) const
{
    if (m_impl) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result = m_impl->collator->compare(a, lengthA, b, lengthB, status);
        if (U_SUCCESS(status))
            return static_cast<int>(result);
    }
    // In the fallback, the first differing unit decides. If one text is a prefix of the other, the
    // shorter sorts first: "ab" before "abc".
    const int common = std::min(lengthA, lengthB);
    for (int i = 0; i < common; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return lengthA < lengthB ? -1 : (lengthA > lengthB ? 1 : 0);
}

} // namespace data::sqlite
