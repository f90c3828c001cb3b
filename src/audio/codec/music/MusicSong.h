#pragma once
// The shared core of the tracker-module codecs: a song held whole in memory and rendered
// tick by tick through its own small mixing network. Every voice plays a sample's sound on
// a software channel of the song's private pool; those channels feed the song's target
// unit, and the codec's read pulls stereo float frames out of it, one tick's span per DSP
// read, under the system's mixer lock. The host engine sees an ordinary stream.
//
// The song is the codec's plugin data (the factory builds every codec as a plain Codec);
// each format derives from it and supplies the row and tick processing of its player.
// Patterns, samples, voices and the pool are all made at open: playback allocates nothing.
#include <cstdint>
#include <new>
#include "audio/codec/Codec.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/channels/ChannelGroupI.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/core/channels/ChannelPool.h"
#include "audio/core/channels/ChannelReal.h"

namespace SONO {

class DSPI;
class File;
class MusicSong;
class SoundI;

// One pattern cell after the loader's conversion.
struct MusicNote {
    enum : uint8_t { NOTE_CUT = 254, NOTE_OFF = 255 };
    uint8_t note;       // 0 none, else note number + 1
    uint8_t instrument; // 0 none, else number + 1
    uint8_t volume;     // volume column, format-specific (S3M: value + 1, 0 none)
    uint8_t effect;     // S3M: 1 = A ... 26 = Z; MOD: the file's effect number
    uint8_t parameter;
};

struct MusicPattern {
    int rows = 0;
    MusicNote* cells = nullptr; // rows x music channels
};

struct MusicSample {
    SoundI* sound = nullptr; // null for an empty sample
    uint32_t middleC = 8363;
    uint8_t volume = 0, pan = 0;
    uint32_t loopStart = 0, loopLength = 0;
    int relativeNote = 0, finetune = 0;
    uint32_t length = 0;
    int bits = 1; // 1 8-bit, 2 16-bit
    // IT: automatic vibrato and the sample's own global volume (0 to 64).
    uint8_t vibratoSpeed = 0, vibratoDepth = 0, vibratoType = 0, vibratoRate = 0;
    uint8_t globalVolume = 64;
};

class MusicVirtualChannel;

// Where one envelope of a voice stands.
struct MusicEnvelopeState {
    int tick = 0, index = 0;
    int value = 0;   // 16.16
    int current = 0; // the value's integer part, as last output
    int delta = 0;   // 16.16 per tick
    bool stopped = false;
};

// One pattern column: effect memory and channel state.
struct MusicChannel {
    LinkedListNode voices; // head of the voices playing for this channel, newest first
    uint8_t instrument = 0, note = 0, sampleNumber = 0;
    int targetPeriod = 0;
    uint8_t lastEffect = 0;
    int volume = 0, pan = 0, volumeDelta = 0;
    uint8_t offsetParameter = 0;
    float userVolume = 1.0f; // set through setMusicChannelVolume, 0 to 1
    uint8_t portaMemory = 0, volumeSlide = 0, retrigType = 0, retrigInterval = 0, retrigCounter = 0;
    uint8_t tremorOn = 0, tremorOff = 0, tremorCounter = 0, arpeggio = 0;
    int portaTarget = 0;
    uint8_t portaSpeed = 0;
    int vibratoPosition = 0;
    uint8_t vibratoSpeed = 0, vibratoDepth = 0;
    int tremoloPosition = 0;
    uint8_t tremoloSpeed = 0, tremoloDepth = 0;
    uint8_t waveforms = 0; // vibrato in the low nibble, tremolo in the high one
    int loopRow = 0, loopCount = 0;
    int rememberedVolume = 0, rememberedPeriod = 0; // for a note delay
    int channelVolume = 64; // IT's own channel volume, 0 to 64
    int index = 0;
    MusicSong* song = nullptr;

    MusicVirtualChannel* voice() const; // the newest voice (new notes go to the front), or null
};

// One voice: plays on pool channel index or index + number of voices, alternating.
class MusicVirtualChannel : public LinkedListNode {
public:
    enum : uint8_t {
        NOTE_FREQUENCY = 0x1,
        NOTE_VOLUME = 0x2,
        NOTE_PAN = 0x4,
        NOTE_TRIGGER = 0x8,
        NOTE_STOP = 0x20,
    };

