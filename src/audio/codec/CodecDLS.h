#pragma once
#include <cstdint>

#include "audio/codec/Codec.h"

// A DLS Level 1 collection: the wave pool becomes the sound's subsounds and the instrument
// table stays with the codec for the MIDI synthesizer, which reads it through dlsCollectionOf.
// Chunk layouts are kept as stored.
namespace SONO {

struct DlsConnection { // one 12-byte "art1" block
    uint16_t source, control, destination, transform;
    int32_t scale;
};

struct DlsArticulation {
    uint32_t count = 0;
    DlsConnection* blocks = nullptr;
};

struct DlsWaveSample { // the first 36 bytes of a "wsmp"
    uint32_t size;
    uint16_t unityNote;
    int16_t fineTune;
    int32_t gain;
    uint32_t options, loopCount;
    uint32_t loopSize, loopType, loopStart, loopLength;
};

struct DlsRegion {
    uint16_t keyLow, keyHigh, velocityLow, velocityHigh, options, keyGroup; // "rgnh"
    DlsWaveSample waveSample;
    uint16_t linkOptions, phaseGroup; // "wlnk"
    uint32_t channel, tableIndex;
    DlsArticulation articulation;
};

struct DlsInstrument {
    char name[256];
    uint32_t regionCount, bank, program; // "insh"; bank bit 31 marks a drum instrument
    DlsRegion* regions;
    DlsArticulation articulation;
};

struct DlsWave { // the private half of a pool entry; the public half is the wave format
    char name[256];
    uint32_t dataOffset;
    DlsWaveSample waveSample;
};

struct DlsCollection {
    uint32_t instrumentCount = 0;
    DlsInstrument* instruments = nullptr;
    uint32_t waveCount = 0;
    CodecWaveFormat* waveFormats = nullptr;
    DlsWave* waves = nullptr;
};

// The collection of a codec opened by the DLS codec, for the MIDI player; else null.
const DlsCollection* dlsCollectionOf(Codec* codec);

} // namespace SONO
