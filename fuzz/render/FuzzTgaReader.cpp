// The TGA reader on its own, with and without the identification field and colour swap.
#include "render/formats/TgaReader.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

using namespace vossik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (int flags : {TGAREADER::kReadImageId | TGAREADER::kReadImageData,
                      TGAREADER::kReadImageData | TGAREADER::kRgbOrder}) {
        TGAREADER* reader = TGAREADER::OpenMemory(data, uint32_t(size));
        if (!reader)
            return 0;
        TGAIMAGEREQUEST request;
        request.flags = flags;
        reader->ReadImage(request);
        request.FreeBuffers();
        TGAREADER::Close(reader);
    }
    return 0;
}
