#pragma once
// Standard MIDI files synthesised from a DLS collection. The song base supplies the private
// target unit, the voices with their embedded channels, the pool of software channels and the
// render loop; this class is the sequencer and the synthesizer on top of it. One update of the
// base's loop is one sequencer update: all due track events, then every voice's two envelopes,
// LFO, pitch and pan, never shorter than 512 output samples (a fine division or a fast tempo
// runs several ticks in one update).
//
// Open reads the tracks whole, shares the collection with every other MIDI sound that names
// the same file (a process-wide list with use counts), runs the file once silently to measure
// it, collect its texts and mark the waves its notes use, and loads only those waves.
#include <cstdint>
#include "audio/codec/CodecDLS.h"
#include "audio/codec/music/MusicSong.h"
#include "audio/core/sounds/SoundFormat.h"

namespace SONO {

// One stage machine of a voice: attack, decay/sustain, release, done. EG1 levels are in dB
// (-96 to 0), EG2 levels are fractions.
struct MidiEnvelope {
    enum : int { ATTACK = 0, DECAY = 1, RELEASE = 2, DONE = 3 };
    bool active = false;
    int stage = ATTACK;
    float time = 0.0f; // ms in the stage
    float duration[3] = {}, start[3] = {}, end[3] = {};
    float sustain = 0.0f;
};

struct MidiLfo {
    float delay = 0.0f, time = 0.0f; // ms
    float frequency = 0.0f;          // Hz
    float tremolo = 0.0f;            // depth as a fraction of the amplitude
    float vibrato = 0.0f;            // depth in cents
};

struct MidiTrack {
    uint8_t* data = nullptr; // owned
    uint32_t position = 0, length = 0;
    double nextTime = 0.0; // ticks
    int index = 0;
    bool finished = false, deltaRead = false;
    uint8_t runningStatus = 0, port = 0;
};

// One of the 16 channels; the base's channel record holds its voice list and the volume set
// through the codec (userVolume).
struct MidiChannel : MusicChannel {
    MidiTrack* track = nullptr; // the last track that sent it an event; in use when set
    int number = 1;             // 1 to 16
    uint32_t bank = 0;          // MSB x 256 + LSB; channel 10 plays the drum bank
    int program = 0;
    int velocity = 0, releaseVelocity = 0;
    int keyPressure = 0, channelPressure = 0; // stored only
    int rpn = -1;
    int bendRange = 512; // 1/256 semitone
    int bend = 0;        // -8192 to 8191
    bool pedal = false;
    int modulation = 0, volume = 100, pan = 64, expression = 127;
};

// What a note plays: found by bank, program and key.
struct MidiNoteSource {
    const DlsRegion* region = nullptr;
    SoundI* sample = nullptr;
    int waveIndex = -1;
    int unityNote = 60;
    float fineTune = 0.0f; // cents
    int32_t gain = 0;      // 1/655360 dB
    const DlsArticulation* articulation = nullptr;
};

// The synthesizer's half of a voice, beside the base's voice of the same index.
struct MidiVoice {
    int key = -1; // -1 once released
    bool released = false;
    MidiChannel* channel = nullptr;
    MidiNoteSource source;
    int note = 0, velocity = 0, keyGroup = 0;
    float gainFactor = 1.0f;
    MidiEnvelope eg1, eg2;
    float eg2Depth = 0.0f; // cents
    MidiLfo lfo;
};

class CodecMIDI : public MusicSong {
public:
    static constexpr int kChannels = 16;
    static constexpr int kDrumChannel = 9; // channel 10
    static constexpr uint32_t kDrumBank = 0x80000000u;
    static constexpr int kMinUpdate = 512;
    static constexpr int kDefaultVoices = 32;

    // Timecents (x 65536) to ms through the 128-entry table; 0x80000000 gives 0.
    static float timeOf(int32_t value);
    static float timeTable(int index);
    // dB (-96 to 0) to amplitude through the 193-entry table.
    static float levelOf(float db);
    static float levelTable(int index);

