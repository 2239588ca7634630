/*
 * Derives icon identifiers as the zlib CRC-32 of a name's bytes, and tells the four fixed default
 * identifiers from all others.
 */
#include "melcoralib/favorites/IconIdent.h"

#include <zlib.h>

namespace melcoralib::favorites {

uint32_t IconIdentOf(std::string_view name)
{
    return static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size())));
}

bool IsDefaultIcon(uint32_t ident)
{
    return ident == kDefaultCategoryIcon || ident == kDefaultHomeIcon || ident == kDefaultWorkIcon
           || ident == kSecondDefaultIcon;
}

} // namespace melcoralib::favorites
