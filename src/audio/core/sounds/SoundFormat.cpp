// Bits per sample of the PCM formats and the conversions between PCM samples (frames) and bytes.
#include "audio/core/sounds/SoundFormat.h"

namespace SONO {

int formatBits(int format)
{
    static const int kBits[] = {0, 8, 16, 24, 32, 32};
    return (format >= FORMAT_PCM8 && format <= FORMAT_PCMFLOAT) ? kBits[format] : 0;
}

// Bytes of frames in a format: samples per channel times channels.
uint32_t samplesToBytes(uint32_t samples, int channels, int format)
{
    uint64_t perChannel;
    // Formats 1-5 are plain PCM; 6, 7 and 8 are ADPCM kinds packed in blocks of 14, 64 and 28
    // frames per channel (8, 36 and 16 bytes), rounded up to whole blocks.
    switch (format) {
    case 1: case 2: case 3: case 4: case 5: perChannel = uint64_t(samples) * uint64_t(formatBits(format)) / 8; break;
    case 6: perChannel = (uint64_t(samples) + 13) / 14 * 8; break;
    case 7: perChannel = (uint64_t(samples) + 63) / 64 * 36; break;
    case 8: perChannel = (uint64_t(samples) + 27) / 28 * 16; break;
    // Formats 9 to 11 hold compressed frames: their length is counted in frames, not bytes.
    case 9: case 10: case 11: return samples;
    default: return 0;
    }
    return uint32_t(perChannel * uint64_t(channels > 0 ? channels : 0));
}

// The reverse of samplesToBytes, rounding down.
uint32_t bytesToSamples(uint32_t bytes, int channels, int format)
{
    if (channels <= 0)
        return 0;
    switch (format) {
    case 1: case 2: case 3: case 4: case 5: return uint32_t(uint64_t(bytes) * 8 / uint64_t(formatBits(format)) / uint64_t(channels));
    // The block formats count whole frames only, rounding down inside a block.
    case 6: return uint32_t(uint64_t(bytes) * 14 / 8 / uint64_t(channels));
    case 7: return uint32_t(uint64_t(bytes) * 64 / 36 / uint64_t(channels));
    case 8: return uint32_t(uint64_t(bytes) * 28 / 16 / uint64_t(channels));
    case 9: case 10: case 11: return bytes;
    default: return 0;
    }
}

} // namespace SONO
