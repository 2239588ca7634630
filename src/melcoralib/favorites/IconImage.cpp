#include "melcoralib/favorites/IconImage.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stb_image.h>
#include <stb_image_write.h>
#include <vector>
#include <zlib.h>

namespace melcoralib::favorites {
namespace {

enum class Format
{
    Unknown,
    Bmp,
    Gif,
    Jpeg,
    Png,
};

bool StartsWith(const uint8_t* data, size_t size, const char* signature, size_t length)
{
    return size >= length && std::memcmp(data, signature, length) == 0;
}

// The decoder would also take formats that have no signature (TGA, for
// example) and then accepts almost any bytes; only these four are pictures here.
Format Sniff(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!bytes)
        return Format::Unknown;
    if (StartsWith(bytes, size, "\x89PNG\r\n\x1a\n", 8))
        return Format::Png;
    if (StartsWith(bytes, size, "GIF87a", 6) || StartsWith(bytes, size, "GIF89a", 6))
        return Format::Gif;
    if (StartsWith(bytes, size, "\xFF\xD8\xFF", 3))
        return Format::Jpeg;
    if (StartsWith(bytes, size, "BM", 2))
        return Format::Bmp;
    return Format::Unknown;
}

uint32_t ReadLittleEndian(const uint8_t* bytes, size_t count)
{
    uint32_t value = 0;
    for (size_t i = count; i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

// A bitmap's rows are stored as they are: a file shorter than the rows its
// header declares holds no such picture. The decoder would allocate and fill
// them all first (a top-down height of -16777216 in a 55-byte file asked for
// gigabytes), so the header is measured against the file beforehand.
bool BitmapFitsItsFile(const uint8_t* bytes, size_t size)
{
    constexpr size_t kFileHeader = 14;
    constexpr size_t kCoreHeader = 12; // OS/2: 16-bit sides
    if (size < kFileHeader + 4)
        return false;
    const uint32_t headerSize = ReadLittleEndian(bytes + kFileHeader, 4);
    int64_t width = 0;
    int64_t height = 0;
    uint32_t bitsPerPixel = 0;
    if (headerSize == kCoreHeader && size >= kFileHeader + kCoreHeader) {
        width = static_cast<int16_t>(ReadLittleEndian(bytes + 18, 2));
        height = static_cast<int16_t>(ReadLittleEndian(bytes + 20, 2));
        bitsPerPixel = ReadLittleEndian(bytes + 24, 2);
    } else if (headerSize >= 40 && size >= kFileHeader + 40) {
        width = static_cast<int32_t>(ReadLittleEndian(bytes + 18, 4));
        height = static_cast<int32_t>(ReadLittleEndian(bytes + 22, 4));
        bitsPerPixel = ReadLittleEndian(bytes + 28, 2);
    } else {
        return false;
    }
    // A negative height means rows stored from the top.
    height = height < 0 ? -height : height;
    if (width <= 0 || height <= 0 || width > kMaxIconSide || height > kMaxIconSide || bitsPerPixel == 0
        || bitsPerPixel > 32)
        return false;
    // The rows begin where the file header says; the last row may lack its padding.
    const uint32_t pixelOffset = ReadLittleEndian(bytes + 10, 4);
    if (pixelOffset >= size)
        return false;
    const int64_t rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
    const int64_t lastRow = (width * bitsPerPixel + 7) / 8;
    return static_cast<uint64_t>(rowBytes * (height - 1) + lastRow) <= size - pixelOffset;
}

uint32_t ReadBigEndian(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// The decoder reads zeros past the end of a compressed stream that breaks
// off, and a few changed bits can make such a stream repeat its last bytes
// without end: it then grows its output towards gigabytes. The picture's
// stream must end, whole, within what its pixels can take (eight bytes a
// pixel, a filter byte a row, the interlaced passes' rows) before the decoder sees it.
bool PngStreamEndsInBounds(const uint8_t* bytes, size_t size, int width, int height)
{
    constexpr size_t kSignature = 8;
    std::vector<uint8_t> compressed;
    for (size_t at = kSignature; at + 12 <= size;) {
        const uint32_t length = ReadBigEndian(bytes + at);
        if (length > size - at - 12)
            return false;
        if (std::memcmp(bytes + at + 4, "IDAT", 4) == 0)
            compressed.insert(compressed.end(), bytes + at + 8, bytes + at + 8 + length);
        if (std::memcmp(bytes + at + 4, "IEND", 4) == 0)
            break;
        at += 12 + static_cast<size_t>(length);
    }
    const uint64_t limit = (static_cast<uint64_t>(width) * 8 + 1) * static_cast<uint64_t>(height) * 2 + 1024;
    z_stream stream{};
    if (compressed.empty() || inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = compressed.data();
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::vector<uint8_t> scratch(64 * 1024);
    int rc = Z_OK;
    while (rc == Z_OK && stream.total_out <= limit) {
        stream.next_out = scratch.data();
        stream.avail_out = static_cast<uInt>(scratch.size());
        rc = inflate(&stream, Z_NO_FLUSH);
    }
    const bool ended = rc == Z_STREAM_END && stream.total_out <= limit;
    inflateEnd(&stream);
    return ended;
}

std::optional<Image> Decode(const void* data, size_t size)
{
    if (size > static_cast<size_t>(INT_MAX))
        return std::nullopt;
    // The size comes from the header: a few bytes could ask the decoder for
    // gigabytes of pixels (and the time to fill them) before it sees that the
    // picture data is missing.
    int width = 0;
    int height = 0;
    int channels = 0;
    const auto* bytes = static_cast<const stbi_uc*>(data);
    // The decoder tells a top-down bitmap's height with its sign.
    if (!stbi_info_from_memory(bytes, static_cast<int>(size), &width, &height, &channels)
        || width > kMaxIconSide || std::abs(static_cast<int64_t>(height)) > kMaxIconSide)
        return std::nullopt;
    if (Sniff(data, size) == Format::Bmp && !BitmapFitsItsFile(bytes, size))
        return std::nullopt;
    if (Sniff(data, size) == Format::Png
        && !PngStreamEndsInBounds(bytes, size, width,
                                  static_cast<int>(std::abs(static_cast<int64_t>(height)))))
        return std::nullopt;
    stbi_uc* pixels = stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &channels, 4);
    if (!pixels)
        return std::nullopt;
    // The decoder accepts a bitmap header with no rows at all; that is no picture.
    if (width <= 0 || height <= 0 || width > kMaxIconSide || height > kMaxIconSide) {
        stbi_image_free(pixels);
        return std::nullopt;
    }
    Image image;
    image.width = width;
    image.height = height;
    image.rgba.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    stbi_image_free(pixels);
    return image;
}

void AppendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

bool HasSuffixAfterTwo(const std::string& lowerName, const char* suffix)
{
    return lowerName.size() > 2 && lowerName.find(suffix, 2) != std::string::npos;
}

} // namespace

std::optional<Image> DecodeImageFile(const void* data, size_t size)
{
    if (Sniff(data, size) == Format::Unknown)
        return std::nullopt;
    return Decode(data, size);
}

std::vector<uint8_t> EncodeIconStream(const Image& image)
{
    std::vector<uint8_t> out;
    if (image.width <= 0 || image.height <= 0
        || image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
        return out;
    if (!stbi_write_png_to_func(&AppendBytes, &out, image.width, image.height, 4, image.rgba.data(),
                                image.width * 4))
        out.clear();
    return out;
}

std::optional<Image> DecodeIconStream(const void* data, size_t size)
{
    if (Sniff(data, size) != Format::Png)
        return std::nullopt;
    return Decode(data, size);
}

std::optional<Image> DecodeWindowsBitmap(const void* data, size_t size)
{
    if (Sniff(data, size) != Format::Bmp)
        return std::nullopt;
    return Decode(data, size);
}

std::optional<Image> DecodeIconBlob(const std::string& name, const void* data, size_t size)
{
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (HasSuffixAfterTwo(lower, ".mlc"))
        return DecodeIconStream(data, size);
    if (HasSuffixAfterTwo(lower, ".bmp"))
        return DecodeWindowsBitmap(data, size);
    return std::nullopt;
}

} // namespace melcoralib::favorites
