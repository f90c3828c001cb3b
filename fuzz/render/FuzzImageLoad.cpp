// First byte picks the file type (1 JPEG, 2 PNG, 3 TGA); the rest is the file.
#include "render/formats/ImageLoader.h"

#include <cstddef>
#include <cstdint>

using namespace vossik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int type = 1 + data[0] % 3;
    IMAGELOADER image;
    if (!image.LoadFromMemory(type, data + 1, uint32_t(size - 1)))
        return 0;
    // Compression only for small images, to keep each run short.
    const bool small = uint64_t(image.GetWidth()) * image.GetHeight() <= 256 * 256;
    if (small && image.ConvertFormat(IMAGEFORMAT_ARGB))
        image.ConvertFormat(IMAGEFORMAT_DXT5);
    return 0;
}
