#pragma once

#include "melcoralib/favorites/FavRecord.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace melcoralib::favorites {

// Pictures of category icons. An icon picked by the user arrives as a BMP,
// GIF (its first frame), JPEG or PNG file and is stored as the icon stream of
// a ".mlc" image: a PNG of 8-bit RGBA pixels, which any picture reader can
// open. Images stored under a ".bmp" name hold a Windows bitmap file. Any thread.

// Icons are small: a picture with a side longer than this is refused.
inline constexpr int kMaxIconSide = 2048;

// Decodes the bytes of a BMP, GIF, JPEG or PNG file; other data (including
// pictures in other formats) is refused.
std::optional<Image> DecodeImageFile(const void* data, size_t size);

// The stored icon stream of an image.
std::vector<uint8_t> EncodeIconStream(const Image& image);
std::optional<Image> DecodeIconStream(const void* data, size_t size);

// A Windows bitmap file held in a blob.
std::optional<Image> DecodeWindowsBitmap(const void* data, size_t size);

// The image of a stored icon blob, chosen by the icon's name (letter case
// ignored): ".mlc" after the name's first two characters is an icon stream,
// else ".bmp" there a Windows bitmap; any other name is refused.
std::optional<Image> DecodeIconBlob(const std::string& name, const void* data, size_t size);

} // namespace melcoralib::favorites
