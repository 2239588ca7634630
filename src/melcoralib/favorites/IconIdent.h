#pragma once

#include <cstdint>
#include <string_view>

namespace melcoralib::favorites {

// Icons are known by the CRC-32 (zlib's) of their name's UTF-8 bytes.
uint32_t IconIdentOf(std::string_view name);

constexpr uint32_t kDefaultCategoryIcon = 0x35598525;
constexpr uint32_t kDefaultHomeIcon = 0xD6F00755;
constexpr uint32_t kDefaultWorkIcon = 0xF4686305;
constexpr uint32_t kSecondDefaultIcon = 0x13AF4025;

// The fixed identifiers above. The navigation engine's icon containers that
// hold their pictures are not part of this program, so these identifiers
// stand for themselves wherever an icon has to be known.
bool IsDefaultIcon(uint32_t ident);

} // namespace melcoralib::favorites