    // Open, from the file header to the first update.
    Result openMidi(uint32_t mode, CreateSoundInfo* info);
    // Everything open made, back to nothing; the collection leaves with its last user.
    void closeMidi();

    Result play(bool fromOpen) override;
    void update(bool audible) override;

    // Samples per update, ticks per update and ms per update from tempo, division and speed.
    void computeTiming();
    Result setSpeed(float speed);
    // Channels in use, and the index-th of them, in channel order (null past them).
    // Only those channels count for the music-channel calls.
    int channelsInUse() const;
    MidiChannel* channelInUse(int index);

    // The pre-scan: every event run without voices until all tracks end; gives the length.
    Result prescan();
    // Runs every track's due events.
    // In track order.
    void runEvents();
    // One channel message (status below 0xF0) with its data bytes.
    void channelMessage(MidiTrack& t, uint8_t status, uint8_t a, uint8_t b);
    // 19 when no region or wave answers the note.
    // The note then stays silent.
    Result findRegion(uint32_t bank, int program, int note, MidiNoteSource* out);
    // The sum of the articulation's blocks for a destination, from the allowed sources.
    // Each block is scaled by its source's value (velocity, key, controllers); false when none
    // applies.
    static bool articulationValue(const DlsArticulation* a, uint16_t destination, uint32_t allowed,
                                  const MidiChannel& c, int velocity, int key, int32_t* value);
    void noteOn(MidiChannel& c, int key, int velocity);
    void noteOff(MidiChannel& c, int key);
    void setupVoice(MidiVoice& m); // articulation into envelopes and LFO
    // Envelopes and LFO stepped, then volume, pan and pitch sent to the voice's channel; a voice
    // done with its release ends.
    void updateVoice(MidiVoice& m);
    void endVoice(MidiVoice& m);
    MidiVoice& midiOf(MusicVirtualChannel& v) { return midiVoices[v.index]; }
    // Levels of a stage machine now; EG1 converts the attack to dB on release.
    static void stepEnvelope(MidiEnvelope& e, bool held, bool volume);
    static float envelopeLevel(const MidiEnvelope& e);

    // Sequencer.
    int tempo = 500000; // microseconds per quarter note
    int division = 480; // ticks per quarter note
    int format = 0;
    double msPerTick = 0.0, msPerUpdate = 0.0, ticksPerUpdate = 1.0;
    int samplesPerUpdate = kMinUpdate; // also the base's samplesPerTick
    double tickClock = 0.0, elapsedMs = 0.0;
    bool scanning = false; // the pre-scan: no voices, waves marked, texts kept as tags
    uint32_t fileSize = 0;

    MidiTrack* tracks = nullptr;
    int trackCount = 0, trackRoom = 0;
    MidiChannel midiChannels[kChannels];
    MidiVoice* midiVoices = nullptr;

    // The collection.
    struct DlsEntry* entry = nullptr;
    SoundI* dlsSound = nullptr;
    const DlsCollection* dls = nullptr;
    uint8_t* usedWaves = nullptr; // one per wave, during open only

    int outputFormat = FORMAT_PCMFLOAT;
    float* scratch = nullptr; // float frames for an integer output format
    uint32_t scratchFrames = 0;

protected:
    // No rows or effect ticks: update is the whole player.
    void processRow(bool) override {}
    void processTick() override {}

private:
    void resetSequencer(bool beforePrescan);
    void runTrack(MidiTrack& t);
    void metaEvent(MidiTrack& t, uint8_t type, const uint8_t* data, uint32_t length);
    MusicVirtualChannel* takeVoice();
    bool startVoice(MusicVirtualChannel& v);
};

// The process-wide collections open for MIDI sounds (tests): how many songs use the collection
// of a file name, 0 when it is not open.
int midiCollectionUses(const char* name);

} // namespace SONO
