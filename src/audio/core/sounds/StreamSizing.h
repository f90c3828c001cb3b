#pragma once
#include <cstdint>

namespace SONO {

// Double-buffer size of a stream, in PCM samples.
struct StreamBufferSize {
    uint32_t block;
    uint32_t buffer;
};

// codecBlock: the codec's block in samples (0 when it has none); decodeBuffer: the record's
// decode buffer in samples (0: defaultMs at the sound's frequency); length: the sound's
// length, used when a software sound without subsounds fits the buffer whole.
StreamBufferSize streamBufferSize(uint32_t codecBlock, uint32_t decodeBuffer, uint32_t defaultMs, float frequency,
                                  uint32_t length, bool software, bool hasSubsounds);

} // namespace SONO
