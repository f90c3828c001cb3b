// The IT sample decompressor on raw block bytes: the first byte picks 8 or 16 bits, one or two
// integrations and the frame count; the rest, copied to a buffer of exactly its size, is the data.
#include "audio/codec/music/ItSampleDecompressor.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 200000)
        return 0;
    const bool sixteen = data[0] & 1, twice = data[0] & 2;
    const uint32_t frames = 1 + uint32_t(data[0] >> 2) * 1000; // up to two blocks and more
    std::vector<uint8_t> bytes(data + 1, data + size);
    uint32_t used = 0;
    if (sixteen) {
        std::vector<int16_t> out(size_t(frames) * 2);
        SONO::ItSampleDecompressor::decompress16(bytes.data(), uint32_t(bytes.size()), &used, out.data() + 1, frames, 2,
                                                 twice);
    } else {
        std::vector<int8_t> out(frames);
        SONO::ItSampleDecompressor::decompress8(bytes.data(), uint32_t(bytes.size()), &used, out.data(), frames, 1, twice);
    }
    if (used > bytes.size())
        __builtin_trap();
    return 0;
}
