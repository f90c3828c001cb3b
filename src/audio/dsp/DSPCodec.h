#pragma once
#include <cstdint>
#include "audio/dsp/DSPResampler.h"

// A resampler whose source is a sample kept compressed in memory, decoded block by block
// by a codec object of the unit's own that reads the sample's bytes through a memory file.
// Units are built once into a pool per codec kind (DSPCodecPool) and lent to channels, which
// point them at a sample with setupSubsound and give them back by letting them finish.
// Seeks and loop counts come through the play state's change numbers, so the mixer applies
// each once, at the start of its next read.
namespace SONO {

class Codec;
class DSPCodecPool;
class File;
class SoundI;

class DSPCodec : public DSPResampler {
public:
    // Decoded formats, one per pool kind.
    enum : int { FORMAT_DECODE_PCM16 = 2, FORMAT_DECODE_IMA = 7, FORMAT_DECODE_MPEG = 10, FORMAT_DECODE_CELT = 11 };

    ~DSPCodec() override;

    // Points the unit at subsound `index` of a compressed sample (or at the sample itself
    // when it has no subsounds), whose codec must be of the unit's kind: ERR_FORMAT when it
    // was not created compressed or is neither mono nor stereo, ERR_INTERNAL when no codec
    // of the unit's kind holds its wave format. The decode position returns to 0.
    Result setupSubsound(SoundI* sound, int index);
    // Points the unit at the sound a channel plays: its first sentence entry with data when it
    // is a sentence of subsounds (ERR_FILE_EOF when none has), else the sound itself;
    // positions then count over the whole sentence.
    Result startSound(SoundI* sound);
    // The read callback's work: n frames of the unit's channels into dest; ERR_FILE_EOF at the
    // end, the rest of the block silent.
    Result decode(uint8_t* dest, uint32_t frames);
    void dropPendingSeek(); // the reset callback

    DSPCodecPool* pool = nullptr;
    int index = -1;
    File* memoryFile = nullptr; // owned by the codec
    int decodePosition = 0;     // frames into the current subsound
    int pendingPosition = -1;
    uint32_t lastSeek = 0, lastLoopChange = 0;
    int compressedFormat = 0;
    Codec* codec = nullptr;     // owned
    SoundI* sound = nullptr;    // the subsound being played
    SoundI* played = nullptr;   // the sound the channel plays (a sentence's parent)
    int sentenceEntry = 0;      // entry of the sentence being decoded
    int sentenceEntries = 0;    // 0 without a sentence
    int64_t entryStart = 0;     // sentence frames before the entry
    int64_t entryLength = 0;

private:
    void seekTo(int frame);
    Result enterEntry(int entry);
    int nextEntryWithData(int after) const;
};

} // namespace SONO