    MusicVirtualChannel() : channel(0, nullptr) {}

    // Frees the voice once its channel no longer plays; 0 when it was freed.
    // Its filter and real channel go back, and it leaves its channel's list.
    bool cleanUp();

    bool inUse = false;
    int index = -1; // -1 for the song's dummy voice
    bool half = false;
    ChannelI channel;
    MusicSong* song = nullptr;
    MusicChannel* owner = nullptr;
    MusicSample* sample = nullptr;
    uint8_t instrument = 0, note = 0, sampleNumber = 0;
    uint8_t noteControl = 0;
    int period = 0, volume = 0, pan = 0, volumeDelta = 0, periodDelta = 0, panDelta = 0;
    uint32_t sampleOffset = 0;
    int direction = 1;

    // Instrument-format state (IT): the voice may outlive its channel's notes.
    bool background = false, keyOff = false, fading = false;
    uint8_t newNoteAction = 0, envelopeFlags[3] = {};
    int sampleVolume = 64;
    MusicEnvelopeState envelopes[3]; // volume, pan, pitch (or filter)
    int fadeVolume = 1024;
    int autoVibratoPosition = 0, autoVibratoSweep = 0;
    const void* instrumentRecord = nullptr; // the format's instrument, or null
    bool wantFilter = false;
    ChannelGroupI* targetGroup = nullptr; // a plugin's group, else the song's
    int poolIndex = -1;                   // the pool channel it last started on
};

// The real channel through which the engine's own update can drive a song.
class ChannelMusic : public ChannelReal {
public:
    Result start() override;
    Result updateStream() override;
    Result stop() override;
    Result setPaused(bool paused) override;
    Result setVolume(float volume) override;
    // Leaves the system's update (a stopped or closed song).
    void unlink() { node.removeNode(); }

    MusicSong* song = nullptr;
    LinkedListNode node; // in the system's music channels while started
};

class MusicSong {
public:
    static constexpr int kMaxChannels = 64;
    static constexpr int kPeriods = 144;
    static constexpr int kAmigaClock = 14317056;
    static const uint16_t kPeriodTable[kPeriods];
    static const uint8_t kSineTable[32];
    static const int8_t kFineSineTable[256];

    virtual ~MusicSong();

    // Table lookups; a note past either end of the period table takes the nearest entry.
    static int periodAt(int index);
    static uint32_t amigaFrequency(int finetune); // low 8 bits; others give 8363
    // Waveform (& 3) 0 sine, 1 ramp, 2 square, 3 random, as a size 0-255 at position -32..31
    // (negative in the second half); the caller gives it its sign.
    static int waveformValue(int waveform, int position);
    static int randomByte();
    // The period of a note for a sample whose C-5 plays at middleC Hz: table[note + 11] x 8363 /
    // middleC (the table's value for a middleC of 0).
    static int periodFor(int note, uint32_t middleC);
    // A retrigger's volume change by its type, clamped to 0..64. Types 6 and 14 take two thirds
    // and three halves where thirds is set; without it 6 silences and 14 keeps the volume.
    // IT and S3M share the types.
    static int retrigVolume(int volume, int type, bool thirds);

    // Shared codec operations.
    // Units 0x100 orders, 0x200 rows of the current pattern, 0x400 patterns.
    Result getLength(uint32_t* length, uint32_t unit) const;
    Result getPosition(uint32_t* position, uint32_t unit) const;
    Result getMusicNumChannels(int* count) const;
    Result setMusicChannelVolume(int index, float volume);
    Result getMusicChannelVolume(int index, float* volume) const;
    Result setMusicSpeed(float multiplier);
    Result getMusicSpeed(float* multiplier) const;
    Result getAmigaFrequency(int finetune, MusicSample* sample) const;
    void setBPM(int tempo);

    virtual Result play(bool fromOpen);
    void stop();
    Result spawnNewVirtualChannel(MusicChannel* channel, MusicSample* sample, MusicVirtualChannel** voice);
    Result playSound(MusicSample* sample, MusicVirtualChannel* voice);

