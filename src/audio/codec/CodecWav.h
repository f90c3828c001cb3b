#pragma once
#include <cstdint>
#include "audio/api/SonoResult.h"

namespace SONO {

// IMA ADPCM block decoders. Blocks follow each other every blockBytes; samples per block
// counts frames. The caller has checked that samplesPerBlock fits blockBytes. A block
// whose step index is above 88 is left unwritten and the result is 19.
Result decodeImaAdpcmMono(const uint8_t* source, int16_t* destination, int blocks, uint32_t blockBytes,
                          uint32_t samplesPerBlock, int stride);
Result decodeImaAdpcmStereo(const uint8_t* source, int16_t* destination, int blocks, uint32_t blockBytes,
                            uint32_t samplesPerBlock);

// Whether samplesPerBlock frames of the given channel count fit a block of blockBytes.
bool imaBlockFits(int channels, uint32_t blockBytes, uint32_t samplesPerBlock);

} // namespace SONO
