#pragma once
#include <cstdint>
#include "audio/api/SonoResult.h"

namespace SONO {

// IMA ADPCM block decoders. Blocks follow each other every blockBytes; samples per block
// counts frames. The caller has checked that samplesPerBlock fits blockBytes. A block
// whose step index is above 88 is left unwritten and the result is 19 (ERR_FILE_BAD). stride
// lets one channel of an interleaved buffer be written.
Result decodeImaAdpcmMono(const uint8_t* source, int16_t* destination, int blocks, uint32_t blockBytes,
                          uint32_t samplesPerBlock, int stride);
Result decodeImaAdpcmStereo(const uint8_t* source, int16_t* destination, int blocks, uint32_t blockBytes,
                            uint32_t samplesPerBlock);

// Whether samplesPerBlock frames of the given channel count fit a block of blockBytes.
bool imaBlockFits(int channels, uint32_t blockBytes, uint32_t samplesPerBlock);

} // namespace SONO

namespace SONO {

class Codec;
struct SyncPoint;

// What a RIFF WAVE file says about the compressed stream it carries.
struct WavWrapped {
    uint16_t tag = 0;
    int channels = 0;
    uint32_t rate = 0;
    uint32_t dataOffset = 0;
    uint32_t dataLength = 0;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    SyncPoint* cues = nullptr; // the caller's to free with SONO_FREE
    int cueCount = 0;
};

// For codecs whose data is wrapped in a WAV file (MPEG in WAV): walks the chunks of the codec's
// file, which begins "RIFF....WAVE", on a scratch WAV state, only to find the data chunk, its
// format fields and the cue records. ERR_FORMAT without both a fmt and a data chunk; the file
// position is left anywhere.
Result findWrappedStream(Codec* c, WavWrapped* out);

} // namespace SONO
