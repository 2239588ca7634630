// Pictures from outside: a picture file beside an imported file, and the icon
// blobs of a category file, chosen by the blob's name. The first byte picks
// which; a picture that decodes is stored again as an icon stream.
#include "FuzzSupport.h"
#include "melcoralib/favorites/IconImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace melcoralib::favorites;
    fuzzsupport::BeginRun();
    if (size == 0)
        return 0;
    const void* picture = data + 1;
    const size_t length = size - 1;
    std::optional<Image> image;
    switch (data[0] % 3) {
    case 0:
        image = DecodeImageFile(picture, length);
        break;
    case 1:
        image = DecodeIconBlob("icon.mlc", picture, length);
        break;
    default:
        image = DecodeIconBlob("icon.bmp", picture, length);
        break;
    }
    if (image) {
        fuzzsupport::Check(image->width > 0 && image->height > 0
                               && image->rgba.size() == size_t(image->width) * size_t(image->height) * 4,
                           "a decoded picture has its pixels");
        const std::vector<uint8_t> stream = EncodeIconStream(*image);
        fuzzsupport::Check(DecodeIconStream(stream.data(), stream.size()).has_value(),
                           "a stored icon stream decodes");
    }
    return 0;
}
