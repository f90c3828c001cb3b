// IT modules: a little-endian header with offset tables to instruments, samples and
// packed patterns, an optional extension area (plugin chunks and channel routing), instruments
// with key maps, three envelopes and new-note actions, and samples that may be compressed.
// Patterns stay packed and are unpacked a row at a time. Voices outlive their channel's notes
// as background voices; each may run through its own resonant low-pass, and channels may be
// routed into echo plugins ahead of the final mixdown.
#include "audio/codec/music/ItPatternReader.h"
#include "audio/codec/music/ItSampleDecompressor.h"
#include "audio/codec/music/MusicSong.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/SoundI.h"
#include "audio/core/SystemI.h"
#include "audio/dsp/DSPI.h"
#include "audio/file/File.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace SONO {

namespace {

using music::le16;
using music::le32;
using music::readSome;
using music::Scratch;

constexpr int kSoundTypeIt = 10;
constexpr int kMaxTable = 256;  // instruments, samples and patterns
constexpr int kEnvelopePoints = 25;
constexpr int kKeyMapNotes = 120;
constexpr int kPluginSlots = 50;
constexpr int kInstrumentBytes = 550;
constexpr int kSampleHeaderBytes = 80;
constexpr uint32_t kNoOffset = 0xFFFFFFFFu;

// Byte offsets of the file's fixed records, each from the record's start (after its 4-byte tag).
namespace head {
constexpr int kBytes = 192;          // "IMPM" ... the channel volumes; the offset tables follow
constexpr int kName = 4;             // 26 bytes
constexpr int kOrders = 32;          // le16 counts: orders, instruments, samples, patterns
constexpr int kInstruments = 34;
constexpr int kSamples = 36;
constexpr int kPatterns = 38;
constexpr int kCompatible = 42;      // le16 version the file needs
constexpr int kFlags = 44;           // le16 SONG_* bits
constexpr int kGlobalVolume = 48;
constexpr int kMixVolume = 49;
constexpr int kSpeed = 50;
constexpr int kTempo = 51;
constexpr int kMessageLength = 54;   // le16
constexpr int kMessageOffset = 56;   // le32
constexpr int kChannelPans = 64;     // 64 bytes
constexpr int kChannelVolumes = 128; // 64 bytes
constexpr uint32_t kMidiConfigBytes = 4896; // skipped when SONG_MIDI_CONFIG is set
} // namespace head
namespace instrument {
constexpr int kNewNoteAction = 17;
constexpr int kDuplicateType = 18;
constexpr int kDuplicateAction = 19;
constexpr int kFadeOut = 20;         // le16
constexpr int kPitchPanSeparation = 22;
constexpr int kPitchPanCentre = 23;
constexpr int kGlobalVolume = 24;
constexpr int kDefaultPan = 25;      // bit 7: off
constexpr int kRandomVolume = 26;
constexpr int kRandomPan = 27;
constexpr int kSampleCount = 30;
constexpr int kName = 32;            // 26 bytes
constexpr int kCutoff = 58;          // bit 7: on
constexpr int kResonance = 59;
constexpr int kMidiChannel = 60;
constexpr int kKeyMap = 64;          // 120 pairs of note and sample
constexpr int kEnvelopes = 304;      // volume, pan, pitch
constexpr int kEnvelopeBytes = 82;
} // namespace instrument
namespace sample {
constexpr int kGlobalVolume = 17;
constexpr int kFlags = 18;           // bits below
constexpr int kVolume = 19;
constexpr int kName = 20;            // 26 bytes
constexpr int kConvert = 46;         // bits below
constexpr int kPan = 47;
constexpr int kLength = 48;          // le32 frames
constexpr int kLoopStart = 52;
constexpr int kLoopEnd = 56;
constexpr int kMiddleC = 60;         // le32 rate of C-5
constexpr int kDataOffset = 72;      // le32
constexpr int kVibrato = 76;         // speed, depth, rate, type
constexpr uint8_t k16Bit = 0x02;
constexpr uint8_t kStereo = 0x04;    // all left values, then all right ones
constexpr uint8_t kCompressed = 0x08;
constexpr uint8_t kLoop = 0x10;
constexpr uint8_t kPingPong = 0x40;
constexpr uint8_t kSigned = 0x01;    // of kConvert: else unsigned, made signed here
constexpr uint8_t kDoubleDelta = 0x04; // of kConvert: compressed with two delta passes (from 2.15)
} // namespace sample
namespace pattern {
constexpr int kBytes = 8;            // le16 packed size, le16 rows, 4 unused
} // namespace pattern

enum : uint16_t {
    SONG_INSTRUMENTS = 0x04, SONG_LINEAR = 0x08, SONG_OLD_EFFECTS = 0x10, SONG_COMPATIBLE_PORTA = 0x20,
    SONG_MIDI_CONFIG = 0x80, SONG_EXTENDED_FILTER = 0x1000,
};
// Envelope flags in the instrument's own order.
enum : uint8_t { ENV_ON = 1, ENV_SUSTAIN = 2, ENV_LOOP = 4, ENV_CARRY = 8, ENV_FILTER = 0x10 };
enum { ENV_VOLUME = 0, ENV_PAN = 1, ENV_PITCH = 2 };

constexpr uint8_t fx(char c) { return uint8_t(c - 'A' + 1); }

} // namespace

struct MusicEnvelopeIT {
    uint8_t flags = 0, count = 0, loopStart = 0, loopEnd = 0, sustainStart = 0, sustainEnd = 0;
    int8_t value[kEnvelopePoints] = {};
    uint16_t tick[kEnvelopePoints] = {};
};

struct MusicInstrumentIT {
    char name[27] = {};
    uint8_t newNoteAction = 0, duplicateType = 0, duplicateAction = 0;
    int fadeOut = 0;
    int pitchPanSeparation = 0;
    uint8_t pitchPanCentre = 0, globalVolume = 128, defaultPan = 0x80, randomVolume = 0, randomPan = 0;
    int numSamples = 0;
    uint8_t cutoff = 0, resonance = 0, midiChannel = 0;
    uint8_t keyMap[2 * kKeyMapNotes] = {}; // (note, sample) pairs
    MusicEnvelopeIT envelopes[3];          // volume, pan, pitch
};

namespace {

struct PatternIT {
    uint8_t* packed = nullptr;
    uint32_t size = 0;
};

struct PluginSlot {
    bool present = false;
    ChannelGroupI group;
    DSPI* echo = nullptr;
    uint8_t info[128] = {};
    uint8_t routing = 0; // bit 0 on the master mix, bit 1 bypassed
};

// Per-channel state beyond the shared record.
struct ChannelIT {
    uint8_t volumeColumn = 0, efMemory = 0, gMemory = 0, highOffset = 0, sMemory = 0;
    uint8_t channelSlide = 0, panSlide = 0, globalSlide = 0, tempoSlide = 0, volumeSlide = 0;
    uint8_t vibratoWave = 0, tremoloWave = 0, panbrelloWave = 0;
    bool vibratoFine = false; // kind U
    bool portaReached = false;
    int panbrelloPosition = 0;
    uint8_t panbrelloSpeed = 0, panbrelloDepth = 0;
};

class CodecIT : public MusicSong {
public:
    MusicInstrumentIT* instruments = nullptr;
    int numInstruments = 0;
    PatternIT* packedPatterns = nullptr;
    uint16_t compatibleVersion = 0;
    int rate = 44100;
    bool usesFilters = false;
    ChannelIT it[kMaxChannels];
    PluginSlot slots[kPluginSlots];
    uint8_t channelRouting[kMaxChannels] = {};
    DSPI* channelHead = nullptr;
    DSPI* globalHead = nullptr;
    ItPatternReader reader;
    uint32_t readPosition = 0;
    MusicNote cells[ItPatternReader::kChannels] = {};
    bool rowSkipped = false;
    bool jumpOnRow = false;
    // The channels not idle when the row was read, in order; -1 until a row is read after play.
    // An idle channel stays idle to the row's end: its cell is empty, and only its own tick gives
    // it a voice or a leftover effect. So the later ticks of a row look at these alone (a row
    // walked 64 channels each tick, most of them empty, and the length measure walks every tick).
    uint8_t busy[kMaxChannels] = {};
    int busyCount = -1;
    // Every busy channel was quiet (see quiet) on the last unheard tick after the row's first:
    // nothing changed then, so the next such tick of the row is quiet for all of them again.
    bool ticksQuiet = false;
    // The channels some row read since play named (bit n for channel n). A channel never named
    // has had only empty cells, so it has no voice and no leftover effect: it is idle, and the
    // row's look for busy channels passes it over (most songs name a few of the 64).
    uint64_t namedChannels = 0;

    ~CodecIT() override
    {
        if (filters) {
            for (int i = 0; i < 2 * numVoices; ++i)
                if (filters[i])
                    filters[i]->release();
            SONO_FREE(filters);
            filters = nullptr;
        }
        for (PluginSlot& s : slots)
            if (s.echo)
                s.echo->release();
        if (globalHead)
            globalHead->release();
        if (channelHead)
            channelHead->release();
        if (instruments) {
            for (int i = 0; i < numInstruments; ++i)
                instruments[i].~MusicInstrumentIT();
            SONO_FREE(instruments);
        }
        if (packedPatterns) {
            for (int i = 0; i < allocatedPatterns; ++i)
                if (packedPatterns[i].packed)
                    SONO_FREE(packedPatterns[i].packed);
            SONO_FREE(packedPatterns);
        }
    }

    bool instrumentMode() const { return songFlags & SONG_INSTRUMENTS; }
    bool linear() const { return songFlags & SONG_LINEAR; }
    bool oldEffects() const { return songFlags & SONG_OLD_EFFECTS; }
    bool compatiblePorta() const { return songFlags & SONG_COMPATIBLE_PORTA; }