    // The render loop (a null output advances the song without mixing).
    Result read(void* buffer, uint32_t bytes, uint32_t* written);
    Result setPosition(uint32_t position, uint32_t unit);
    // One tick of the player; audible ticks run the effects and update the voices.
    // Tick 0 takes the pending position and processes a row; a finished song stops there unless it
    // loops.
    virtual void update(bool audible);

    // Open's shared tail: wave format, target unit, voices and pool, length, play.
    Result finishOpen(const char* targetName, uint32_t mode);
    // Close's shared part: stops and releases everything the song made.
    void close();

    // An empty user sound for a sample's data, owned by the song: it leaves the system's
    // sound list, so a system released with the song open does not free it first.
    Result createSampleSound(uint32_t mode, CreateSoundInfo* info, SoundI** sound, const void* data = nullptr);
    // The sample record of a 1-based instrument number, or the silent stand-in.
    MusicSample* sampleOf(int instrument);
    MusicPattern* patternAtOrder(int order);
    // Sets the voice's channel volume, pan and frequency, starts and stops it, as its
    // note-control bits ask; the volume is the format's, before the channel's own.
    void applyVoice(MusicVirtualChannel* voice, float volume);
    // The pan (-1 to 1) and frequency (Hz) a voice's state asks for.
    // Pan 0..255 around 128 is scaled by the song's separation.
    virtual float panOf(const MusicVirtualChannel& voice) const;
    virtual float frequencyOf(const MusicVirtualChannel& voice) const;
    // Takes a voice's low-pass unit (IT) out of the mixing network.
    // Under the connection and mixer locks.
    void dropFilter(MusicVirtualChannel* voice);

    Codec* codec = nullptr;
    SystemI* system = nullptr;

    char name[256] = {};
    uint8_t orders[256] = {};
    int numOrders = 0, restartOrder = 0;
    MusicPattern* patterns = nullptr;
    int numPatterns = 0, allocatedPatterns = 0;
    MusicSample* samples = nullptr;
    int numSamples = 0;
    int numChannels = 0;
    MusicChannel* channels = nullptr;
    uint8_t defaultPans[kMaxChannels] = {};
    uint8_t defaultVolumes[kMaxChannels] = {};
    int defaultGlobalVolume = 64, defaultSpeed = 6, defaultTempo = 125, masterVolume = 128;

    int globalVolume = 64, speed = 6, tempo = 125;
    int tick = 0, row = 0, order = 0, nextRow = -1, nextOrder = -1;
    int patternDelay = 0, patternDelay2 = 0;
    int samplesPerTick = 0, samplesLeft = 0;
    uint32_t rendered = 0;
    uint32_t readCounter = 1;
    bool playing = false, finished = false, loopSong = false;
    uint16_t songFlags = 0;
    float panSeparation = 0.8f, speedMultiplier = 1.0f;
    float panDivisor = 128.0f;   // XM pans divide by 127
    bool linearPeriods = false;  // XM's linear table: frequency = 8363 x 2^((4608 - period) / 768)
    uint8_t* visited = nullptr; // numOrders x 256, only when the length is measured
    // With the visited marks: the positions and loop states at the pattern loops' jumps back
    // (hashed, the latest kLoopJumps). A jump from a state seen before repeats for ever.
    static constexpr int kLoopJumps = 512;
    uint64_t loopJumps[kLoopJumps] = {};
    int loopJumpCount = 0;
    // A seek's row starts: the rendered total + 1 at which each (order, row) began, 0 unseen.
    uint32_t* seekMarks = nullptr;
    uint32_t loopClears = 0; // pattern loops' jumps back so far

    int numVoices = 0;
    int voiceLimit = 0; // voices when not 0, else one per music channel
    int poolPerVoice = 2; // pool channels per voice: two halves that alternate, or one taken freely
    MusicVirtualChannel* voices = nullptr;
    MusicVirtualChannel dummy; // takes notes no voice is free for; plays nothing
    MusicSample silentSample;  // stands in for out-of-range instruments

