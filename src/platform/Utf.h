#pragma once

#include <string>
#include <string_view>

namespace platform {

// UTF-8 <-> UTF-16 at the edges where UTF-16 is required (device paths,
// collation, agent answers). Invalid input becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

} // namespace platform
