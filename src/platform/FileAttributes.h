#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// The Windows attribute bits the system uses. Read-only means no write bits;
// normal means the owner may write.
inline constexpr uint32_t kAttributeReadOnly = 0x01;
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeNormal = 0x80;

// None when the path cannot be examined (errno is left set).
std::optional<uint32_t> GetFileAttributes(std::string_view path);

// Only the read-only bit has an effect; false with errno set on failure.
bool SetFileAttributes(std::string_view path, uint32_t attributes);

} // namespace platform
