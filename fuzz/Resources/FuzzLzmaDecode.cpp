#include "Resources/packs/LzmaDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// The 13-byte header and the stream, any bytes; the output is capped at 1 MB. A success
// delivers exactly the header's size followed by two zero bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> out;
    uint64_t outSize = 0;
    const int r = vossik::DecompressStoredFile(data, size, out, outSize, 1 << 20);
    if (r == vossik::LZMA_RESULT_OK) {
        if (out.size() != outSize + 2 || out[outSize] != 0 || out[outSize + 1] != 0)
            std::abort();
    } else if (r != vossik::LZMA_RESULT_PROPERTIES_ERROR && r != vossik::LZMA_RESULT_DECODER_ERROR) {
        std::abort();
    }
    return 0;
}