    ChannelGroupI group;
    ChannelPool pool;
    DSPI* target = nullptr;   // the unit the render loop reads
    DSPI** filters = nullptr; // IT: one low-pass unit per pool channel, or null
    CodecWaveFormat waveFormat{};
    ChannelMusic musicChannel;

protected:
    // The format's row and effect-tick processing for every channel.
    virtual void processRow(bool audible) = 0;
    virtual void processTick() = 0;
    // The format's units around the target, once the pool exists (IT's mixing network).
    virtual Result buildNetwork() { return RESULT_OK; }
    // True for a format played by the shared update, whose silent ticks after a row's first
    // change nothing but the tick count and the rendered total (the length measure counts them
    // together); a format with an update of its own keeps false.
    virtual bool silentTicksOnlyCount() const { return false; }

    // Effect routines of the Amiga-period formats (S3M, MOD).
    // Portamento slides the period towards its target by 4 x speed a tick.
    static void portamento(MusicVirtualChannel* v, const MusicChannel& c);
    static void vibrato(MusicVirtualChannel* v, MusicChannel& c, bool fine);
    static void volumeSlide(MusicVirtualChannel* v, int parameter);
    static void tremolo(MusicVirtualChannel* v, MusicChannel& c, bool randomWave);
    void patternLoop(MusicChannel& c, int y);
    bool repeatsLoopJump(); // records the state of a pattern loop's jump back; true when it was seen
    // The current row's cells, one per channel; null for a missing pattern or a row outside it.
    const MusicNote* cellsOfRow();
    // The channel's voice, or the dummy when it has none (a finished voice is cleaned up first).
    MusicVirtualChannel* voiceOf(MusicChannel& c);
    // A new voice for the channel's note: the dummy when none is free.
    MusicVirtualChannel* spawn(MusicChannel& c, MusicSample* s);

public:
    // Whether every channel's voice list is whole: links that agree both ways, each node one of
    // the song's voices, in use and owned by that channel, and no more of them than the song
    // has. *reason names the first fault. Walks every list; for tests and asserts.
    bool checkVoices(const char** reason = nullptr) const;

protected:
    // Marks the row visited; true when it had been reached before.
    bool markVisited();
    // Clears the visited marks of the current order from a loop's start row to this row.
    void clearVisited(int fromRow);

private:
    void resetVoice(MusicVirtualChannel& v, int index);
    Result measure();
};

// Codec callbacks shared by the module formats.
namespace music {
MusicSong* songOf(CodecState* s);
Result getLength(CodecState* s, uint32_t* length, uint32_t unit);
Result getPosition(CodecState* s, uint32_t* position, uint32_t unit);
Result read(CodecState* s, void* buffer, uint32_t size, uint32_t* read);
Result setPosition(CodecState* s, int subsound, uint32_t position, uint32_t unit);
Result close(CodecState* s);
Result getMusicNumChannels(CodecState* s, int* count);
Result setMusicChannelVolume(CodecState* s, int channel, float volume);
Result getMusicChannelVolume(CodecState* s, int channel, float* volume);
Result setMusicSpeed(CodecState* s, float speed);
Result getMusicSpeed(CodecState* s, float* speed);
// The song's embedded real channel, made fresh and linked to the song, so the system plays the
// song through it; for formats that also offer update.
Result getHardwareMusicChannel(CodecState* s, ChannelReal** channel);
// A description with the shared callbacks; open is the format's.
CodecDescription description(const char* name, int soundType, Result (*open)(CodecState*, uint32_t, CreateSoundInfo*));

// Loader helpers. Open-time scratch memory from the engine's allocator, zeroed, freed on every
// way out.
struct Scratch {
    explicit Scratch(size_t bytes);
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    uint8_t* p;
};
inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24; }
// Reads the bytes; a file that ends before them gives its end-of-file error (22), a read that
// fails its own, into *error unless it already holds one (a null error ignores both). The rest of
// the buffer is zero.
uint32_t readSome(File* f, void* buffer, uint32_t bytes, Result* error);
// A format's song, made zeroed in engine memory for the codec and hung on the state's plugin
// slot; null when memory runs out.
template <class SONG>
SONG* newSong(CodecState* s, Codec* codec)
{
    void* p = SONO_CALLOC(sizeof(SONG));
    if (!p)
        return nullptr;
    SONG* song = new (p) SONG;
    song->codec = codec;
    song->system = codec->system;
    s->pluginData = song;
    return song;
}
} // namespace music

} // namespace SONO
