#pragma once
// IT 2.14/2.15 sample decompression. A channel's data is a run of blocks, each a 16-bit byte
// count then that many bytes of variable-width codes read least significant bit first. Codes
// are deltas, integrated once (2.14) or twice (2.15); a few reserved codes change the width.
// Every block restarts at the widest width with both accumulators at 0.
#include <cstdint>
#include "audio/api/SonoResult.h"

namespace SONO {

class ItSampleDecompressor {
public:
    // Decodes `frames` values of one channel into out[0], out[stride], ... from `data`;
    // `used` gets the bytes taken. A block running past the data, or a width beyond the
    // widest, gives ERR_FORMAT. Bits past the end of a block read as zeros.
    static Result decompress8(const uint8_t* data, uint32_t size, uint32_t* used, int8_t* out, uint32_t frames,
                              uint32_t stride, bool twoIntegrations);
    static Result decompress16(const uint8_t* data, uint32_t size, uint32_t* used, int16_t* out, uint32_t frames,
                               uint32_t stride, bool twoIntegrations);
};

} // namespace SONO
