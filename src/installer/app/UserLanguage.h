#pragma once

#include <string_view>

namespace wizard {

// The Windows language identifier (LCID) for a POSIX locale name such as
// "de_AT.UTF-8" or "cs": the installer's identifier of its language, whatever
// the country; English (1033) for a language the installer does not know and
// for the "C" and "POSIX" locales.
int LcidForLocaleName(std::string_view name);

// The user's language as an LCID, from the first of LC_ALL, LC_MESSAGES and
// LANG that is set and not empty. Stands in for the system's user default LCID.
int UserDefaultLcid();

} // namespace wizard