    Result play(bool fromOpen) override;
    void update(bool audible) override;
    float panOf(const MusicVirtualChannel& v) const override
    {
        int pan = v.pan + v.panDelta;
        if (instrumentMode() && (v.envelopeFlags[ENV_PAN] & ENV_ON))
            pan += v.envelopes[ENV_PAN].current;
        return std::clamp(float(pan) / 31.5f - 1.0f, -1.0f, 1.0f);
    }
    float frequencyOf(const MusicVirtualChannel& v) const override
    {
        int p = v.period + v.periodDelta; // the pitch envelope is already in the delta
        double f;
        if (linear())
            f = std::trunc(8363.0 * std::exp2(double(3840 - p) / 768.0));
        else
            f = double(kAmigaClock) / double(std::max(p, 1));
        return float(f) * float(v.direction);
    }

protected:
    void processRow(bool) override {}
    void processTick() override {}
    Result buildNetwork() override;

private:
    const MusicInstrumentIT* instrumentOf(int number) const
    {
        return number >= 1 && number <= numInstruments && instruments ? &instruments[number - 1] : nullptr;
    }
    static const MusicInstrumentIT* recordOf(const MusicVirtualChannel* v)
    {
        return static_cast<const MusicInstrumentIT*>(v->instrumentRecord);
    }
    int rowsOf(int o) const
    {
        const MusicPattern* p = const_cast<CodecIT*>(this)->patternAtOrder(o);
        return p ? p->rows : 64;
    }
    bool findPlayableOrder();
    void seekRow(int target);
    void channelTick(int i);
    // A channel with an empty cell, no voice and nothing left over from its last row's effect
    // (the letter R's volume is taken back when the next row comes) changes nothing on any tick:
    // it is passed over. Songs leave most of their 64 channels empty.
    bool idle(int i) const
    {
        const MusicNote& cell = cells[i];
        const MusicChannel& c = channels[i];
        return (cell.note | cell.instrument | cell.volume | cell.effect) == 0 && c.voices.next == &c.voices &&
               c.lastEffect == 0 && c.volumeDelta == 0;
    }
    // On an unheard tick after the row's: true when the channel's tick would change nothing. No
    // volume column or effect (so no note delay either), no volume change left to take back, and
    // a voice off any real channel (the length measure's, so no clean-up) whose pan change and
    // whose voices' pitch changes are already cleared: the tick only clears those again.
    bool quiet(int i) const
    {
        const MusicNote& cell = cells[i];
        const MusicChannel& c = channels[i];
        const MusicVirtualChannel* v = c.voice();
        if ((cell.volume | cell.effect | c.lastEffect) != 0 || c.volumeDelta != 0 || !v || v->channel.voices[0] ||
            v->panDelta != 0)
            return false;
        for (const LinkedListNode* n = c.voices.next; n != &c.voices; n = n->next)
            if (static_cast<const MusicVirtualChannel*>(n)->periodDelta != 0)
                return false;
        return true;
    }
    void rowOfChannel(int i, MusicVirtualChannel*& v);
    void noteOn(int i, MusicVirtualChannel*& v, bool porta);
    void effectRow(int i, MusicVirtualChannel* v, int e, int p);
    void effectTick(int i, MusicVirtualChannel* v, int e, int p);
    void volumeColumn(int i, MusicVirtualChannel* v, bool rowTick);
    void updateVoices();
    void updateVoice(MusicChannel& c, MusicVirtualChannel* v);
    void releaseVoice(MusicVirtualChannel* v, int action);
    int targetPeriod(int realNote, uint32_t middleC) const
    {
        realNote = std::clamp(realNote, 0, kKeyMapNotes - 1);
        if (linear())
            return (120 - realNote) * 64 - int(std::trunc(768.0 * std::log(double(middleC) / 8363.0) / 0.693147));
        return int(int64_t(periodAt(realNote)) * 8363 / int64_t(std::max<uint32_t>(middleC, 1)));
    }
    int pitchEnvelopePeriod(const MusicVirtualChannel& v) const;
    void vibrato(MusicVirtualChannel* v, MusicChannel& c, ChannelIT& x);
    void tremolo(MusicVirtualChannel* v, MusicChannel& c, ChannelIT& x);
    void panbrello(MusicVirtualChannel* v, ChannelIT& x);
    void portamento(MusicVirtualChannel* v, MusicChannel& c, ChannelIT& x);
    void arpeggio(MusicVirtualChannel* v, MusicChannel& c);
    bool retrigger(MusicVirtualChannel* v, MusicChannel& c);
    static void tremor(MusicChannel& c);
};

// Fine slides: Fx (x up) or xF (x down) apply once, on the row's first tick.
int fineSlide(int value, uint8_t m)
{
    const int x = m >> 4, y = m & 15;
    if (y == 15 && x)
        return value + x;
    if (x == 15 && y)
        return value - y;
    return value;
}

// Per-tick slides: x0 up, 0y down; anything else leaves the value.
int tickSlide(int value, uint8_t m)
{
    const int x = m >> 4, y = m & 15;
    if (y == 0)
        return value + x;
    if (x == 0)
        return value - y;
    return value;
}

// One step of an envelope; returns whether it ran (the caller sets the voice's bit).
void runEnvelope(const MusicEnvelopeIT& env, MusicEnvelopeState& st, bool keyOff)
{
    const int count = std::min<int>(env.count, kEnvelopePoints);
    auto output = [&st] {
        st.current = st.value >> 16;
        ++st.tick;
    };
    if (st.index >= count) {
        output();
        return;
    }
    if (st.tick < env.tick[st.index]) {
        st.value += st.delta;
        output();
        return;
    }
    // Equal ticks and jumps repeat; a crafted envelope cannot keep this going.
    for (int guard = 0; guard < 4 * kEnvelopePoints; ++guard) {
        if ((env.flags & ENV_SUSTAIN) && st.index == env.sustainEnd && !keyOff) {
            if (env.sustainStart == env.sustainEnd) {
                st.value = env.value[st.index] * 65536;
                st.current = env.value[st.index];
                return;
            }
            st.index = env.sustainStart;
            st.tick = env.tick[st.index] - 1;
            continue;
        }
        if ((env.flags & ENV_LOOP) && st.index == env.loopEnd) {
            if (env.loopStart >= env.loopEnd) {
                st.value = env.value[env.loopStart] * 65536;
                st.current = env.value[env.loopStart];
                return;
            }
            st.index = env.loopStart;
            st.tick = env.tick[st.index] - 1;
            continue;
        }
        if (st.index >= count - 1) {
            st.value = env.value[count - 1] * 65536;
            st.current = env.value[count - 1];
            st.stopped = true;
            return;
        }
        const int span = int(env.tick[st.index + 1]) - st.tick;
        st.delta = span > 0 ? (env.value[st.index + 1] - env.value[st.index]) * 65536 / span : 0;
        st.value = env.value[st.index] * 65536;
        ++st.index;
        if (env.tick[st.index] != st.tick)
            break;
    }
    output();
}

// ---- play and the tick driver ----

// From the current order on, the first entry naming a pattern; 254 is passed over and the end
// (or 255) goes back to the restart order once. False when there is none.
bool CodecIT::findPlayableOrder()
{
    int wraps = 0;
    for (int guard = 0; guard < 2 * 256 + 2; ++guard) {
        if (order >= numOrders || order < 0 || orders[order] == 255) {
            if (++wraps > 1)
                return false;
            order = restartOrder;
            continue;
        }
        if (orders[order] < allocatedPatterns && orders[order] < 254)
            return true;
        ++order;
    }
    return false;
}

// Points the reader at the current order's pattern and unpacks rows up to the target.
void CodecIT::seekRow(int target)
{
    const PatternIT* p = order >= 0 && order < numOrders && orders[order] < allocatedPatterns ? &packedPatterns[orders[order]] : nullptr;
    readPosition = 0;
    for (int r = 0; r <= target; ++r) {
        if (p)
            namedChannels |= reader.unpackRow(p->packed, p->size, &readPosition, cells);
        else
            std::memset(static_cast<void*>(cells), 0, sizeof cells);
    }
}

// Channel volumes become the channels' own, pans come from the header (bit 7 a muted channel),
// and the song starts at its first playable order.
Result CodecIT::play(bool fromOpen)
{
    MusicSong::play(fromOpen);
    busyCount = -1;
    namedChannels = 0; // every channel was made anew
    for (int i = 0; i < numChannels; ++i) {
        channels[i].channelVolume = channels[i].volume;
        channels[i].volume = 64;
        channels[i].pan = std::min(defaultPans[i] & 0x7F, 64); // bit 7 marks a muted channel
        it[i] = ChannelIT{};
    }
    order = 0;
    if (!findPlayableOrder()) { // no playable order: the song is over at once
        finished = true;
        playing = false;
        return fromOpen ? RESULT_OK : ERR_FORMAT;
    }
    row = 0;
    nextRow = nextOrder = -1;
    seekRow(0);
    return RESULT_OK;
}

// One tick. On tick 0: a pending order (skipping markers past the list), a pending row (read in
// place when it is simply the next, else sought), and the visited mark (a row come round ends the
// song). Then every channel's tick, the next row by default, the voices' updates, and the tick
// count with the pattern delays.
void CodecIT::update(bool audible)
{
    if (!playing)
        return;
    if (tick == 0) {
        bool jump = false;
        if (nextOrder >= 0) {
            order = nextOrder;
            if (!findPlayableOrder()) {
                finished = true;
                stop();
                return;
            }
            jump = true;
            if (nextRow < 0)
                nextRow = 0;
        }
        if (nextRow >= 0) {
            if (nextRow >= rowsOf(order))
                nextRow = 0;
            if (jump || nextRow != row + 1)
                seekRow(nextRow);
            else {
                const PatternIT& p = packedPatterns[orders[order]];
                namedChannels |= reader.unpackRow(p.packed, p.size, &readPosition, cells);
            }
            row = nextRow;
        }
        nextRow = nextOrder = -1;
        // A jump (B) is an effect, so its channel is never idle.
        bool jumpSeen = false;
        int count = 0;
        for (uint64_t left = namedChannels; left; left &= left - 1) {
            const int i = __builtin_ctzll(left);
            if (i < numChannels && !idle(i)) {
                busy[count++] = uint8_t(i);
                jumpSeen |= cells[i].effect == fx('B');
            }
        }
        busyCount = count;
        jumpOnRow = jumpSeen;
        rowSkipped = markVisited();
        if (rowSkipped)
            finished = true;
    }
    if (!rowSkipped) {
        if (busyCount < 0) { // a tick before any row was read: every channel
            ticksQuiet = false;
            for (int i = 0; i < numChannels; ++i)
                if (!idle(i))
                    channelTick(i);
        } else if (!(ticksQuiet && tick != 0 && !audible)) {
            // On the row's tick the list was made just now, and one channel's tick leaves the
            // others' idleness as it was; later ticks look again, as a voice may have ended.
            // Unheard, a later tick passes over quiet channels: in the length measure most
            // channels hold a voice that nothing ends, through every tick of long songs.
            const bool rowTick = tick == 0;
            bool allQuiet = !rowTick && !audible;
            const uint8_t* list = busy;
            for (int k = 0, n = busyCount; k < n; ++k) {
                if (!rowTick && idle(list[k]))
                    continue;
                if (!rowTick && !audible && quiet(list[k]))
                    continue;
                allQuiet = false;
                channelTick(list[k]);
            }
            ticksQuiet = allQuiet;
        }
    }
    if (tick == 0 && nextRow < 0 && nextOrder < 0) {
        nextRow = row + 1;
        if (nextRow >= rowsOf(order)) {
            nextOrder = order + 1 >= numOrders ? restartOrder : order + 1;
            nextRow = 0;
        }
    }
    if (audible)
        updateVoices();
    if (++tick >= speed + patternDelay + patternDelay2) {
        patternDelay = patternDelay2 = 0;
        tick = 0;
    }
    rendered += uint32_t(samplesPerTick);
}

// ---- channels ----

// A note delay (SDx) holds the row's note back to tick x; until then the channel does nothing.
// The row's tick reads the cell, later ticks run the effects.
void CodecIT::channelTick(int i)
{
    const MusicNote& cell = cells[i];
    const int e = cell.effect, p = cell.parameter;
    const bool delayed = e == fx('S') && (p >> 4) == 0xD;
    const int rowTick = delayed ? std::max(p & 15, 1) : 0;
    if (tick < rowTick)
        return;
    MusicChannel& c = channels[i];
    MusicVirtualChannel* v = voiceOf(c);
    if (tick == rowTick) {
        rowOfChannel(i, v);
    } else {
        for (LinkedListNode* n = c.voices.next; n != &c.voices; n = n->next)
            static_cast<MusicVirtualChannel*>(n)->periodDelta = 0;
        c.volumeDelta = 0;
        v->panDelta = 0;
        volumeColumn(i, v, false);
        effectTick(i, v, e, p);
    }
}

// The row of one channel: a note or instrument asks for a note (unless the channel is muted), a
// portamento (G, L or volume column) glides to it instead of striking it; then the volume
// column, note off (releases an instrument's voice) or cut, and the row's effect.
void CodecIT::rowOfChannel(int i, MusicVirtualChannel*& v)
{
    const MusicNote& cell = cells[i];
    MusicChannel& c = channels[i];
    const int e = cell.effect;
    if (c.lastEffect == fx('R') && e != fx('R'))
        c.volume = std::clamp(c.volume + c.volumeDelta, 0, 64);
    c.volumeDelta = 0;
    c.lastEffect = uint8_t(e);
    v->panDelta = 0;
    v->noteControl = 0;

    bool ask = false;
    if (cell.note >= 1 && cell.note <= 253 && cell.note - 1 < kKeyMapNotes) { // past the key map: no note
        c.note = uint8_t(cell.note - 1);
        ask = true;
    }
    if (cell.instrument) {
        c.instrument = cell.instrument;
        if (!c.voice())
            ask = true;
    }
    if (ask && instrumentMode() && !instrumentOf(c.instrument))
        ask = false;
    const int vc = cell.volume ? cell.volume - 1 : -1;
    const bool porta = (e == fx('G') || e == fx('L') || (vc >= 193 && vc <= 202)) && v != &dummy;
    if (ask && !(defaultPans[i] & 0x80))
        noteOn(i, v, porta);
    if (v->sample && v->sample != &silentSample && cell.instrument)
        c.volume = v->sample->volume;

    for (LinkedListNode* n = c.voices.next; n != &c.voices; n = n->next)
        static_cast<MusicVirtualChannel*>(n)->periodDelta = 0;
    v->noteControl |= MusicVirtualChannel::NOTE_FREQUENCY | MusicVirtualChannel::NOTE_VOLUME;

    volumeColumn(i, v, true);
    if (cell.note == MusicNote::NOTE_OFF && instrumentMode() && v != &dummy) {
        releaseVoice(v, 1);
    } else if (cell.note == MusicNote::NOTE_CUT) {
        v->noteControl |= MusicVirtualChannel::NOTE_STOP;
    }
    if (e)
        effectRow(i, v, e, cell.parameter);
}

// The channel's note starts. Steps:
//   1. the sample and real note through the instrument's key map (none: no note);
//   2. the instrument's duplicate check on the channel's other voices;
//   3. without portamento: a voice (spawned, or the old one sent to the background by its
//      new-note action) with the sample;
//   4. the target period; without portamento the oscillators reset and the period set;
//   5. the instrument's envelopes restarted (carried when they say so), the key released.
void CodecIT::noteOn(int i, MusicVirtualChannel*& v, bool porta)
{
    MusicChannel& c = channels[i];
    ChannelIT& x = it[i];
    const MusicInstrumentIT* ins = instrumentMode() ? instrumentOf(c.instrument) : nullptr;
    const int sampleNumber = ins ? ins->keyMap[2 * c.note + 1] : c.instrument;
    if (sampleNumber == 0)
        return;
    const int realNote = ins ? ins->keyMap[2 * c.note] : c.note;
    if (realNote >= kKeyMapNotes) // mapped past the tables: no note
        return;
    MusicSample* smp = sampleOf(sampleNumber);

    // Duplicate check: the channel's voices playing the same note, sample or instrument (by the
    // instrument's type) are cut, released or faded.
    if (ins && ins->duplicateType) {
        for (LinkedListNode* n = c.voices.next; n != &c.voices; n = n->next) {
            MusicVirtualChannel* w = static_cast<MusicVirtualChannel*>(n);
            const bool match = (ins->duplicateType == 1 && w->note == c.note) ||
                               (ins->duplicateType == 2 && w->sampleNumber == sampleNumber) ||
                               (ins->duplicateType == 3 && w->instrument == c.instrument);
            if (match)
                releaseVoice(w, ins->duplicateAction == 0 ? 0 : ins->duplicateAction == 1 ? 1 : 2);
        }
    }
    // A new note (not a portamento): the old voice, by the new-note action, is cut, released, faded
    // or left playing in the background, and the note gets a voice of its own.
    if (!porta) {
        if (v == &dummy) {
            v = spawn(c, smp);
        } else if (ins && v->newNoteAction != 0) {
            if (v->newNoteAction == 2)
                releaseVoice(v, 1);
            else if (v->newNoteAction == 3)
                releaseVoice(v, 2);
            v->background = true;
            if (c.volume == 0)
                v->noteControl |= MusicVirtualChannel::NOTE_STOP;
            v = spawn(c, smp);
        }
        if (ins) {
            v->newNoteAction = ins->newNoteAction;
            for (int k = 0; k < 3; ++k)
                v->envelopeFlags[k] = ins->envelopes[k].flags;
            v->background = false;
        }
        v->sample = smp;
        v->sampleNumber = uint8_t(sampleNumber);
        v->instrument = c.instrument;
        v->note = c.note;
        v->instrumentRecord = ins;
    }
    // The period to reach; a struck note starts there with its waveforms restarted, and its pan from
    // the channel, the instrument, the sample and the pitch-pan separation, in that order.
    c.targetPeriod = targetPeriod(realNote, smp->middleC);
    if (!porta) {
        c.vibratoPosition = c.tremoloPosition = 0;
        x.panbrelloPosition = 0;
        c.tremorCounter = c.retrigCounter = 0;
        v->period = c.targetPeriod;
        v->pan = c.pan;
        v->direction = 1;
        if (ins && !(ins->defaultPan & 0x80))
            v->pan = ins->defaultPan * 64 / 63;
        if (smp->pan & 0x80)
            v->pan = smp->pan & 0x7F;
        if (ins)
            v->pan += int(std::trunc(double(c.note - ins->pitchPanCentre) * ins->pitchPanSeparation / 8.0));
        v->pan = std::clamp(v->pan, 0, 64);
        v->sampleVolume = ins ? smp->globalVolume * ins->globalVolume / 128 : smp->globalVolume;
        v->noteControl = MusicVirtualChannel::NOTE_PAN | MusicVirtualChannel::NOTE_TRIGGER;
    }
    // The instrument's envelopes restart (those that carry keep their place across notes) and the
    // fade-out is lifted.
    if (ins && (!porta || compatiblePorta())) {
        v->keyOff = false;
        for (int k = 0; k < 3; ++k) {
            if ((ins->envelopes[k].flags & ENV_CARRY) && v->newNoteAction != 0)
                continue;
            v->envelopes[k] = MusicEnvelopeState{};
            if (k == ENV_VOLUME) {
                v->envelopes[k].value = 64 << 16;
                v->envelopes[k].current = 64;
            }
        }
        v->fading = false;
        v->fadeVolume = 1024;
        v->autoVibratoPosition = v->autoVibratoSweep = 0;
    }
}

// 0 stop, 1 note off, 2 fade.
void CodecIT::releaseVoice(MusicVirtualChannel* v, int action)
{
    if (v == &dummy)
        return;
    if (action == 0) {
        v->noteControl |= MusicVirtualChannel::NOTE_STOP;
    } else if (action == 1) {
        v->keyOff = true;
        const MusicInstrumentIT* ins = recordOf(v);
        if (!(v->envelopeFlags[ENV_VOLUME] & ENV_ON) || (ins && (ins->envelopes[ENV_VOLUME].flags & ENV_LOOP)))
            v->fading = true;
    } else {
        v->fading = true;
    }
}

// The volume column of channel i, by its value's range (row part when rowTick, else the tick
// part):
//   1. 0-64: the volume;
//   2. 65-84: fine volume slides (row); 85-104: volume slides (ticks); 105-124: pitch slides
//      down and up (each tick), sharing the E and F effects' memory;
//   3. 128-192: the pan;
//   4. 193-202: tone portamento at a speed from its table;
//   5. 203-212: vibrato depth, for a voice the channel still drives.
void CodecIT::volumeColumn(int i, MusicVirtualChannel* v, bool rowTick)
{
    const MusicNote& cell = cells[i];
    if (!cell.volume)
        return;
    MusicChannel& c = channels[i];
    ChannelIT& x = it[i];
    const int vc = cell.volume - 1;
    if (vc <= 64) {
        // 0-64: the volume.
        if (rowTick)
            c.volume = vc;
    } else if (vc <= 84) {
        // 65-84: fine volume slides, on the row only.
        if (rowTick) {
            const bool up = vc <= 74;
            const int m = vc - (up ? 65 : 75);
            if (m)
                x.volumeColumn = uint8_t(m);
            c.volume = std::clamp(c.volume + (up ? x.volumeColumn : -x.volumeColumn), 0, 64);
        }
    } else if (vc <= 104) {
        // 85-104: volume slides on the ticks; the row only takes the memory.
        const bool up = vc <= 94;
        const int m = vc - (up ? 85 : 95);
        if (rowTick) {
            if (m)
                x.volumeColumn = uint8_t(m);
        } else {
            c.volume = std::clamp(c.volume + (up ? x.volumeColumn : -x.volumeColumn), 0, 64);
        }
    } else if (vc <= 124) {
        // 105-124: pitch slides down and up.
        const bool down = vc <= 114;
        const int m = vc - (down ? 105 : 115);
        if (rowTick && m)
            x.efMemory = uint8_t(m);
        if (down) {
            v->period += x.efMemory * 16;
        } else {
            v->period -= x.efMemory * 16;
            if (v->period < 1)
                v->noteControl |= MusicVirtualChannel::NOTE_STOP;
        }
        v->noteControl |= MusicVirtualChannel::NOTE_FREQUENCY;
    } else if (vc >= 128 && vc <= 192) {
        // 128-192: pan.
        if (rowTick) {
            c.pan = vc - 128;
            v->pan = c.pan;
            v->noteControl |= MusicVirtualChannel::NOTE_PAN;
        }
    } else if (vc >= 193 && vc <= 202) {
        // 193-202: tone portamento.
        if (rowTick) {
            const int s = vc - 193;
            if (s) {
                if (compatiblePorta())
                    x.gMemory = uint8_t(s * 16);
                else
                    x.efMemory = uint8_t(s * 16);
            }
            c.portaTarget = c.targetPeriod;
            if (cell.note)
                x.portaReached = false;
        } else {
            portamento(v, c, x);
        }
    } else if (vc >= 203 && vc <= 212 && !v->background) {
        // 203-212: vibrato depth.
        if (rowTick) {
            const int d = vc - 203;
            if (d) {
                c.vibratoDepth = uint8_t(d);
                x.vibratoFine = false;
            }
            if (!oldEffects())
                vibrato(v, c, x);
        } else {
            vibrato(v, c, x);
        }
    }
}

// The row part of channel i's effect letter, in two steps:
//   1. the song and channel effects, which apply whatever voice the channel has: speed, jumps
//      and breaks, channel volume, sample offset, the S commands, tempo, global volume;
//   2. the voice effects, only for a voice the channel still drives (not one in the background):
//      slides and fine slides, portamento, vibrato, tremor, arpeggio, retrigger, panning,
//      tremolo, panbrello and the MIDI macros, each keeping its parameter when given 0.
void CodecIT::effectRow(int i, MusicVirtualChannel* v, int e, int p)
{
    MusicChannel& c = channels[i];
    ChannelIT& x = it[i];
    const bool follows = !v->background;
    const int px = p >> 4, py = p & 15;
    // 1. Song and channel effects.
    switch (e) {
    // Axx: speed in ticks per row.
    case fx('A'):
        if (p)
            speed = p;
        break;
    // Bxx: to order xx.
    case fx('B'):
        nextOrder = p < numOrders ? p : 0;
        nextRow = 0;
        break;
    // Cxx: to row xx of the next order (row 0 when past the pattern's end).
    case fx('C'): {
        nextRow = p >= rowsOf(order) ? 0 : p;
        if (!jumpOnRow)
            nextOrder = order + 1 < numOrders ? order + 1 : 0;
        break;
    }
    // Mxx: channel volume.
    case fx('M'): c.channelVolume = std::min(p, 64); break;
    // Oxx: sample offset, with SAx as its high part; never past the sample's loop end.
    case fx('O'):
        if (v->sample && v->sample != &silentSample) {
            if (p)
                c.offsetParameter = uint8_t(p);
            const uint64_t offset = (uint64_t(x.highOffset) * 256 + c.offsetParameter) * 256;
            const uint64_t last = uint64_t(v->sample->loopStart) + v->sample->loopLength;
            v->sampleOffset = uint32_t(std::min<uint64_t>(offset, last ? last - 1 : 0));
        }
        break;
    case fx('S'): {
        // Sxy: the sub-command keeps its own memory.
        const int s = p ? p : x.sMemory;
        if (p)
            x.sMemory = uint8_t(p);
        if (s < 0x30 || s > 0xEF)
            break;
        const int sx = s >> 4, sy = s & 15;
        switch (sx) {
        case 3: x.vibratoWave = uint8_t(sy & 3); break;
        case 4: x.tremoloWave = uint8_t(sy & 3); break;
        case 5: x.panbrelloWave = uint8_t(sy & 3); break;
        // S3x-S5x: waveforms of vibrato, tremolo and panbrello; S6x: x extra ticks on this row.
        case 6: patternDelay2 += sy; break;
        case 7:
            if (!instrumentMode())
                break;
            // S70-S72 act on the background voices: cut, off or fade; S73-S76 set the new note action;
            // S77/S78 turn the volume envelope off/on.
            if (sy <= 2) {
                for (LinkedListNode* n = c.voices.next; n != &c.voices; n = n->next) {
                    MusicVirtualChannel* w = static_cast<MusicVirtualChannel*>(n);
                    if (w->background)
                        releaseVoice(w, sy);
                }
            } else if (sy <= 6) {
                v->newNoteAction = uint8_t(sy - 3);
            } else if (sy == 7) {
                v->envelopeFlags[ENV_VOLUME] &= uint8_t(~ENV_ON);
            } else if (sy == 8) {
                v->envelopeFlags[ENV_VOLUME] |= ENV_ON;
            }
            break;
        // S8x: pan.
        case 8:
            c.pan = sy * 4;
            if (follows)
                v->pan = c.pan;
            v->noteControl |= MusicVirtualChannel::NOTE_PAN;
            break;
        // S9E/S9F: play forwards/backwards.
        case 9:
            if (sy == 0xE || sy == 0xF) {
                v->direction = sy == 0xE ? 1 : -1;
                v->noteControl |= MusicVirtualChannel::NOTE_FREQUENCY;
            }
            break;
        // SAx: the high part of the sample offset.
        case 0xA: x.highOffset = uint8_t(sy); break;
        // SBx: pattern loop.
        case 0xB: patternLoop(c, sy); break;
        // SEx: the row repeats x times.
        case 0xE: patternDelay = sy * speed; break;
        default: break;
        }
        break;
    }
    // Txx: tempo from 0x20 up; below, a tempo slide.
    case fx('T'): {
        const int t = p ? p : x.tempoSlide;
        if (p)
            x.tempoSlide = uint8_t(p);
        if (t >= 0x20)
            setBPM(t);
        else
            effectTick(i, v, e, t); // T0y and T1y also slide on the row
        break;
    }
    // Vxx: global volume, at most 128.
    case fx('V'):
        globalVolume = std::min(p, 128);
        break;
    // Wxy: global volume slide, fine forms on the row.
    case fx('W'):
        if (p)
            x.globalSlide = uint8_t(p);
        globalVolume = std::clamp(fineSlide(globalVolume, x.globalSlide), 0, 128);
        break;
    default: break;
    }
    // 2. Voice effects.
    if (!follows)
        return;
    switch (e) {
    // Dxy, and Kxy/Lxy (the slide beside vibrato or tone portamento): volume slide, fine forms on the row.
    case fx('D'):
    case fx('K'):
    case fx('L'):
        if (p)
            c.volumeSlide = uint8_t(p);
        c.volume = std::clamp(fineSlide(c.volume, c.volumeSlide), 0, 64);
        v->noteControl |= MusicVirtualChannel::NOTE_VOLUME;
        if (e == fx('K') && !oldEffects())
            vibrato(v, c, x);
        if (e == fx('L')) {
            c.portaTarget = c.targetPeriod;
            if (cells[i].note)
                x.portaReached = false;
        }
        break;
    // Nxy: channel volume slide.
    case fx('N'):
        if (p)
            x.channelSlide = uint8_t(p);
        c.channelVolume = std::clamp(fineSlide(c.channelVolume, x.channelSlide), 0, 64);
        v->noteControl |= MusicVirtualChannel::NOTE_VOLUME;
        break;
    // Exx/Fxx: pitch slide down/up.
    case fx('E'):
    case fx('F'): {
        if (p)
            x.efMemory = uint8_t(p);
        const int m = x.efMemory, sign = e == fx('E') ? 1 : -1;
        // Only the fine (Fx) and extra fine (Ex) forms act on the row.
        if (m >= 0xF0)
            v->period += sign * 4 * (m & 15);
        else if (m >= 0xE0)
            v->period += sign * (m & 15);
        if (sign < 0 && v->period < 1)
            v->noteControl |= MusicVirtualChannel::NOTE_STOP;
        v->noteControl |= MusicVirtualChannel::NOTE_FREQUENCY;
        break;
    }
    // Gxx: tone portamento, its memory shared with E and F unless the song keeps them apart.
    case fx('G'):
        if (p) {
            if (compatiblePorta())
                x.gMemory = uint8_t(p);
            else
                x.efMemory = uint8_t(p);
        }
        c.portaTarget = c.targetPeriod;
        if (cells[i].note)
            x.portaReached = false;
        break;
    // Hxy: vibrato at speed x, depth y; the new effects start it on the row itself.
    case fx('H'):
        if (px)
            c.vibratoSpeed = uint8_t(px);
        if (py)
            c.vibratoDepth = uint8_t(py);
        x.vibratoFine = false;
        if (!oldEffects())
            vibrato(v, c, x);
        break;
    // Uxy: fine vibrato, four times finer than H.
    case fx('U'):
        if (px)
            c.vibratoSpeed = uint8_t(px);
        if (py) {
            c.vibratoDepth = uint8_t(py);
            x.vibratoFine = true;
        }
        if (!oldEffects())
            vibrato(v, c, x);
        break;
    // Ixy: tremor, x + 1 ticks on and y + 1 off.
    case fx('I'):
        if (p) {
            c.tremorOn = uint8_t(px + 1);
            c.tremorOff = uint8_t(py + 1);
        }
        tremor(c);
        break;
    // Jxy: arpeggio.
    case fx('J'):
        if (p)
            c.arpeggio = uint8_t(p);
        arpeggio(v, c);
        break;
    // Pxy: pan slide.
    case fx('P'):
        if (p)
            x.panSlide = uint8_t(p);
        // Only the fine forms (xF and Fy) act on the row; the others slide on the ticks.
        if ((x.panSlide & 15) == 15 && (x.panSlide >> 4))
            c.pan -= x.panSlide >> 4;
        else if ((x.panSlide >> 4) == 15 && (x.panSlide & 15))
            c.pan += x.panSlide & 15;
        c.pan = std::clamp(c.pan, 0, 64);
        v->pan = c.pan;
        v->noteControl |= MusicVirtualChannel::NOTE_PAN;
        break;
    // Qxy: retrigger every y ticks, the volume changed by kind x.
    case fx('Q'):
        if (p) {
            c.retrigType = uint8_t(px);
            c.retrigInterval = uint8_t(py);
        }
        retrigger(v, c);
        break;
    // Rxy: tremolo at speed x, depth y.
    case fx('R'):
        if (px)
            c.tremoloSpeed = uint8_t(px);
        if (py)
            c.tremoloDepth = uint8_t(py);
        tremolo(v, c, x);
        break;
    // Xxx: the pan set directly, 0-255 divided by 4.
    case fx('X'):
        c.pan = p / 4;
        v->pan = c.pan;
        v->noteControl |= MusicVirtualChannel::NOTE_PAN;
        break;
    // Yxy: panbrello at speed x, depth y.
    case fx('Y'):
        if (px)
            x.panbrelloSpeed = uint8_t(px);
        if (py)
            x.panbrelloDepth = uint8_t(py);
        panbrello(v, x);
        break;
    default: break;
    }
}

// The tick part of channel i's effect letter, in two steps like effectRow:
//   1. the song and channel effects (the S commands' note cut and delay, tempo slides, global
//      volume slides);
//   2. for a voice the channel still drives: slides, portamento, vibrato, tremor, arpeggio,
//      panning slides, retrigger, tremolo, panbrello.
void CodecIT::effectTick(int i, MusicVirtualChannel* v, int e, int p)
{
    MusicChannel& c = channels[i];
    ChannelIT& x = it[i];
    // 1. Song and channel effects.
    switch (e) {
    case fx('S'): {
        const int s = p ? p : x.sMemory;
        // SCx: the note is cut on tick x (tick 1 for SC0).
        if ((s >> 4) == 0xC && tick == std::max(s & 15, 1)) {
            c.volume = 0;
            v->noteControl |= MusicVirtualChannel::NOTE_STOP | MusicVirtualChannel::NOTE_VOLUME;
        }
        return;
    }
    case fx('T'): {
        const int t = p ? p : x.tempoSlide;
        // T0y slides the tempo down, T1y up, by y each tick.
        if ((t >> 4) == 0)
            setBPM(tempo - (t & 15));
        else if ((t >> 4) == 1)
            setBPM(tempo + (t & 15));
        return;
    }
    // Wxy: global volume slide.
    case fx('W'):
        globalVolume = std::clamp(tickSlide(globalVolume, x.globalSlide), 0, 128);
        v->noteControl |= MusicVirtualChannel::NOTE_VOLUME;
        return;
    default: break;
    }
    // 2. Voice effects, only for a voice the channel still drives.
    if (v->background)
        return;
    switch (e) {
    case fx('D'):
    case fx('K'):
    case fx('L'):
        // The slide beside vibrato (K) or tone portamento (L) runs that effect too.
        if (e == fx('K'))
            vibrato(v, c, x);
        if (e == fx('L'))
            portamento(v, c, x);
        c.volume = std::clamp(tickSlide(c.volume, c.volumeSlide), 0, 64);
        v->noteControl |= MusicVirtualChannel::NOTE_VOLUME;
        break;
    case fx('E'):
    case fx('F'):
        // Fine forms did their work on the row; the plain slide moves four units per step.
        if (x.efMemory < 0xE0) {
            v->period += (e == fx('E') ? 4 : -4) * x.efMemory;
            if (v->period < 1)
                v->noteControl |= MusicVirtualChannel::NOTE_STOP;
            v->noteControl |= MusicVirtualChannel::NOTE_FREQUENCY;
        }
        break;
    case fx('N'):
        c.channelVolume = std::clamp(tickSlide(c.channelVolume, x.channelSlide), 0, 64);
        v->noteControl |= MusicVirtualChannel::NOTE_VOLUME;
        break;
    case fx('G'): portamento(v, c, x); break;
    case fx('H'):
    case fx('U'): vibrato(v, c, x); break;
    case fx('I'): tremor(c); break;
    case fx('J'): arpeggio(v, c); break;
    case fx('P'):
        // Pan slides on the ticks take only the plain forms (Px0 and P0y).
        if ((x.panSlide & 15) == 0)
            c.pan -= x.panSlide >> 4; // Px0 left
        else if ((x.panSlide >> 4) == 0)
            c.pan += x.panSlide & 15; // P0y right
        c.pan = std::clamp(c.pan, 0, 64);
        v->pan = c.pan;
        v->noteControl |= MusicVirtualChannel::NOTE_PAN;
        break;
    case fx('Q'): retrigger(v, c); break;
    case fx('R'): tremolo(v, c, x); break;
    case fx('Y'): panbrello(v, x); break;
    default: break;
    }
}

// ---- effect routines ----

// One tick of vibrato: the period moves by the waveform at the position, scaled by the depth.
void CodecIT::vibrato(MusicVirtualChannel* v, MusicChannel& c, ChannelIT& x)
{
    // The position is a signed 6-bit phase; the waveform gives the offset at it.
    const int p = int8_t(uint8_t(c.vibratoPosition));
    const int w = waveformValue(x.vibratoWave, p);
    int next = p + c.vibratoSpeed;
    if (next > 31)
        next -= 64;
    // The plain vibrato's step is kept even; the old effects double its depth.
    if (!x.vibratoFine) {
        int delta = (c.vibratoDepth * w / 64) & ~1;
        if (oldEffects())
            delta *= 2;
        v->periodDelta += next >= 0 ? -delta : delta;
    } else {
        // Fine vibrato: a quarter of the depth's reach.
        int delta = c.vibratoDepth * w / 128;
        if (oldEffects())
            delta *= 2;
        v->periodDelta += p >= 0 ? delta : -delta;
    }
    // The position wraps within -32..31.
    c.vibratoPosition = next;
    v->noteControl |= MusicVirtualChannel::NOTE_FREQUENCY;
}

// Tremolo on the channel's volume (IT keeps it per channel): depth times the waveform, kept
// within 0..64; the random waveform plays as a sine.
void CodecIT::tremolo(MusicVirtualChannel* v, MusicChannel& c, ChannelIT& x)
{
    const int p = int8_t(uint8_t(c.tremoloPosition));
    const int w = waveformValue(x.tremoloWave == 3 ? 0 : x.tremoloWave, p);
    int delta = c.tremoloDepth * w / 64;
    if (p >= 0)
        delta = std::min(delta, 64 - c.volume);
    else
        delta = -std::min(delta, c.volume);
    c.volumeDelta = delta;
    int next = p + c.tremoloSpeed;
    if (next > 31)
        next -= 64;
    c.tremoloPosition = next;
    v->noteControl |= MusicVirtualChannel::NOTE_VOLUME;
}

// Panbrello: the voice's pan swings by depth times a sine, ramp or square over a 256-step cycle,
// kept within 0..64.
void CodecIT::panbrello(MusicVirtualChannel* v, ChannelIT& x)
{
    const int p = x.panbrelloPosition & 255;
    int w = 0;
    switch (x.panbrelloWave) {
    case 1: w = (128 - p) / 2; break;
    case 2: w = p < 128 ? 64 : -64; break;
    default: w = kFineSineTable[p]; break;
    }
    const int delta = x.panbrelloDepth * w / 32;
    v->panDelta = std::clamp(v->pan + delta, 0, 64) - v->pan;
    x.panbrelloPosition = p + x.panbrelloSpeed;
    if (x.panbrelloPosition > 255)
        x.panbrelloPosition -= 256;
    v->noteControl |= MusicVirtualChannel::NOTE_PAN;
}

// Tone portamento towards the target period; compatible-portamento songs keep G's speed apart
// from E and F's. Once reached it stays, until the next note.
void CodecIT::portamento(MusicVirtualChannel* v, MusicChannel& c, ChannelIT& x)
{
    if (x.portaReached || v == &dummy)
        return;
    const int step = 4 * (compatiblePorta() ? x.gMemory : x.efMemory);
    if (v->period < c.portaTarget) {
        v->period = std::min(v->period + step, c.portaTarget);
    } else if (v->period > c.portaTarget) {
        v->period = std::max(v->period - step, c.portaTarget);
    }
    if (v->period == c.portaTarget)
        x.portaReached = true;
    v->noteControl |= MusicVirtualChannel::NOTE_FREQUENCY;
}

// Arpeggio: the note, then x, then y semitones up, one each tick; linear periods move 64 units a
// semitone, Amiga periods are looked up for the sample's rate.
void CodecIT::arpeggio(MusicVirtualChannel* v, MusicChannel& c)
{
    const int phase = tick % 3;
    const int n = phase == 1 ? c.arpeggio >> 4 : phase == 2 ? c.arpeggio & 15 : 0;
    if (linear()) {
        v->periodDelta -= n * 64;
    } else {
        const int64_t mc = std::max<uint32_t>(v->sample ? v->sample->middleC : 8363, 1);
        v->periodDelta = int((int64_t(periodAt(c.note + n)) * 8363 / mc) - (int64_t(periodAt(c.note)) * 8363 / mc));
    }
    v->noteControl |= MusicVirtualChannel::NOTE_FREQUENCY;
}

// True when the note started again: the channel is done for this tick.
bool CodecIT::retrigger(MusicVirtualChannel* v, MusicChannel& c)
{
    bool fired = false;
    if (c.retrigCounter && !v->background && c.retrigInterval && c.retrigCounter % c.retrigInterval == 0) {
        c.volume = retrigVolume(c.volume, c.retrigType, false);
        v->noteControl |= MusicVirtualChannel::NOTE_VOLUME | MusicVirtualChannel::NOTE_PAN | MusicVirtualChannel::NOTE_TRIGGER;
        fired = true;
    }
    ++c.retrigCounter;
    return fired;
}

void CodecIT::tremor(MusicChannel& c)
{
    if (c.tremorCounter >= c.tremorOn)
        c.volumeDelta = -c.volume;
    if (++c.tremorCounter >= c.tremorOn + c.tremorOff)
        c.tremorCounter = 0;
}

// The pitch envelope as a period offset (half-semitone steps).
int CodecIT::pitchEnvelopePeriod(const MusicVirtualChannel& v) const
{
    const int value = v.envelopes[ENV_PITCH].current;
    if (linear())
        return value * 32;
    const int64_t mc = std::max<uint32_t>(v.sample ? v.sample->middleC : 8363, 1);
    auto at = [&](int note) { return int64_t(periodAt(note)) * 8363 / mc; };
    const int note = v.owner ? v.owner->note : v.note;
    const int semis = value / 2;
    int64_t raised = at(note + semis);
    if (value % 2)
        raised = (raised + at(note + semis + (value > 0 ? 1 : -1))) / 2;
    return int(at(note) - raised);
}

// ---- voices ----

void CodecIT::updateVoices()
{
    for (int i = 0; i < numChannels; ++i) {
        if (defaultPans[i] & 0x80)
            continue;
        MusicChannel& c = channels[i];
        for (LinkedListNode* n = c.voices.next; n != &c.voices;) {
            MusicVirtualChannel* v = static_cast<MusicVirtualChannel*>(n);
            n = n->next;
            updateVoice(c, v);
        }
    }
}

// One voice's values for this tick:
//   1. the instrument's envelopes (volume, pan, pitch or filter) and the fade-out;
//   2. the sample's auto-vibrato;
//   3. the channel's volume (a background voice keeps its own);
//   4. at a trigger, the voice's filter and its plugin slot's group;
//   5. the final volume and period handed to the voice, a backwards start placed at the end;
//   6. the filter's cutoff and resonance from the instrument and the filter envelope.
void CodecIT::updateVoice(MusicChannel& c, MusicVirtualChannel* v)
{
    using V = MusicVirtualChannel;
    if (!v->sample || v->sample == &silentSample)
        v->noteControl &= uint8_t(~V::NOTE_TRIGGER);
    const MusicInstrumentIT* ins = instrumentMode() ? recordOf(v) : nullptr;
    int pitch = 0;
    bool filterEnvelope = false;
    // 1. Envelopes and fade-out.
    if (ins) {
        if (v->envelopeFlags[ENV_VOLUME] & ENV_ON) {
            MusicEnvelopeState& st = v->envelopes[ENV_VOLUME];
            if (st.stopped) {
                v->fading = true;
                if (st.current == 0)
                    v->noteControl |= V::NOTE_STOP;
            } else {
                runEnvelope(ins->envelopes[ENV_VOLUME], st, v->keyOff);
            }
            v->noteControl |= V::NOTE_VOLUME;
        }
        if ((v->envelopeFlags[ENV_PAN] & ENV_ON) && !v->envelopes[ENV_PAN].stopped) {
            runEnvelope(ins->envelopes[ENV_PAN], v->envelopes[ENV_PAN], v->keyOff);
            v->noteControl |= V::NOTE_PAN;
        }
        if (v->envelopeFlags[ENV_PITCH] & ENV_ON) {
            if (!v->envelopes[ENV_PITCH].stopped)
                runEnvelope(ins->envelopes[ENV_PITCH], v->envelopes[ENV_PITCH], v->keyOff);
            filterEnvelope = v->envelopeFlags[ENV_PITCH] & ENV_FILTER;
            if (!filterEnvelope) {
                pitch = pitchEnvelopePeriod(*v);
                v->noteControl |= V::NOTE_FREQUENCY;
            }
        }
        if (v->fading) {
            v->fadeVolume = std::max(v->fadeVolume - ins->fadeOut, 0);
            if (v->fadeVolume > 0)
                v->noteControl |= V::NOTE_VOLUME;
            else
                v->noteControl |= V::NOTE_STOP;
        }
    }
    // 2. Auto-vibrato.
    const MusicSample* smp = v->sample ? v->sample : &silentSample;
    if (smp->vibratoDepth) {
        const int p = v->autoVibratoPosition & 255;
        int w = 0;
        switch (smp->vibratoType) {
        case 1: w = (128 - ((p + 128) % 256)) / 2; break;
        case 2: w = p < 128 ? 64 : -64; break;
        default: w = kFineSineTable[p]; break;
        }
        v->periodDelta -= int(int64_t(smp->vibratoDepth) * v->autoVibratoSweep * w / (int64_t(1) << 23));
        v->autoVibratoSweep = std::min(v->autoVibratoSweep + 2 * smp->vibratoRate, 65536);
        v->autoVibratoPosition = p + smp->vibratoSpeed;
        if (v->autoVibratoPosition > 255)
            v->autoVibratoPosition -= 256;
        v->noteControl |= V::NOTE_FREQUENCY;
    }
    // 3. The channel's volume.
    if (!v->background) {
        v->volume = c.volume;
        v->volumeDelta = c.volumeDelta;
    } else {
        v->volumeDelta = 0;
    }
    // 4. Filter and plugin slot at a trigger.
    const bool filtered = ins && (ins->cutoff & 0x80) && !(ins->cutoff == 255 && !filterEnvelope);
    if (v->noteControl & V::NOTE_TRIGGER) {
        v->wantFilter = filtered && filters;
        int slot = ins && (ins->midiChannel & 0x80) ? ins->midiChannel & 0x7F : -1;
        if (channelRouting[c.index])
            slot = channelRouting[c.index];
        v->targetGroup = slot >= 0 && slot < kPluginSlots && slots[slot].echo && !(slots[slot].routing & 1)
                             ? &slots[slot].group
                             : nullptr;
    }
    // 5. Volume and period to the voice.
    double volume = double(v->volume + v->volumeDelta) * v->sampleVolume * c.channelVolume * globalVolume * masterVolume;
    if (ins)
        volume *= double(v->envelopeFlags[ENV_VOLUME] & ENV_ON ? v->envelopes[ENV_VOLUME].current : 64) * v->fadeVolume *
                  (1.0 / 562949953421312.0); // 2^-49
    else
        volume *= 1.0 / 8589934592.0; // 2^-33
    v->periodDelta -= pitch;
    const bool backwards = v->direction < 0 && (v->noteControl & V::NOTE_TRIGGER);
    applyVoice(v, float(std::max(volume, 0.0)));
    if (backwards && v->sample && v->sample->length)
        v->channel.setPosition(v->sample->length - 1, TIMEUNIT_PCM);
    // 6. The filter's settings.
    if (filtered && filters && v->poolIndex >= 0 && filters[v->poolIndex] && v->wantFilter) {
        const int n = filterEnvelope ? int(v->envelopes[ENV_PITCH].current * 32 / 4) : 256;
        const double o = double(ins->cutoff & 127) * (n + 256);
        double f = 110.0 * std::exp2(o / ((songFlags & SONG_EXTENDED_FILTER) ? 10240.0 : 12288.0) + 0.25);
        f = std::clamp(f, 120.0, std::min(20000.0, rate / 2.0));
        filters[v->poolIndex]->setParameter(0, float(f));
        filters[v->poolIndex]->setParameter(1, float(ins->resonance & 127));
    }
    v->noteControl = 0;
    v->cleanUp();
}

// ---- the mixing network ----

Result CodecIT::buildNetwork()
{
    DSPDescription d;
    d.version = 0x10100;
    SONO_strncpy(d.name, "SONO IT global effect head unit", 31);
    Result r = system->createDSP(&d, &globalHead);
    if (r != RESULT_OK)
        return r;
    SONO_strncpy(d.name, "SONO IT channel head unit", 31);
    if ((r = system->createDSP(&d, &channelHead)) != RESULT_OK)
        return r;
    globalHead->setDefaults(float(rate), 1.0f, 0.0f, 128);
    channelHead->setDefaults(float(rate), 1.0f, 0.0f, 128);
    globalHead->setFlag(DSPI::FLAG_ACTIVE, true);
    channelHead->setFlag(DSPI::FLAG_ACTIVE, true);
    if ((r = target->addInput(globalHead, nullptr)) != RESULT_OK || (r = globalHead->addInput(channelHead, nullptr)) != RESULT_OK)
        return r;
    group.dspTarget = channelHead;
    system->flushDSPConnectionRequests(true);
    for (PluginSlot& s : slots) {
        if (!s.echo)
            continue;
        s.echo->setFlag(DSPI::FLAG_BYPASS, s.routing & 2);
        s.echo->setFlag(DSPI::FLAG_ACTIVE, true);
        if (s.routing & 1) {
            // Between the global head and the final mixdown.
            DSPI* before = target->numInputs() ? target->input(0) : globalHead;
            target->disconnectFrom(before);
            system->flushDSPConnectionRequests(true);
            if ((r = target->addInput(s.echo, nullptr)) != RESULT_OK || (r = s.echo->addInput(before, nullptr)) != RESULT_OK)
                return r;
        } else if ((r = globalHead->addInput(s.echo, nullptr)) != RESULT_OK) {
            return r;
        }
        system->flushDSPConnectionRequests(true);
    }
    if (usesFilters) {
        filters = static_cast<DSPI**>(SONO_CALLOC(sizeof(DSPI*) * size_t(2 * numVoices)));
        if (!filters)
            return ERR_MEMORY;
        for (int i = 0; i < 2 * numVoices; ++i)
            if ((r = system->createDSPByType(4, &filters[i])) != RESULT_OK)
                return r;
    }
    system->flushDSPConnectionRequests(true);
    return target->updateTreeLevel(0);
}

// ---- the loader ----

Result readEnvelope(const uint8_t* b, MusicEnvelopeIT& env, bool pitch)
{
    const uint8_t flags = b[0];
    env.count = b[1];
    if (env.count > kEnvelopePoints) // past the record's points
        return ERR_FORMAT;
    env.loopStart = b[2];
    env.loopEnd = b[3];
    env.sustainStart = b[4];
    env.sustainEnd = b[5];
    for (int k = 0; k < kEnvelopePoints; ++k) {
        const int8_t value = int8_t(b[6 + 3 * k]);
        // Volume levels run 0 to 64, pan and pitch -32 to 32.
        env.value[k] = pitch ? int8_t(std::clamp<int>(value, -32, 32)) : int8_t(std::clamp<int>(b[6 + 3 * k], 0, 64));
        env.tick[k] = le16(b + 7 + 3 * k);
    }
    env.flags = 0;
    if (env.count >= 2) {
        env.flags = uint8_t((flags & 1 ? ENV_ON : 0) | (flags & 4 ? ENV_SUSTAIN : 0) | (flags & 2 ? ENV_LOOP : 0) |
                            (flags & 8 ? ENV_CARRY : 0) | (flags & 0x80 ? ENV_FILTER : 0));
        // Loop points past the envelope's points would index beyond them.
        if (env.loopStart >= env.count || env.loopEnd >= env.count)
            env.flags &= uint8_t(~ENV_LOOP);
        if (env.sustainStart >= env.count || env.sustainEnd >= env.count)
            env.flags &= uint8_t(~ENV_SUSTAIN);
    }
    return RESULT_OK;
}

// The extension area's chunks, one after another until the limit:
//   1. "FX" plugin slots: an echo plugin's parameters kept for its slot, others skipped;
//   2. "CHFX": the channels' routing to plugin slots;
//   3. "EQFX" passed over; any other chunk ends the chain.
Result readPlugins(CodecIT* song, File* f, uint32_t position, uint32_t limit, uint32_t fileSize)
{
    Result error = RESULT_OK;
    while (position < limit && position + 8 <= fileSize) {
        uint8_t h[8];
        if ((error = f->seek(position)) != RESULT_OK)
            return error;
        if (readSome(f, h, 8, &error) < 8 || error != RESULT_OK)
            return error;
        // Each chunk: four letters, a 32-bit length, then its data.
        const uint32_t length = le32(h + 4);
        const uint32_t next = position + 8 + length;
        if (next < position + 8) // wraps: no such chunk
            return RESULT_OK;
        // "FXnn": the plugin of slot nn.
        if (h[0] == 'F' && h[1] == 'X' && h[2] >= '0' && h[3] >= '0') {
            const int slot = 10 * (h[2] - 48) + (h[3] - 48);
            if (slot < kPluginSlots && length >= 132) {
                uint8_t chunk[156] = {};
                readSome(f, chunk, std::min<uint32_t>(length, 156), &error);
                if (error != RESULT_OK)
                    return error;
                // Only the echo plugin, with its 24 bytes of parameters, is kept.
                const uint32_t paramSize = le32(chunk + 128);
                if (std::memcmp(chunk + 64, "Echo", 4) == 0 && paramSize == 24) {
                    PluginSlot& s = song->slots[slot];
                    // The first chunk for a slot wins; the slot keeps the plugin's 128-byte header.
                    if (!s.present) {
                        s.present = true;
                        std::memcpy(s.info, chunk, 128);
                        s.routing = chunk[8];
                        s.group.system = song->system;
                        s.group.volume = s.group.effectiveVolume = 1.0f;
                        if (length >= 156) {
                            float params[6];
                            // The six stored floats; anything not finite reads as 0.
                            for (int k = 0; k < 6; ++k) {
                                const uint32_t bits = le32(chunk + 132 + 4 * k);
                                std::memcpy(&params[k], &bits, 4);
                                if (!std::isfinite(params[k]))
                                    params[k] = 0.0f;
                            }
                            Result r = song->system->createDSPByType(16, &s.echo);
                            if (r != RESULT_OK)
                                return r;
                            // Of the six values (0..1 each) the echo takes the 2nd and 3rd as wet and feedback in percent,
                            // the 4th and 5th as the delays (up to 2000 ms) and the 6th as the pan-delay switch.
                            s.echo->setParameter(0, params[1] * 100.0f);
                            s.echo->setParameter(1, params[2] * 100.0f);
                            s.echo->setParameter(2, params[3] * 2000.0f);
                            s.echo->setParameter(3, params[4] * 2000.0f);
                            s.echo->setParameter(4, params[5]);
                            s.echo->setDefaults(float(song->rate), 1.0f, 0.0f, 128);
                            // The slot's group sends into the echo.
                            s.group.dspTarget = s.echo;
                        }
                    }
                }
            }
        } else if (std::memcmp(h, "CHFX", 4) == 0) {
            // One 32-bit entry per channel, up to the song's channel count.
            uint8_t routing[4 * MusicSong::kMaxChannels] = {};
            const uint32_t count = std::min<uint32_t>(length / 4, MusicSong::kMaxChannels);
            readSome(f, routing, 4 * count, &error);
            if (error != RESULT_OK)
                return error;
            // Each channel's slot number, 32 bits in the file, at most 255.
            for (uint32_t k = 0; k < count; ++k)
                song->channelRouting[k] = uint8_t(std::min<uint32_t>(le32(routing + 4 * k), 255));
        } else if (std::memcmp(h, "EQFX", 4) != 0) {
            return RESULT_OK; // an unknown chunk ends the chain
        }
        position = next;
    }
    return RESULT_OK;
}

// Steps:
//   1. the header, its counts checked against the song's fixed tables;
//   2. the order list and the offset tables of instruments, samples and patterns;
//   3. the extension area (MIDI configuration, pattern and channel names, plugins), then the
//      song message as metadata;
//   4. the song's 64 channels;
//   5. the instruments, each with its three envelopes;
//   6. the sample headers, a sound made for each sample with frames;
//   7. the patterns' packed bytes, kept as stored (unpacked row by row while playing);
//   8. the samples' data: compressed, split left then right, or unsigned, each made plain;
//   9. the song's target unit and voices (finishOpen).
Result loadIt(CodecState* s, CodecIT* song, uint32_t mode, CreateSoundInfo* createInfo)
{
    Codec* codec = song->codec;
    File* f = codec->file;
    Result error = RESULT_OK;
    uint32_t fileSize = 0;
    if ((error = f->seek(0)) != RESULT_OK)
        return error;
    if ((error = f->getSize(&fileSize)) != RESULT_OK)
        return error;
    uint8_t h[head::kBytes];
    readSome(f, h, head::kBytes, &error);
    if (error != RESULT_OK)
        return error;
    if (std::memcmp(h, "IMPM", 4) != 0)
        return ERR_FORMAT;
    song->rate = createInfo && createInfo->defaultFrequency ? createInfo->defaultFrequency : song->system->sampleRate();
    if (createInfo && createInfo->maxPolyphony > 0)
        song->voiceLimit = std::min(createInfo->maxPolyphony, 1024);
    // 1. The header.
    const int orderCount = int16_t(le16(h + head::kOrders)), instrumentCount = int16_t(le16(h + head::kInstruments));
    const int sampleCount = int16_t(le16(h + head::kSamples)), patternCount = le16(h + head::kPatterns);
    // Counts past the fixed tables would write beyond them.
    if (orderCount < 0 || orderCount > 256 || instrumentCount < 0 || instrumentCount > kMaxTable || sampleCount < 0 ||
        sampleCount > kMaxTable || patternCount > kMaxTable)
        return ERR_FORMAT;
    std::memcpy(song->name, h + head::kName, 26);
    song->name[26] = 0;
    song->compatibleVersion = le16(h + head::kCompatible);
    song->songFlags = le16(h + head::kFlags);
    song->defaultGlobalVolume = std::min<int>(h[head::kGlobalVolume], 128);
    // Mix volumes run 0 to 128: read as a signed byte, the loudest would be -128.
    song->masterVolume = std::min<int>(h[head::kMixVolume], 128);
    song->defaultSpeed = int8_t(h[head::kSpeed]) > 0 ? int8_t(h[head::kSpeed]) : 6;
    song->defaultTempo = h[head::kTempo] ? h[head::kTempo] : 125;
    const int messageLength = int16_t(le16(h + head::kMessageLength));
    const uint32_t messageOffset = le32(h + head::kMessageOffset);
    for (int i = 0; i < MusicSong::kMaxChannels; ++i) {
        song->defaultPans[i] = h[head::kChannelPans + i];
        song->defaultVolumes[i] = std::min<uint8_t>(h[head::kChannelVolumes + i], 64);
    }
    song->panSeparation = 1.0f;
    song->speedMultiplier = 1.0f;
    song->linearPeriods = song->songFlags & SONG_LINEAR;

    // 2. The order list, then one le32 offset per instrument, sample and pattern.
    const uint32_t tables = uint32_t(orderCount) + 4u * uint32_t(instrumentCount + sampleCount + patternCount);
    Scratch t(tables);
    if (!t.p)
        return ERR_MEMORY;
    readSome(f, t.p, tables, &error);
    if (error != RESULT_OK)
        return error;
    std::memcpy(song->orders, t.p, size_t(orderCount));
    int last = -1;
    for (int i = 0; i < orderCount; ++i)
        if (song->orders[i] != 255)
            last = i;
    song->numOrders = last + 1;
    const uint8_t* offsets = t.p + orderCount;
    auto instrumentOffset = [&](int i) { return le32(offsets + 4 * i); };
    auto sampleOffset = [&](int i) { return le32(offsets + 4 * (instrumentCount + i)); };
    auto patternOffset = [&](int i) { return le32(offsets + 4 * (instrumentCount + sampleCount + i)); };

    // 3. The extension area, below every structure the header points at.
    // The extension area ends where the first structure the header points at begins.
    uint32_t limit = fileSize;
    if (messageOffset)
        limit = std::min(limit, messageOffset);
    if (instrumentCount && instrumentOffset(0))
        limit = std::min(limit, instrumentOffset(0));
    if (sampleCount)
        limit = std::min(limit, sampleOffset(0));
    if (patternCount)
        limit = std::min(limit, patternOffset(0));
    uint32_t position = head::kBytes + tables;
    if (position < limit) {
        if (song->songFlags & SONG_MIDI_CONFIG)
            position += head::kMidiConfigBytes;
        // Pattern and channel name chunks are passed over, in that order, when present.
        for (const char* name : {"PNAM", "CNAM"}) {
            if (position >= limit || position + 8 > fileSize)
                break;
            uint8_t b[8];
            if ((error = f->seek(position)) != RESULT_OK)
                return error;
            readSome(f, b, 8, &error);
            if (error != RESULT_OK)
                return error;
            // A name chunk is skipped whole; the channel names carry four more bytes.
            if (std::memcmp(b, name, 4) == 0) {
                position += 8 + le32(b + 4);
                if (name[0] == 'C')
                    position += 4;
            }
        }
        if ((error = readPlugins(song, f, position, limit, fileSize)) != RESULT_OK)
            return error;
    }
    // The song message becomes a metadata tag, when it lies inside the file.
    if (messageLength > 0) {
        if (messageOffset >= fileSize || uint32_t(messageLength) > fileSize - messageOffset)
            return ERR_FORMAT;
        Scratch text(size_t(messageLength) + 1);
        if (!text.p)
            return ERR_MEMORY;
        if ((error = f->seek(messageOffset)) != RESULT_OK)
            return error;
        readSome(f, text.p, uint32_t(messageLength), nullptr); // a message cut short is kept as far as it goes
        // The message's line ends are carriage returns.
        for (int i = 0; i < messageLength; ++i)
            if (text.p[i] == '\r')
                text.p[i] = '\n';
        codec->addMetadata(9, "Song message", text.p, uint32_t(std::strlen(reinterpret_cast<char*>(text.p)) + 1), 3, false);
    }

    // 4. The channels.
    song->numChannels = MusicSong::kMaxChannels;
    song->channels = static_cast<MusicChannel*>(SONO_CALLOC(sizeof(MusicChannel) * MusicSong::kMaxChannels));
    if (!song->channels)
        return ERR_MEMORY;
    // IT songs always have 64 channels; the header's pans and volumes set them up.
    for (int i = 0; i < MusicSong::kMaxChannels; ++i)
        new (&song->channels[i]) MusicChannel;
    codec->addMetadata(9, "Number of channels", &song->numChannels, sizeof(int), 1, false);

    // 5. Instruments.
    song->numInstruments = instrumentCount;
    if (instrumentCount) {
        song->instruments = static_cast<MusicInstrumentIT*>(SONO_CALLOC(sizeof(MusicInstrumentIT) * size_t(instrumentCount)));
        if (!song->instruments)
            return ERR_MEMORY;
        for (int i = 0; i < instrumentCount; ++i)
            new (&song->instruments[i]) MusicInstrumentIT;
    }
    // Each instrument: "IMPI", its settings, key map and envelopes.
    for (int i = 0; i < instrumentCount; ++i) {
        uint8_t b[kInstrumentBytes];
        if ((error = f->seek(instrumentOffset(i))) != RESULT_OK)
            return error;
        readSome(f, b, kInstrumentBytes, &error);
        if (error != RESULT_OK)
            return error;
        if (std::memcmp(b, "IMPI", 4) != 0)
            return ERR_FORMAT;
        MusicInstrumentIT& ins = song->instruments[i];
        using namespace instrument;
        // Note actions and duplicate checks are clamped to the values the player knows.
        ins.newNoteAction = b[kNewNoteAction] & 3;
        ins.duplicateType = b[kDuplicateType] <= 3 ? b[kDuplicateType] : 0;
        ins.duplicateAction = b[kDuplicateAction] <= 2 ? b[kDuplicateAction] : 0;
        ins.fadeOut = le16(b + kFadeOut);
        ins.pitchPanSeparation = int8_t(b[kPitchPanSeparation]);
        ins.pitchPanCentre = b[kPitchPanCentre];
        ins.globalVolume = std::min<uint8_t>(b[kGlobalVolume], 128);
        // The default pan keeps bit 7 (off) as it is; the value itself is at most 64.
        ins.defaultPan = (b[kDefaultPan] & 0x80) ? b[kDefaultPan] : std::min<uint8_t>(b[kDefaultPan], 64);
        ins.randomVolume = b[kRandomVolume];
        ins.randomPan = b[kRandomPan];
        ins.numSamples = int8_t(b[kSampleCount]);
        std::memcpy(ins.name, b + kName, 26);
        ins.cutoff = b[kCutoff];
        ins.resonance = b[kResonance];
        ins.midiChannel = b[kMidiChannel];
        std::memcpy(ins.keyMap, b + kKeyMap, sizeof ins.keyMap);
        // Volume, pan and pitch envelopes; only the volume's values are unsigned.
        for (int e = 0; e < 3; ++e)
            if ((error = readEnvelope(b + kEnvelopes + kEnvelopeBytes * e, ins.envelopes[e], e != ENV_VOLUME)) !=
                RESULT_OK)
                return error;
        // A cutoff with its top bit set turns the song's filters on.
        if (ins.cutoff & 0x80)
            song->usesFilters = true;
    }

    // 6. Sample headers.
    song->numSamples = sampleCount;
    // The data offsets and format bits are kept for step 8.
    uint32_t dataOffset[kMaxTable + 1];
    std::fill(std::begin(dataOffset), std::end(dataOffset), kNoOffset);
    uint8_t flags[kMaxTable] = {}, convert[kMaxTable] = {};
    if (sampleCount) {
        song->samples = static_cast<MusicSample*>(SONO_CALLOC(sizeof(MusicSample) * size_t(sampleCount)));
        if (!song->samples)
            return ERR_MEMORY;
        for (int i = 0; i < sampleCount; ++i)
            new (&song->samples[i]) MusicSample;
    }
    // Each header: "IMPS", then the fields the sample needs and where its data lies.
    for (int i = 0; i < sampleCount; ++i) {
        uint8_t b[kSampleHeaderBytes];
        if ((error = f->seek(sampleOffset(i))) != RESULT_OK)
            return error;
        readSome(f, b, kSampleHeaderBytes, &error);
        if (error != RESULT_OK)
            return error;
        if (std::memcmp(b, "IMPS", 4) != 0)
            return ERR_FORMAT;
        MusicSample& smp = song->samples[i];
        using namespace sample;
        // Global and default volumes are at most 64.
        smp.globalVolume = std::min<uint8_t>(b[kGlobalVolume], 64);
        flags[i] = b[kFlags];
        smp.volume = std::min<uint8_t>(b[kVolume], 64);
        char tag[32];
        // Each sample's name becomes a metadata tag.
        std::snprintf(tag, sizeof tag, "Sample name %d", i);
        char sampleName[28] = {};
        std::memcpy(sampleName, b + kName, 26);
        codec->addMetadata(9, tag, sampleName, 28, 3, false);
        convert[i] = b[kConvert];
        smp.pan = b[kPan];
        const bool sixteen = flags[i] & k16Bit, stereo = flags[i] & kStereo;
        smp.bits = sixteen ? 2 : 1;
        const uint32_t frameBytes = (sixteen ? 2u : 1u) * (stereo ? 2u : 1u);
        uint32_t length = le32(b + kLength);
        // No more than the file could hold (a compressed value takes a bit or more).
        length = uint32_t(
            std::min<uint64_t>(length, uint64_t(fileSize) / frameBytes * (flags[i] & kCompressed ? 16u : 1u)));
        uint32_t loopStart = le32(b + kLoopStart), loopEnd = le32(b + kLoopEnd);
        // A rate of 0 for middle C means the Amiga's 8363 Hz.
        smp.middleC = le32(b + kMiddleC) ? le32(b + kMiddleC) : 8363;
        dataOffset[i] = le32(b + kDataOffset);
        smp.vibratoSpeed = b[kVibrato];
        smp.vibratoDepth = b[kVibrato + 1];
        smp.vibratoRate = b[kVibrato + 2];
        smp.vibratoType = b[kVibrato + 3];
        // No loop, a forward loop or a ping-pong loop; a loop that holds nothing is turned off.
        uint32_t loopBits =
            !(flags[i] & kLoop) ? MODE_LOOP_OFF : (flags[i] & kPingPong) ? MODE_LOOP_BIDI : MODE_LOOP_NORMAL;
        loopEnd = std::min(loopEnd, length);
        if (loopStart >= loopEnd || loopBits == MODE_LOOP_OFF) {
            loopBits = MODE_LOOP_OFF;
            loopStart = 0;
            loopEnd = length;
        }
        smp.loopStart = loopStart;
        smp.loopLength = loopEnd - loopStart;
        smp.length = length;
        if (!length)
            continue;
        // A sound for each sample with frames, PCM 8 or 16 bits, mono or stereo.
        CreateSoundInfo info;
        info.length = length * frameBytes;
        info.numChannels = stereo ? 2 : 1;
        info.defaultFrequency = int(std::min<uint32_t>(smp.middleC, 0x7FFFFFFF));
        info.format = smp.bits;
        Result r = song->createSampleSound(MODE_USER_DATA | MODE_OPEN_ONLY | MODE_2D | MODE_SOFTWARE | loopBits, &info,
                                           &smp.sound);
        if (r != RESULT_OK)
            return r;
        // The loop end is inclusive in frames.
        if (loopBits != MODE_LOOP_OFF)
            smp.sound->setLoopPoints(loopStart, TIMEUNIT_PCM, loopStart + smp.loopLength - 1, TIMEUNIT_PCM);
    }
    dataOffset[sampleCount] = fileSize;

    // 7. Patterns: packed bytes kept as they are.
    int highest = -1;
    // Orders may name patterns past the header's count; those are made empty.
    for (int i = 0; i < song->numOrders; ++i)
        if (song->orders[i] < 254)
            highest = std::max<int>(highest, song->orders[i]);
    song->numPatterns = patternCount;
    song->allocatedPatterns = std::max(highest + 1, patternCount);
    if (song->allocatedPatterns) {
        song->patterns = static_cast<MusicPattern*>(SONO_CALLOC(sizeof(MusicPattern) * size_t(song->allocatedPatterns)));
        song->packedPatterns = static_cast<PatternIT*>(SONO_CALLOC(sizeof(PatternIT) * size_t(song->allocatedPatterns)));
        if (!song->patterns || !song->packedPatterns)
            return ERR_MEMORY;
    }
    // Each pattern: an 8-byte head (packed size, rows), then the packed bytes.
    for (int p = 0; p < song->allocatedPatterns; ++p) {
        const uint32_t at = p < patternCount ? patternOffset(p) : 0;
        uint32_t size = 64, rows = 64;
        if (at) {
            uint8_t b[pattern::kBytes];
            if ((error = f->seek(at)) != RESULT_OK)
                return error;
            readSome(f, b, pattern::kBytes, &error);
            if (error != RESULT_OK)
                return error;
            size = le16(b);
            rows = std::clamp<uint32_t>(le16(b + 2), 1, 256); // the visited marks hold 256 rows an order
        }
        song->patterns[p].rows = int(rows);
        PatternIT& packed = song->packedPatterns[p];
        packed.size = size;
        packed.packed = static_cast<uint8_t*>(SONO_CALLOC(size ? size : 1));
        if (!packed.packed)
            return ERR_MEMORY;
        // Patterns the header does not name stay empty (64 rows, no data).
        if (at) {
            readSome(f, packed.packed, size, &error);
            if (error != RESULT_OK)
                return error;
        }
    }

    // 8. Sample data.
    const bool newCompression = int16_t(song->compatibleVersion) >= 0x215;
    for (int i = 0; i < sampleCount; ++i) {
        MusicSample& smp = song->samples[i];
        if (!smp.sound)
            continue;
        // Each sample with a sound: read, decode when compressed, and make signed.
        const int channels = (flags[i] & sample::kStereo) ? 2 : 1;
        const uint32_t bytesPer = smp.bits == 2 ? 2 : 1;
        const uint32_t soundBytes = smp.length * bytesPer * uint32_t(channels);
        uint32_t dataSize = soundBytes;
        // A compressed sample's data runs to the next sample's start (the file's end for the last).
        if (dataOffset[i + 1] != kNoOffset && dataOffset[i + 1] > dataOffset[i])
            dataSize = dataOffset[i + 1] - dataOffset[i];
        if (!(flags[i] & sample::kCompressed) && uint64_t(dataOffset[i]) + soundBytes > fileSize)
            return ERR_FILE_EOF; // the file ends inside the sample
        // A sample starting past the file's end gets silence.
        if (dataOffset[i] >= fileSize)
            dataSize = 0;
        else
            dataSize = std::min(dataSize, fileSize - dataOffset[i]);
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t l1 = 0, l2 = 0;
        Result r = smp.sound->lock(0, soundBytes, &p1, &p2, &l1, &l2);
        if (r != RESULT_OK)
            return r;
        // The sample's sound takes the decoded bytes through lock and unlock.
        uint8_t* out = static_cast<uint8_t*>(p1);
        const uint32_t outBytes = std::min(l1, soundBytes);
        if (dataSize && (error = f->seek(dataOffset[i])) != RESULT_OK) {
            smp.sound->unlock(p1, p2, l1, l2);
            return error;
        }
        if (flags[i] & sample::kCompressed) {
            Scratch work(dataSize);
            if (!work.p) {
                smp.sound->unlock(p1, p2, l1, l2);
                return ERR_MEMORY;
            }
            // The compressed data whole in memory, then decoded channel by channel.
            readSome(f, work.p, dataSize, &error);
            uint32_t at = 0;
            // Files from version 2.15 may mark a sample as delta-coded twice.
            const bool twice = newCompression && (convert[i] & sample::kDoubleDelta);
            const uint32_t frames = outBytes / (bytesPer * uint32_t(channels));
            // Each channel is a run of compressed blocks of its own, one after the other.
            for (int ch = 0; ch < channels && error == RESULT_OK; ++ch) {
                uint32_t used = 0;
                if (smp.bits == 2)
                    error = ItSampleDecompressor::decompress16(work.p + at, dataSize - at, &used,
                                                               reinterpret_cast<int16_t*>(out) + ch, frames,
                                                               uint32_t(channels), twice);
                else
                    error = ItSampleDecompressor::decompress8(work.p + at, dataSize - at, &used,
                                                              reinterpret_cast<int8_t*>(out) + ch, frames,
                                                              uint32_t(channels), twice);
                at += used;
            }
        } else {
            const uint32_t frames = outBytes / (bytesPer * uint32_t(channels));
            if (channels == 1) {
                readSome(f, out, std::min(outBytes, dataSize), &error);
            } else {
                // Stored as all left values, then all right ones.
                // Into the interleaved buffer a piece at a time, from each channel's half of the data.
                uint8_t piece[512 * 2];
                for (int ch = 0; ch < 2 && dataSize && error == RESULT_OK; ++ch) {
                    if (dataSize && (error = f->seek(dataOffset[i] + uint32_t(ch) * frames * bytesPer)) != RESULT_OK)
                        break;
                    for (uint32_t done = 0; done < frames && error == RESULT_OK;) {
                        const uint32_t n = std::min<uint32_t>(512, frames - done);
                        readSome(f, piece, n * bytesPer, &error);
                        for (uint32_t k = 0; k < n; ++k)
                            std::memcpy(out + ((done + k) * 2 + uint32_t(ch)) * bytesPer, piece + k * bytesPer, bytesPer);
                        done += n;
                    }
                }
            }
            // Unsigned samples are made signed by flipping the top bit's value.
            if (!(convert[i] & sample::kSigned)) {
                if (bytesPer == 2)
                    for (uint32_t k = 0; k + 1 < outBytes; k += 2) {
                        const uint16_t u = uint16_t(le16(out + k) - 32768u);
                        out[k] = uint8_t(u);
                        out[k + 1] = uint8_t(u >> 8);
                    }
                else
                    for (uint32_t k = 0; k < outBytes; ++k)
                        out[k] = uint8_t(out[k] - 128);
            }
        }
        smp.sound->unlock(p1, p2, l1, l2);
        if (error != RESULT_OK)
            return error;
    }
    // 9. The song's target unit and voices.
    song->reader.reset();
    (void)s;
    return song->finishOpen("SONO IT final mixdown unit", mode);
}

Result itOpen(CodecState* s, uint32_t mode, CreateSoundInfo* info)
{
    Codec* codec = Codec::fromState(s);
    if (!codec->file || !(codec->file->flags & File::FLAG_CAN_SEEK))
        return ERR_FORMAT;
    uint8_t magic[4] = {};
    uint32_t got = 0;
    Result r = codec->file->seek(0);
    if (r == RESULT_OK)
        r = codec->file->read(magic, 1, 4, &got);
    if (got < 4 || std::memcmp(magic, "IMPM", 4) != 0)
        return ERR_FORMAT;
    codec->soundType = kSoundTypeIt;
    CodecIT* song = music::newSong<CodecIT>(s, codec);
    if (!song)
        return ERR_MEMORY;
    return loadIt(s, song, mode, info);
}

} // namespace

// Rendered through the read callback only: the update and music-channel callbacks are XM's.
const CodecDescription* codecDescriptionIT()
{
    static const CodecDescription d = music::description("SONO IT Codec", kSoundTypeIt, itOpen);
    return &d;
}

} // namespace SONO
