// The double-buffer size of a stream from the codec's block, the decode buffer asked for and the
// sound's rate.
#include "audio/core/sounds/StreamSizing.h"

namespace SONO {

StreamBufferSize streamBufferSize(uint32_t codecBlock, uint32_t decodeBuffer, uint32_t defaultMs, float frequency,
                                  uint32_t length, bool software, bool hasSubsounds)
{
    uint32_t wanted = decodeBuffer ? decodeBuffer : uint32_t(double(defaultMs) * frequency / 1000.0);
    uint32_t block = codecBlock ? codecBlock : wanted;
    if (block == 0)
        block = 256;
    if (block < 256)
        block *= (256 + block - 1) / block; // the smallest multiple that reaches 256
    uint32_t buffer = block * (wanted / block);
    if (buffer < 2 * block)
        buffer = 2 * block;
    if (software && !hasSubsounds && length != 0xFFFFFFFFu && length <= buffer)
        buffer = length;
    return {block, buffer};
}

} // namespace SONO
