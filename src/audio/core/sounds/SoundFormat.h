#pragma once
#include <cstdint>
#include "audio/api/SonoFlags.h"

// The conversions between PCM samples (frames) and bytes of each sample format (the formats:
// api/SonoFlags.h).
namespace SONO {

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
