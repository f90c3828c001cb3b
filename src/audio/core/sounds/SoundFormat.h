#pragma once
#include <cstdint>
#include "audio/api/SonoFlags.h"

// Sample formats and the conversions between PCM samples (frames) and bytes.
namespace SONO {

enum : int {
    FORMAT_NONE = 0,
    FORMAT_PCM8 = 1,
    FORMAT_PCM16 = 2,
    FORMAT_PCM24 = 3,
    FORMAT_PCM32 = 4,
    FORMAT_PCMFLOAT = 5,
    FORMAT_GCADPCM = 6,
    FORMAT_IMAADPCM = 7,
    FORMAT_VAG = 8,
    FORMAT_XMA = 9,   // a console's frames: never decoded here
    FORMAT_MPEG = 10, // MPEG frames kept as they are, decoded while they play
    FORMAT_CELT = 11, // CELT frames kept as they are; the highest format known
};

// The five time units of a position inside a sentence: ms, frames and bytes relative to the
// entry, the entry, and its subsound.
inline bool isSentenceUnit(uint32_t unit)
{
    return unit == TIMEUNIT_SENTENCE_MS || unit == TIMEUNIT_SENTENCE_PCM || unit == TIMEUNIT_SENTENCE_PCMBYTES ||
           unit == TIMEUNIT_SENTENCE || unit == TIMEUNIT_SENTENCE_SUBSOUND;
}

// A sample's mode for its format: asked for compressed (mode bit 0x200), only IMA ADPCM, MPEG,
// CELT and format 9 stay as they are, for a decoder unit to play; any other format (PCM from WAV,
// AIFF, Vorbis, FLAC...) is decompressed, as no channel could play it kept.
inline uint32_t sampleMode(uint32_t mode, int format)
{
    const bool kept = format == FORMAT_IMAADPCM || (format >= FORMAT_XMA && format <= FORMAT_CELT);
    return kept ? mode : mode & ~uint32_t(MODE_COMPRESSED);
}

int formatBits(int format); // 8, 16, 24, 32, 32 (float) for formats 1-5, else 0
uint32_t samplesToBytes(uint32_t samples, int channels, int format);
uint32_t bytesToSamples(uint32_t bytes, int channels, int format);

} // namespace SONO
