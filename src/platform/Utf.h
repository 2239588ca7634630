#pragma once

#include <string>
#include <string_view>

namespace platform {

// UTF-8 <-> UTF-16 at the edges where UTF-16 is required (device paths,
// collation, agent answers). Invalid input becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// Whether `text` is valid UTF-8 throughout, so that nothing of it would be replaced.
bool IsValidUtf8(std::string_view text);

} // namespace platform
