// Extended modules: a little-endian header, packed patterns, then instruments each followed by
// their sample headers and delta-coded (or embedded Ogg Vorbis) sample data. Instruments map
// notes to up to 16 samples and carry volume and pan envelopes with a fade-out; periods are
// linear or Amiga. Each music channel owns at most one voice.
#include "audio/codec/music/MusicSong.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/file/File.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace SONO {

namespace {

using music::le16;
using music::le32;
using music::readSome;
using music::Scratch;

constexpr int kMaxPatterns = 256;
constexpr int kMaxInstruments = 256;
constexpr int kSamplesPerInstrument = 16;
constexpr int kEnvelopePoints = 12;
constexpr int kKeyMapNotes = 96;
constexpr int kHeaderBytes = 336; // up to the end of the order table
constexpr int kInstrumentBytes = 241;
constexpr int kSampleHeaderBytes = 40;
constexpr uint8_t kKeyOffNote = 97;

// Byte offsets of the file's fixed records, each from the record's start.
namespace head {
constexpr int kName = 17;          // 20 bytes
constexpr int kHeaderSize = 60;    // le32, counted from here: the patterns follow
constexpr int kSongLength = 64;    // le16 orders
constexpr int kRestart = 66;       // le16 order the song loops to
constexpr int kChannels = 68;      // le16
constexpr int kPatterns = 70;      // le16
constexpr int kInstruments = 72;   // le16
constexpr int kFlags = 74;         // le16; bit 0: linear periods
constexpr int kSpeed = 76;         // le16 ticks a row
constexpr int kTempo = 78;         // le16 beats a minute
constexpr int kOrders = 80;        // 256 bytes
} // namespace head
namespace pattern {
constexpr int kBytes = 9;          // the header
constexpr int kRows = 5;           // le16
constexpr int kPackedSize = 7;     // le16
constexpr uint8_t kPacked = 0x80;  // a cell's first byte: the low five bits say which fields follow
} // namespace pattern
namespace instrument {
constexpr int kHeaderSize = 0;     // le32: the sample headers follow at this distance
constexpr int kName = 4;           // 22 bytes
constexpr int kSampleCount = 27;   // le16
constexpr int kKeyMap = 33;        // 96 sample numbers
constexpr int kVolumePoints = 129; // 12 pairs of le16 tick and level
constexpr int kPanPoints = 177;
constexpr int kVolumeCount = 225;
constexpr int kPanCount = 226;
constexpr int kVolumeLoop = 227;   // sustain, loop start, loop end
constexpr int kPanLoop = 230;
constexpr int kVolumeType = 233;   // envelope flags
constexpr int kPanType = 234;
constexpr int kVibrato = 235;      // type, sweep, depth, rate
constexpr int kFadeOut = 239;      // le16
} // namespace instrument
namespace sample {
constexpr int kLength = 0;         // le32 bytes
constexpr int kLoopStart = 4;      // le32 bytes
constexpr int kLoopLength = 8;     // le32 bytes
constexpr int kVolume = 12;
constexpr int kFinetune = 13;      // signed
constexpr int kType = 14;          // bits below
constexpr int kPan = 15;
constexpr int kRelativeNote = 16;  // signed
constexpr int kName = 18;          // 22 bytes
constexpr uint8_t kLoopMask = 0x03; // 1 forward, 2 or 3 ping-pong
constexpr uint8_t k16Bit = 0x10;
constexpr uint8_t kStereo = 0x20;   // two channels: the loop points are halved once more
} // namespace sample

enum : uint8_t {
    FX_ARPEGGIO = 0, FX_PORTA_UP, FX_PORTA_DOWN, FX_PORTA_NOTE, FX_VIBRATO, FX_PORTA_VOLSLIDE, FX_VIBRATO_VOLSLIDE,
    FX_TREMOLO, FX_PAN, FX_OFFSET, FX_VOLSLIDE, FX_JUMP, FX_VOLUME, FX_BREAK, FX_EXTENDED, FX_SPEED,
    FX_GLOBAL_VOLUME, FX_GLOBAL_SLIDE, FX_KEY_OFF = 20, FX_ENVELOPE_POSITION = 21, FX_PAN_SLIDE = 25,
    FX_RETRIGGER = 27, FX_TREMOR = 29, FX_EXTRA_FINE = 33,
};

enum : uint8_t { ENV_ON = 1, ENV_SUSTAIN = 2, ENV_LOOP = 4 };


} // namespace

struct MusicEnvelopeXM {
    uint8_t flags = 0, count = 0, sustain = 0, loopStart = 0, loopEnd = 0;
    uint16_t tick[kEnvelopePoints] = {};
    uint16_t value[kEnvelopePoints] = {};
};

struct MusicInstrumentXM {
    char name[23] = {};
    int sampleCount = 0;
    uint8_t keyMap[kKeyMapNotes] = {};
    MusicEnvelopeXM volumeEnvelope, panEnvelope;
    uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
    int fadeOut = 0;
    MusicSample* samples = nullptr; // 16 records in the song's flat list
};

// Where an envelope stands for one voice.
struct EnvelopeState {
    int tick = 0, index = 0;
    int value = 0, delta = 0; // 16.16
    bool stopped = false;
    int output = 0;
};

// Per-channel state beyond the shared record: the channel's one voice's envelopes, fade-out
// and the memories XM keeps apart from the Amiga formats.
struct ChannelXM {
    EnvelopeState volume, pan;
    int fadeVolume = 65536;
    bool keyOff = false;
    int autoVibratoPosition = 0, autoVibratoCounter = 0;
    int realNote = 0;
    uint8_t portaUp = 0, portaDown = 0, finePortaUp = 0, finePortaDown = 0, extraFineUp = 0, extraFineDown = 0;
    uint8_t fineVolume = 0, globalSlide = 0, panSlide = 0, volumeSlide = 0;
    int rememberedPan = 0;
    MusicInstrumentXM* instrument = nullptr;
};

class CodecXM : public MusicSong {
public:
    MusicInstrumentXM* instruments = nullptr;
    int numInstruments = 0;
    ChannelXM xm[kMaxChannels];
    MusicInstrumentXM emptyInstrument;
    // One bit per pattern row (patterns by number, 256 rows each): set where some cell of the
    // row holds an effect that steers the song's course (see steersCourse). Filled by the loader.
    uint64_t courseRows[kMaxPatterns][4] = {};

    // True for an effect that can change where the song goes next, when, or whether it ends:
    // the order jump, the pattern break, the pattern loop, the pattern delay and the speed or
    // tempo. Nothing else in a row changes the song's length.
    static bool steersCourse(uint8_t effect, uint8_t parameter)
    {
        const int px = parameter >> 4;
        return effect == FX_JUMP || effect == FX_BREAK || effect == FX_SPEED ||
               (effect == FX_EXTENDED && (px == 0x6 || px == 0xE));
    }

    ~CodecXM() override
    {
        if (instruments) {
            for (int i = 0; i < numInstruments; ++i)
                instruments[i].~MusicInstrumentXM();
            SONO_FREE(instruments);
        }
    }

    // Amiga period of a real note with a finetune, table lookups clamped.
    static int amigaPeriod(int realNote, int finetune)
    {
        const int p = periodAt(realNote + 12);
        if (finetune < 0 && realNote > 0)
            return p + finetune * (p - periodAt(realNote + 11)) / 128;
        return p + finetune * (periodAt(realNote + 13) - p) / 128;
    }
    // Linear periods: 64 units per semitone, finetune in 128ths of one.
    int periodOf(int realNote, int finetune) const
    {
        return linearPeriods ? 7680 - realNote * 64 - finetune / 2 : amigaPeriod(realNote, finetune);
    }

    // Besides the shared records, every channel's XM record (envelopes, fade, key off, instrument,
    // memories) and the stand-in voice start afresh, so a song run through before (as the length
    // measure does at open) plays from here exactly as a song never run.
    Result play(bool fromOpen) override
    {
        for (ChannelXM& x : xm)
            x = ChannelXM{};
        dummy.removeNode();
        dummy.~MusicVirtualChannel();
        new (&dummy) MusicVirtualChannel;
        return MusicSong::play(fromOpen);
    }

protected:
    void processRow(bool audible) override;
    bool silentTicksOnlyCount() const override { return true; } // played by the shared update
    void processTick() override;

private:
    // Instrument numbers start at 1; an unknown one reads as the empty instrument.
    MusicInstrumentXM* instrumentOf(int number)
    {
        return number >= 1 && number <= numInstruments && instruments ? &instruments[number - 1] : &emptyInstrument;
    }
    // The instrument's sample for a note through its key map; silence for none.
    MusicSample* sampleFor(MusicInstrumentXM* ins, int note)
    {
        if (ins == &emptyInstrument || note < 1 || note > kKeyMapNotes || !ins->samples)
            return &silentSample;
        const int k = ins->keyMap[note - 1];
        return k < kSamplesPerInstrument ? &ins->samples[k] : &silentSample;
    }
    // Sends the channel's values to its voice with the XM volume product.
    void applyXm(MusicVirtualChannel* v, const ChannelXM& x)
    {
        // Volume: note volume, envelope, fade volume and global volume, each in its own fixed point.
        const double volume = double(v->volume + v->volumeDelta) * double(x.volume.output) * double(x.fadeVolume) *
                              double(globalVolume) * (1.0 / 34359738368.0); // 2^-35
        applyVoice(v, float(volume));
    }
    // A new note of an instrument: resets all the per-note state it owns.
    void instrumentStep(MusicVirtualChannel* v, MusicChannel& c, ChannelXM& x, MusicSample* smp)
    {
        // Sample's volume and pan; envelopes, fade and auto-vibrato back at their start.
        v->volume = smp->volume;
        v->pan = smp->pan;
        x.volume = EnvelopeState{};
        x.volume.output = 64;
        x.pan = EnvelopeState{};
        x.pan.output = 32;
        x.fadeVolume = 65536;
        x.keyOff = false;
        x.autoVibratoPosition = x.autoVibratoCounter = 0;
        if (!(c.waveforms & 0x04))
            c.vibratoPosition = 0;
        if (!(c.waveforms & 0x40))
            c.tremoloPosition = 0;
        c.retrigCounter = 0;
        c.tremorCounter = 0;
        v->noteControl |= MusicVirtualChannel::NOTE_VOLUME | MusicVirtualChannel::NOTE_PAN;
    }
    static void runEnvelope(const MusicEnvelopeXM& env, EnvelopeState& st, bool keyOff);
    // One tick of the volume and pan envelopes and the fade-out.
    void envelopes(MusicVirtualChannel* v, ChannelXM& x)
    {
        const MusicInstrumentXM* ins = x.instrument ? x.instrument : &emptyInstrument;
        // A volume envelope that is off leaves the note at full volume until key off cuts it.
        if (ins->volumeEnvelope.flags & ENV_ON)
            runEnvelope(ins->volumeEnvelope, x.volume, x.keyOff);
        else if (x.keyOff)
            x.volume.output = 0;
        if (ins->panEnvelope.flags & ENV_ON)
            runEnvelope(ins->panEnvelope, x.pan, x.keyOff);
        v->noteControl |= MusicVirtualChannel::NOTE_VOLUME | MusicVirtualChannel::NOTE_PAN;
        // After key off the fade-out takes the fade volume down by the instrument's rate each tick.
        if (x.keyOff) {
            x.fadeVolume = std::max(x.fadeVolume - ins->fadeOut, 0);
            v->noteControl |= MusicVirtualChannel::NOTE_VOLUME;
        }
    }
    // The instrument's own vibrato, applied on every tick whatever the effect column says.
    void autoVibrato(MusicVirtualChannel* v, ChannelXM& x)
    {
        const MusicInstrumentXM* ins = x.instrument;
        if (!ins || !ins->vibratoDepth)
            return;
        const int p = x.autoVibratoPosition;
        int w = 0;
        // Sine, square, ramp down and ramp up.
        switch (ins->vibratoType) {
        case 0: w = kFineSineTable[p & 255]; break;
        case 1: w = p < 128 ? 64 : -64; break;
        case 2: w = (128 - ((p + 128) % 256)) / 2; break;
        case 3: w = (128 - ((384 - p) % 256)) / 2; break;
        default: break;
        }
        // The sweep ramps the depth in over its first ticks.
        int delta = w * ins->vibratoDepth;
        if (ins->vibratoSweep)
            delta = delta * x.autoVibratoCounter / ins->vibratoSweep;
        v->periodDelta += delta / 64;
        if (x.autoVibratoCounter < ins->vibratoSweep)
            ++x.autoVibratoCounter;
        x.autoVibratoPosition += ins->vibratoRate;
        if (x.autoVibratoPosition > 255)
            x.autoVibratoPosition -= 256;
        v->noteControl |= MusicVirtualChannel::NOTE_FREQUENCY;
    }
    // Effect A and the volume column's slides: one step per tick.
    static void slideVolume(MusicVirtualChannel* v, int memory)
    {
        // A slide nibble: the high one raises, the low one lowers; clamped to 0..64.
        if (memory > 15)
            v->volume = std::min(v->volume + memory / 16, 64);
        else
            v->volume = std::max(v->volume - (memory & 15), 0);
        v->noteControl |= MusicVirtualChannel::NOTE_VOLUME;
    }
    // The vibrato of the Amiga formats, its direction turned.
    static void vibratoXm(MusicVirtualChannel* v, MusicChannel& c)
    {
        vibrato(v, c, false); // the Amiga formats' rule with the opposite sign
        v->periodDelta = -v->periodDelta;
    }
    // Effect T: tremor.
    static void tremor(MusicVirtualChannel* v, MusicChannel& c)
    {
        // Tremor: silent for the off ticks after the on ticks, in a repeating cycle.
        if (c.tremorCounter >= c.tremorOn)
            v->volumeDelta = -v->volume;
        if (++c.tremorCounter >= c.tremorOn + c.tremorOff)
            c.tremorCounter = 0;
        v->noteControl |= MusicVirtualChannel::NOTE_VOLUME;
    }
    void volumeColumnTick(MusicVirtualChannel* v, MusicChannel& c, int column);
    // True when an envelope step writes nothing new: the envelope is off, or it stopped with its
    // output at its value.
    static bool settled(const MusicEnvelopeXM& env, const EnvelopeState& st)
    {
        return !(env.flags & ENV_ON) || (st.stopped && st.output == st.value >> 16);
    }
    // True when a heard row leaves a channel that has no voice of its own as it is, but for the
    // per-row fields of the stand-in voice it hands the channel. That is: an empty cell (its
    // parameter is read only with an effect), no effect left from the last row, the instrument
    // the row would take already taken, no auto-vibrato, envelopes off or settled, a key-off's
    // level and fade already at their end, and the remembered values already the stand-in's.
    // The tests are summed without branches: they run for every such channel of every row.
    bool restsOnStandIn(const MusicNote& cell, const MusicChannel& c, const ChannelXM& x)
    {
        if (c.voice())
            return false;
        const MusicInstrumentXM* ins = x.instrument;
        const uintptr_t differs =
            uintptr_t(cell.note | cell.instrument | cell.volume | cell.effect | c.lastEffect) |
            (uintptr_t(ins) ^ uintptr_t(instrumentOf(c.instrument))) | uintptr_t(c.rememberedVolume ^ dummy.volume) |
            uintptr_t(c.rememberedPeriod ^ dummy.period) | uintptr_t(x.rememberedPan ^ dummy.pan);
        if (differs != 0)
            return false;
        const bool fadeDone = !x.keyOff || (((ins->volumeEnvelope.flags & ENV_ON) || x.volume.output == 0) &&
                                            (x.fadeVolume == 0 || ins->fadeOut == 0));
        return !ins->vibratoDepth && fadeDone && settled(ins->volumeEnvelope, x.volume) && settled(ins->panEnvelope, x.pan);
    }
    // An effect that steers the song's course (steersCourse), as the row takes it.
    void steer(MusicChannel& c, int effect, int parameter, bool jumpOnRow);
    // The length measure's row: see processRow.
    void steerRow();
};

// One tick of an envelope: the value walks straight lines between points, holding at the sustain
// point until key off and looping between the loop points.
void CodecXM::runEnvelope(const MusicEnvelopeXM& env, EnvelopeState& st, bool keyOff)
{
    const int count = std::min<int>(env.count, kEnvelopePoints);
    if (!st.stopped && st.index < count) {
        // At a point's tick, one or more points (those sharing a tick) are passed in one go.
        if (st.tick == 0 || st.tick == env.tick[st.index]) {
            bool jumped = false;
            for (;;) {
                // A loop's end jumps back to its start. Reaching the end again in the same pass
                // means every point of the loop shares this tick: the envelope holds at the
                // loop's start rather than going round for ever.
                if ((env.flags & ENV_LOOP) && st.index == env.loopEnd && env.loopStart < count) {
                    if (jumped) {
                        st.index = env.loopStart;
                        st.value = env.value[st.index] << 16;
                        st.output = st.value >> 16;
                        return;
                    }
                    jumped = true;
                    st.index = env.loopStart;
                    st.tick = env.tick[st.index];
                }
                // At the last point the envelope ends and keeps that value.
                if (st.index >= count - 1) {
                    st.value = env.value[count - 1] << 16;
                    st.stopped = true;
                    st.output = st.value >> 16;
                    return;
                }
                // At the sustain point (until key off) the envelope holds.
                if ((env.flags & ENV_SUSTAIN) && st.index == env.sustain && !keyOff) {
                    st.value = env.value[st.index] << 16;
                    st.output = st.value >> 16;
                    return;
                }
                // The step per tick from this point to the next, in 16.16 fixed point.
                const int span = env.tick[st.index + 1] - env.tick[st.index];
                st.delta = span ? (int(env.value[st.index + 1]) - int(env.value[st.index])) * 65536 / span : 0;
                st.value = env.value[st.index] << 16;
                ++st.index;
                if (!(st.index < count && env.tick[st.index] == st.tick))
                    break;
            }
        } else {
            // Between points the value climbs by the step worked out at the last point.
            st.value += st.delta;
        }
    }
    // The envelope's value in whole units; the tick moves on until the envelope stops.
    st.output = st.value >> 16;
    if (!st.stopped)
        ++st.tick;
}

// The first tick of a row, per channel:
//   1. the cell's instrument and note, unless a tone portamento keeps the playing sample;
//   2. the values effect ED restores remembered, a tremolo's offset taken back, and for a note
//      a voice (spawned when the channel has none) with the note's period;
//   3. a named instrument restarts its envelopes and volume;
//   4. the volume column;
//   5. key off, then the envelopes' first step;
//   6. the effect column's row part (its tick parts run in processTick);
//   7. auto-vibrato, then the voice's values to its voice.
// Unheard rows are the length measure's, which needs only the song's course: those take only the
// effects that steer it (steerRow).
void CodecXM::processRow(bool audible)
{
    if (!audible) {
        steerRow();
        return;
    }
    const MusicNote* cells = cellsOfRow();
    bool jumpOnRow = false;
    for (int i = 0; cells && i < numChannels; ++i)
        jumpOnRow |= cells[i].effect == FX_JUMP;
    for (int i = 0; i < numChannels; ++i) {
        static const MusicNote kEmpty{};
        const MusicNote& cell = cells ? cells[i] : kEmpty;
        MusicChannel& c = channels[i];
        ChannelXM& x = xm[i];
        // A channel without a voice on an empty row rests: the row writes only the stand-in's
        // per-row fields, as the steps below would leave them (its owner and sample, level and
        // pitch changes cleared, nothing left marked once applied).
        if (restsOnStandIn(cell, c, x)) {
            dummy.owner = &c;
            dummy.sample = sampleFor(x.instrument, c.note);
            dummy.volumeDelta = dummy.periodDelta = 0;
            dummy.noteControl = 0;
            continue;
        }
        MusicVirtualChannel* v = voiceOf(c);
        const int e = cell.effect, xy = cell.parameter, px = xy >> 4, py = xy & 15;
        const bool porta = (e == FX_PORTA_NOTE || e == FX_PORTA_VOLSLIDE) && v != &dummy;
        const bool hasNote = cell.note && cell.note != MusicNote::NOTE_OFF;
        // 1. Instrument and note.
        if (!porta) {
            if (cell.instrument)
                c.instrument = cell.instrument;
            if (hasNote)
                c.note = cell.note;
        }
        MusicInstrumentXM* ins = instrumentOf(c.instrument);
        MusicSample* smp = sampleFor(ins, c.note);
        if (!porta) {
            v->sample = smp;
            x.instrument = ins;
        }
        // 2. Remembered values, the voice and the note's period.
        c.rememberedVolume = v->volume;
        c.rememberedPeriod = v->period;
        x.rememberedPan = v->pan;
        if (c.lastEffect == FX_TREMOLO && e != FX_TREMOLO)
            v->volume += v->volumeDelta;
        v->volumeDelta = v->periodDelta = 0;
        v->noteControl = 0;
        if (hasNote) {
            if (v == &dummy) {
                v = spawn(c, smp);
                v->sample = smp;
            }
            x.realNote = cell.note - 1 + smp->relativeNote;
            c.targetPeriod = periodOf(x.realNote, smp->finetune);
            if (e != FX_PORTA_NOTE && e != FX_PORTA_VOLSLIDE)
                v->period = c.targetPeriod;
            v->noteControl |= MusicVirtualChannel::NOTE_TRIGGER;
        }
        v->noteControl |= MusicVirtualChannel::NOTE_FREQUENCY | MusicVirtualChannel::NOTE_VOLUME;
        // 3. The instrument's restart.
        if (cell.instrument)
            instrumentStep(v, c, x, v->sample ? v->sample : smp);
        // 4. The volume column at the row.
        const int vc = cell.volume, vy = vc & 15;
        switch (vc >> 4) {
        case 1: case 2: case 3: case 4: v->volume = vc - 16; break;
        case 5:
            if (vc == 0x50)
                v->volume = 64;
            break;
        case 6: case 8: v->volume = std::max(v->volume - vy, 0); break;
        case 7: case 9: v->volume = std::min(v->volume + vy, 64); break;
        case 0xA: c.vibratoSpeed = uint8_t(vy); break;
        case 0xB: c.vibratoDepth = uint8_t(vy); break;
        case 0xC: v->pan = 16 * vy; v->noteControl |= MusicVirtualChannel::NOTE_PAN; break;
        case 0xD: v->pan = std::max(v->pan - vy, 0); v->noteControl |= MusicVirtualChannel::NOTE_PAN; break;
        case 0xE: v->pan = std::min(v->pan + vy, 255); v->noteControl |= MusicVirtualChannel::NOTE_PAN; break;
        case 0xF:
            if (vy)
                c.portaSpeed = uint8_t(16 * vy);
            c.portaTarget = c.targetPeriod;
            v->noteControl &= ~MusicVirtualChannel::NOTE_TRIGGER;
            break;
        default: break;
        }
        // 5. Key off and the envelopes.
        if (cell.note == MusicNote::NOTE_OFF || e == FX_KEY_OFF)
            x.keyOff = true;
        envelopes(v, x);

        // 6. The effect column.
        switch (e) {
        case FX_PORTA_UP:
            if (xy)
                x.portaUp = uint8_t(xy);
            break;
        case FX_PORTA_DOWN:
            if (xy)
                x.portaDown = uint8_t(xy);
            break;
        case FX_PORTA_NOTE:
        case FX_PORTA_VOLSLIDE:
            if (e == FX_PORTA_NOTE && xy)
                c.portaSpeed = uint8_t(xy);
            if (e == FX_PORTA_VOLSLIDE && xy)
                x.volumeSlide = uint8_t(xy);
            c.portaTarget = c.targetPeriod;
            if (porta)
                v->noteControl &= ~MusicVirtualChannel::NOTE_TRIGGER;
            v->noteControl &= ~MusicVirtualChannel::NOTE_FREQUENCY;
            break;
        case FX_VIBRATO:
            if (px)
                c.vibratoSpeed = uint8_t(px);
            if (py)
                c.vibratoDepth = uint8_t(py);
            vibratoXm(v, c);
            c.vibratoPosition -= c.vibratoSpeed; // the offset now, the advance on the ticks
            break;
        case FX_VIBRATO_VOLSLIDE:
            if (xy)
                x.volumeSlide = uint8_t(xy);
            vibratoXm(v, c);
            c.vibratoPosition -= c.vibratoSpeed;
            break;
        case FX_TREMOLO:
            if (px)
                c.tremoloSpeed = uint8_t(px);
            if (py)
                c.tremoloDepth = uint8_t(py);
            break;
        case FX_PAN:
            v->pan = xy;
            v->noteControl |= MusicVirtualChannel::NOTE_PAN;
            break;
        case FX_OFFSET: {
            if (xy)
                c.offsetParameter = uint8_t(xy);
            const uint32_t offset = uint32_t(c.offsetParameter) * 256;
            const MusicSample* playing = v->sample ? v->sample : &silentSample;
            if (offset < playing->loopStart + playing->loopLength) {
                v->sampleOffset = offset;
            } else {
                v->noteControl &= ~MusicVirtualChannel::NOTE_TRIGGER;
                v->noteControl |= MusicVirtualChannel::NOTE_STOP;
            }
            break;
        }
        case FX_VOLSLIDE:
            if (xy)
                x.volumeSlide = uint8_t(xy);
            break;
        case FX_JUMP:
        case FX_BREAK:
        case FX_SPEED: steer(c, e, xy, jumpOnRow); break;
        case FX_VOLUME:
            v->volume = xy;
            v->noteControl |= MusicVirtualChannel::NOTE_VOLUME;
            break;
        case FX_EXTENDED:
            switch (px) {
            case 0x1:
                if (py)
                    x.finePortaUp = uint8_t(py);
                v->period -= 4 * x.finePortaUp;
                break;
            case 0x2:
                if (py)
                    x.finePortaDown = uint8_t(py);
                v->period += 4 * x.finePortaDown;
                break;
            case 0x4: c.waveforms = uint8_t((c.waveforms & 0xF0) | py); break;
            case 0x5:
                if (v->sample != &silentSample)
                    v->sample->finetune = py;
                break;
            case 0x6:
            case 0xE: steer(c, e, xy, jumpOnRow); break;
            case 0x7: c.waveforms = uint8_t((c.waveforms & 0x0F) | py << 4); break;
            case 0x8:
                v->pan = 16 * py;
                v->noteControl |= MusicVirtualChannel::NOTE_PAN;
                break;
            case 0xA:
            case 0xB:
                if (py)
                    x.fineVolume = uint8_t(py);
                v->volume = px == 0xA ? std::min(v->volume + x.fineVolume, 64) : std::max(v->volume - x.fineVolume, 0);
                break;
            case 0xD:
                v->volume = c.rememberedVolume;
                v->period = c.rememberedPeriod;
                v->pan = x.rememberedPan;
                v->noteControl &= ~(MusicVirtualChannel::NOTE_FREQUENCY | MusicVirtualChannel::NOTE_VOLUME |
                                    MusicVirtualChannel::NOTE_PAN | MusicVirtualChannel::NOTE_TRIGGER);
                break;
            default: break;
            }
            break;
        case FX_GLOBAL_VOLUME:
            globalVolume = std::min(xy, 64);
            v->noteControl |= MusicVirtualChannel::NOTE_VOLUME;
            break;
        case FX_GLOBAL_SLIDE:
            if (xy)
                x.globalSlide = uint8_t(xy);
            break;
        case FX_ENVELOPE_POSITION: {
            const MusicEnvelopeXM& env = x.instrument ? x.instrument->volumeEnvelope : emptyInstrument.volumeEnvelope;
            const int count = std::min<int>(env.count, kEnvelopePoints);
            if (!(env.flags & ENV_ON) || count < 2)
                break;
            int k = 1;
            while (k < count - 1 && env.tick[k] < xy)
                ++k;
            if (k < count - 1 || env.tick[k] >= xy) {
                const int span = env.tick[k] - env.tick[k - 1];
                x.volume.delta = span ? (int(env.value[k]) - int(env.value[k - 1])) * 65536 / span : 0;
                // Ticks need not rise in a file: a point after the position makes the product
                // overflow 32 bits. It is taken modulo 2^32, as the sum always was.
                x.volume.value = int((int64_t(env.value[k - 1]) << 16) + int64_t(x.volume.delta) * (xy - env.tick[k - 1]));
                x.volume.index = k;
                x.volume.tick = xy;
                x.volume.stopped = false;
            } else {
                x.volume.value = env.value[count - 1] << 16;
                x.volume.index = count;
                x.volume.stopped = true;
            }
            x.volume.output = x.volume.value >> 16;
            break;
        }
        case FX_PAN_SLIDE:
            if (xy)
                x.panSlide = uint8_t(xy);
            v->noteControl |= MusicVirtualChannel::NOTE_PAN;
            break;
        case FX_RETRIGGER:
            if (xy) {
                c.retrigType = uint8_t(px);
                c.retrigInterval = uint8_t(py);
            }
            break;
        case FX_TREMOR:
            if (xy) {
                c.tremorOn = uint8_t(px + 1);
                c.tremorOff = uint8_t(py + 1);
            }
            tremor(v, c);
            break;
        case FX_EXTRA_FINE:
            if (px == 1) {
                if (py)
                    x.extraFineUp = uint8_t(py);
                v->period -= x.extraFineUp;
            } else if (px == 2) {
                if (py)
                    x.extraFineDown = uint8_t(py);
                v->period += x.extraFineDown;
            }
            break;
        default: break;
        }
        // 7. Auto-vibrato and the voice.
        c.lastEffect = uint8_t(e);
        autoVibrato(v, x);
        applyXm(v, x);
    }
}

void CodecXM::steer(MusicChannel& c, int e, int xy, bool jumpOnRow)
{
    const int px = xy >> 4, py = xy & 15;
    switch (e) {
    case FX_JUMP:
        nextRow = 0;
        if (xy < numOrders) {
            nextOrder = xy;
        } else {
            nextOrder = 0;
            finished = true;
        }
        break;
    case FX_BREAK:
        nextRow = px * 10 + py;
        if (nextRow >= 64)
            nextRow = 0;
        if (!jumpOnRow)
            nextOrder = order + 1 < numOrders ? order + 1 : 0;
        break;
    case FX_EXTENDED:
        if (px == 0x6)
            patternLoop(c, py);
        else if (px == 0xE)
            patternDelay = py * speed;
        break;
    case FX_SPEED:
        if (xy >= 32)
            setBPM(xy);
        else if (xy > 0)
            speed = xy;
        break;
    default: break;
    }
}

// The length measure's row. The song's course (where it goes next, how many ticks each row
// takes, whether it ends) depends only on the effects steersCourse names and on the state they
// keep (speed, tempo, pattern delay, each channel's loop row and count, the visited marks): what
// else a row does changes sounds, never the course. So the measure takes those effects alone, in
// channel order as a heard row does, and a row the loader marked as holding none is passed
// over at once. (A wide song measured to the bound walked every channel of 2^16 rows.) It also
// leaves the samples as they were, which a heard row's finetune effect changes.
void CodecXM::steerRow()
{
    const MusicNote* cells = cellsOfRow();
    if (!cells || !((courseRows[orders[order]][row >> 6] >> (row & 63)) & 1))
        return;
    bool jumpOnRow = false;
    for (int i = 0; i < numChannels; ++i)
        jumpOnRow |= cells[i].effect == FX_JUMP;
    for (int i = 0; i < numChannels; ++i)
        if (steersCourse(cells[i].effect, cells[i].parameter))
            steer(channels[i], cells[i].effect, cells[i].parameter, jumpOnRow);
}

// The volume column's tick part: slides, vibrato and tone portamento by its high nibble.
void CodecXM::volumeColumnTick(MusicVirtualChannel* v, MusicChannel& c, int column)
{
    const int vy = column & 15;
    // 6x/7x: volume slide down/up; Bx: vibrato; Dx/Ex: pan slide left/right; Fx: tone portamento.
    switch (column >> 4) {
    case 6: v->volume = std::max(v->volume - vy, 0); v->noteControl |= MusicVirtualChannel::NOTE_VOLUME; break;
    case 7: v->volume = std::min(v->volume + vy, 64); v->noteControl |= MusicVirtualChannel::NOTE_VOLUME; break;
    case 0xB: vibratoXm(v, c); break;
    case 0xD: v->pan = std::max(v->pan - vy, 0); v->noteControl |= MusicVirtualChannel::NOTE_PAN; break;
    case 0xE: v->pan = std::min(v->pan + vy, 255); v->noteControl |= MusicVirtualChannel::NOTE_PAN; break;
    case 0xF: portamento(v, c); break;
    default: break;
    }
}

// Every tick after a row's first, per channel:
//   1. the envelopes advance;
//   2. the volume column's slides;
//   3. the effect's tick part (arpeggio, slides, vibrato, tremolo, retrigger, tremor, note cut,
//      and the note delay ED, which starts the cell's note on its tick);
//   4. auto-vibrato, and the voice's values to its voice.
void CodecXM::processTick()
{
    const MusicNote* cells = cellsOfRow();
    for (int i = 0; i < numChannels; ++i) {
        static const MusicNote kEmpty{};
        const MusicNote& cell = cells ? cells[i] : kEmpty;
        MusicChannel& c = channels[i];
        ChannelXM& x = xm[i];
        MusicVirtualChannel* v = voiceOf(c);
        const int e = cell.effect, xy = cell.parameter, px = xy >> 4, py = xy & 15;
        // The deltas of vibrato and tremolo last one tick.
        v->volumeDelta = v->periodDelta = 0;
        v->noteControl = 0;
        // 1. and 2.: envelopes, then the volume column.
        envelopes(v, x);
        volumeColumnTick(v, c, cell.volume);
        // 3. The effect.
        switch (e) {
        case FX_ARPEGGIO:
            // Effect 0: the note, the note + x and the note + y in turn, tick by tick.
            if (xy) {
                const int step = tick % 3 == 1 ? px : (tick % 3 == 2 ? py : 0);
                const int fine = v->sample ? v->sample->finetune : 0;
                v->periodDelta = linearPeriods ? -64 * step : amigaPeriod(x.realNote + step, fine) - amigaPeriod(x.realNote, fine);
                v->noteControl |= MusicVirtualChannel::NOTE_FREQUENCY;
            }
            break;
        case FX_PORTA_UP:
            // Effects 1 and 2: slides on every tick after the first, by four times the remembered value.
            v->period = std::max(v->period - 4 * x.portaUp, 56);
            v->noteControl |= MusicVirtualChannel::NOTE_FREQUENCY;
            break;
        case FX_PORTA_DOWN:
            v->period += 4 * x.portaDown;
            v->noteControl |= MusicVirtualChannel::NOTE_FREQUENCY;
            break;
        case FX_PORTA_NOTE: portamento(v, c); break;
        case FX_VIBRATO: vibratoXm(v, c); break;
        case FX_PORTA_VOLSLIDE:
            portamento(v, c);
            slideVolume(v, x.volumeSlide);
            break;
        case FX_VIBRATO_VOLSLIDE:
            vibratoXm(v, c);
            slideVolume(v, x.volumeSlide);
            break;
        case FX_TREMOLO: tremolo(v, c, false); break;
        case FX_VOLSLIDE: slideVolume(v, x.volumeSlide); break;
        case FX_EXTENDED:
            // E9x: the note again every x ticks.
            if (px == 0x9 && py && tick % py == 0) {
                v->noteControl |= MusicVirtualChannel::NOTE_TRIGGER | MusicVirtualChannel::NOTE_VOLUME |
                                  MusicVirtualChannel::NOTE_FREQUENCY;
            } else if (px == 0xC && tick == py) {
                // ECx: the volume drops to 0 on tick x.
                v->volume = 0;
                v->noteControl |= MusicVirtualChannel::NOTE_VOLUME;
            } else if (px == 0xD) {
                // EDx on its tick: the cell's note starts now.
                if (tick == py) {
                    MusicInstrumentXM* ins = instrumentOf(c.instrument);
                    MusicSample* smp = sampleFor(ins, c.note);
                    // The delayed note may need a voice the row's first tick did not spawn.
                    if (v == &dummy && cell.note && cell.note != MusicNote::NOTE_OFF) {
                        v = spawn(c, smp);
                        v->sample = smp;
                    }
                    v->period = c.targetPeriod;
                    v->noteControl |= MusicVirtualChannel::NOTE_FREQUENCY | MusicVirtualChannel::NOTE_TRIGGER;
                    if (cell.instrument)
                        instrumentStep(v, c, x, v->sample ? v->sample : smp);
                } else {
                    // Before its tick a delayed note stays silent: nothing of it reaches the voice.
                    v->noteControl &= ~(MusicVirtualChannel::NOTE_FREQUENCY | MusicVirtualChannel::NOTE_VOLUME |
                                        MusicVirtualChannel::NOTE_PAN | MusicVirtualChannel::NOTE_TRIGGER);
                }
            }
            break;
        // Effect H: global volume slide.
        case FX_GLOBAL_SLIDE:
            if (x.globalSlide > 15)
                globalVolume = std::min(globalVolume + x.globalSlide / 16, 64);
            else
                globalVolume = std::max(globalVolume - (x.globalSlide & 15), 0);
            v->noteControl |= MusicVirtualChannel::NOTE_VOLUME;
            break;
        // Effect P: pan slide, right with the high nibble, left with the low.
        case FX_PAN_SLIDE:
            if (x.panSlide > 15)
                v->pan = std::min(v->pan + x.panSlide / 16, 255);
            else
                v->pan = std::max(v->pan - (x.panSlide & 15), 0);
            v->noteControl |= MusicVirtualChannel::NOTE_PAN;
            break;
        case FX_RETRIGGER:
            // Effect R: the note again every interval, its volume changed by the retrigger kind.
            if (c.retrigInterval && tick % c.retrigInterval == 0) {
                v->volume = retrigVolume(v->volume, c.retrigType, true);
                v->noteControl |= MusicVirtualChannel::NOTE_VOLUME | MusicVirtualChannel::NOTE_TRIGGER;
            }
            break;
        // Effect T: tremor.
        case FX_TREMOR: tremor(v, c); break;
        default: break;
        }
        // 4. Auto-vibrato and the voice.
        autoVibrato(v, x);
        applyXm(v, x);
    }
}

namespace {

// One envelope from an instrument header: the points, then the settings and the on, sustain and
// loop flags.
Result readEnvelope(const uint8_t* points, uint8_t count, const uint8_t* settings, uint8_t type, MusicEnvelopeXM& env)
{
    if (count > kEnvelopePoints)
        return ERR_FORMAT;
    env.count = count;
    // Twelve points of tick and value, 16 bits each, whether used or not.
    for (int k = 0; k < kEnvelopePoints; ++k) {
        env.tick[k] = le16(points + 4 * k);
        // Envelope levels run 0-64; a larger stored level would overflow the 16.16 steps.
        env.value[k] = std::min<uint16_t>(le16(points + 4 * k + 2), 64);
    }
    // Sustain, loop start and loop end are point indices.
    env.sustain = settings[0];
    env.loopStart = settings[1];
    env.loopEnd = settings[2];
    // Fewer than two points make no envelope: it is taken as off.
    env.flags = count < 2 ? 0 : type;
    return RESULT_OK;
}

// Steps:
//   1. the header: counts checked against the song's fixed tables, speed, tempo, order table;
//   2. the song's channels and patterns allocated (as many as the orders name);
//   3. the patterns, unpacked cell by cell;
//   4. per instrument: its header and envelopes, its sample headers (a sound made for each
//      sample with data), then the samples' data, delta-decoded or an embedded Ogg stream;
//   5. the song's target unit and voices (finishOpen).
Result loadXm(CodecState* s, CodecXM* song, uint32_t mode)
{
    Codec* codec = song->codec;
    File* f = codec->file;
    Result error = RESULT_OK;
    uint8_t h[kHeaderBytes];
    if ((error = f->seek(0)) != RESULT_OK)
        return error;
    readSome(f, h, kHeaderBytes, &error);
    if (error != RESULT_OK)
        return error;
    // 1. The header.
    const int songLength = int16_t(le16(h + head::kSongLength)), restart = int16_t(le16(h + head::kRestart));
    const int channelCount = int16_t(le16(h + head::kChannels)), filePatterns = le16(h + head::kPatterns);
    const int instrumentCount = int16_t(le16(h + head::kInstruments));
    // Counts past the song's fixed tables would write beyond them.
    if (channelCount < 1 || channelCount > MusicSong::kMaxChannels || filePatterns > kMaxPatterns ||
        instrumentCount < 0 || instrumentCount > kMaxInstruments)
        return ERR_FORMAT;
    // Speed and tempo are bytes wherever a song sets them (its effects carry one byte): a header
    // word above 255 is damage, and a song played at it would run for days.
    if (le16(h + head::kSpeed) > 255 || le16(h + head::kTempo) > 255)
        return ERR_FORMAT;
    std::memcpy(song->name, h + head::kName, 20);
    song->name[20] = 0;
    song->numChannels = channelCount;
    codec->addMetadata(9, "Number of channels", &song->numChannels, sizeof(int), 1, false);
    song->linearPeriods = le16(h + head::kFlags) & 1;
    song->defaultSpeed = int16_t(le16(h + head::kSpeed));
    song->defaultTempo = le16(h + head::kTempo);
    song->defaultGlobalVolume = 64;
    song->panSeparation = 1.0f;
    song->panDivisor = 127.0f;
    song->speedMultiplier = 1.0f;
    song->numOrders = std::clamp(songLength, 0, 256);
    song->restartOrder = restart >= 0 && restart < song->numOrders ? restart : 0;
    // 2. Orders may name patterns past the file's count: those are made empty.
    int highest = 0;
    for (int i = 0; i < 256; ++i) {
        song->orders[i] = h[head::kOrders + i];
        if (i < song->numOrders)
            highest = std::max<int>(highest, h[head::kOrders + i]);
    }
    song->numPatterns = filePatterns;
    song->allocatedPatterns = std::max(highest + 1, filePatterns);
    song->channels = static_cast<MusicChannel*>(SONO_CALLOC(sizeof(MusicChannel) * size_t(channelCount)));
    song->patterns = static_cast<MusicPattern*>(SONO_CALLOC(sizeof(MusicPattern) * size_t(song->allocatedPatterns)));
    if (!song->channels || !song->patterns)
        return ERR_MEMORY;
    for (int i = 0; i < channelCount; ++i) {
        new (&song->channels[i]) MusicChannel;
        song->defaultPans[i] = 128;
        song->defaultVolumes[i] = 64;
    }

    // 3. Patterns, one after another; those past the file's count stay empty 64-row ones.
    uint32_t position = head::kHeaderSize + le32(h + head::kHeaderSize);
    for (int p = 0; p < song->allocatedPatterns; ++p) {
        MusicPattern& pattern = song->patterns[p];
        int rows = 64;
        uint32_t packed = 0;
        if (p < filePatterns) {
            uint8_t ph[pattern::kBytes];
            if ((error = f->seek(position)) != RESULT_OK)
                return error;
            readSome(f, ph, pattern::kBytes, &error);
            if (error != RESULT_OK)
                return error;
            rows = le16(ph + pattern::kRows);
            packed = le16(ph + pattern::kPackedSize);
            if (rows < 1 || rows > 256) // the visited marks hold 256 rows an order
                rows = 64;
            position += pattern::kBytes + packed;
        }
        pattern.rows = rows;
        // A pattern without data (past the file's count, or stored with none) keeps no cells: its
        // rows play as rows of empty cells (cellsOfRow). An order list that names pattern 255
        // made 255 such patterns of zeros, megabytes in a wide song.
        if (!packed)
            continue;
        pattern.cells = static_cast<MusicNote*>(SONO_CALLOC(sizeof(MusicNote) * size_t(rows) * size_t(channelCount)));
        if (!pattern.cells)
            return ERR_MEMORY;
        Scratch data(packed);
        if (!data.p)
            return ERR_MEMORY;
        readSome(f, data.p, packed, &error);
        if (error != RESULT_OK)
            return error;
        uint32_t at = 0;
        auto next = [&]() -> uint8_t { return at < packed ? data.p[at++] : 0; };
        for (int cell = 0; cell < rows * channelCount && at < packed; ++cell) {
            uint8_t fields[5] = {};
            const uint8_t b = next();
            if (b & pattern::kPacked) {
                for (int k = 0; k < 5; ++k)
                    if (b & (1 << k))
                        fields[k] = next();
            } else {
                fields[0] = b;
                for (int k = 1; k < 5; ++k)
                    fields[k] = next();
            }
            MusicNote& n = pattern.cells[cell];
            n.note = fields[0] == kKeyOffNote ? MusicNote::NOTE_OFF : (fields[0] > kKeyOffNote ? 0 : fields[0]);
            n.instrument = fields[1] > 128 ? 0 : fields[1];
            n.volume = fields[2];
            n.effect = fields[3];
            n.parameter = fields[4];
            if (CodecXM::steersCourse(n.effect, n.parameter)) {
                const int row = cell / channelCount;
                song->courseRows[p][row >> 6] |= uint64_t(1) << (row & 63);
            }
        }
    }

    // 4. Instruments, each with its sample headers and then its samples' data.
    song->numInstruments = instrumentCount;
    song->numSamples = instrumentCount * kSamplesPerInstrument;
    if (instrumentCount) {
        song->instruments = static_cast<MusicInstrumentXM*>(SONO_CALLOC(sizeof(MusicInstrumentXM) * size_t(instrumentCount)));
        song->samples = static_cast<MusicSample*>(SONO_CALLOC(sizeof(MusicSample) * size_t(song->numSamples)));
        if (!song->instruments || !song->samples)
            return ERR_MEMORY;
        for (int i = 0; i < song->numSamples; ++i)
            new (&song->samples[i]) MusicSample;
        for (int i = 0; i < instrumentCount; ++i)
            new (&song->instruments[i]) MusicInstrumentXM;
    }
    int sampleTag = 0;
    for (int i = 0; i < instrumentCount; ++i) {
        MusicInstrumentXM& ins = song->instruments[i];
        ins.samples = &song->samples[i * kSamplesPerInstrument];
        uint8_t ih[kInstrumentBytes];
        if ((error = f->seek(position)) != RESULT_OK)
            return error;
        readSome(f, ih, kInstrumentBytes, &error);
        if (error != RESULT_OK)
            return error;
        const uint32_t headerSize = le32(ih + instrument::kHeaderSize);
        std::memcpy(ins.name, ih + instrument::kName, 22);
        ins.sampleCount = le16(ih + instrument::kSampleCount);
        if (ins.sampleCount > kSamplesPerInstrument)
            return ERR_FORMAT;
        if (ins.sampleCount) {
            std::memcpy(ins.keyMap, ih + instrument::kKeyMap, kKeyMapNotes);
            Result r = readEnvelope(ih + instrument::kVolumePoints, ih[instrument::kVolumeCount],
                                    ih + instrument::kVolumeLoop, ih[instrument::kVolumeType], ins.volumeEnvelope);
            if (r == RESULT_OK)
                r = readEnvelope(ih + instrument::kPanPoints, ih[instrument::kPanCount], ih + instrument::kPanLoop,
                                 ih[instrument::kPanType], ins.panEnvelope);
            if (r != RESULT_OK)
                return r;
            ins.vibratoType = ih[instrument::kVibrato];
            ins.vibratoSweep = ih[instrument::kVibrato + 1];
            ins.vibratoDepth = ih[instrument::kVibrato + 2];
            ins.vibratoRate = ih[instrument::kVibrato + 3];
            ins.fadeOut = 2 * le16(ih + instrument::kFadeOut);
        }
        position += headerSize;
        uint32_t dataLength[kSamplesPerInstrument] = {};
        uint32_t soundMode[kSamplesPerInstrument] = {};
        for (int k = 0; k < ins.sampleCount; ++k) {
            uint8_t sh[kSampleHeaderBytes];
            if ((error = f->seek(position)) != RESULT_OK)
                return error;
            readSome(f, sh, kSampleHeaderBytes, &error);
            if (error != RESULT_OK)
                return error;
            position += kSampleHeaderBytes;
            MusicSample& smp = ins.samples[k];
            char tag[32];
            std::snprintf(tag, sizeof tag, "Sample name %d", sampleTag++);
            char sampleName[28] = {};
            std::memcpy(sampleName, sh + sample::kName, 22);
            codec->addMetadata(9, tag, sampleName, 28, 3, false);
            uint32_t length = le32(sh + sample::kLength);
            if (s->fileSize != File::kUnknownLength) // no more data than the file could hold
                length = std::min(length, s->fileSize);
            uint32_t loopStart = le32(sh + sample::kLoopStart), loopLength = le32(sh + sample::kLoopLength);
            const uint8_t type = sh[sample::kType];
            smp.volume = sh[sample::kVolume];
            smp.finetune = int8_t(sh[sample::kFinetune]);
            smp.pan = sh[sample::kPan];
            smp.relativeNote = int8_t(sh[sample::kRelativeNote]);
            smp.bits = type & sample::k16Bit ? 2 : 1;
            smp.middleC = 8363;
            const int shift = (type & sample::k16Bit ? 1 : 0) + (type & sample::kStereo ? 1 : 0);
            const uint32_t frames = length >> (type & sample::k16Bit ? 1 : 0);
            const uint8_t loop = type & sample::kLoopMask;
            uint32_t loopBits = loop == 1 ? MODE_LOOP_NORMAL : loop >= 2 ? MODE_LOOP_BIDI : MODE_LOOP_OFF;
            loopStart >>= shift;
            loopLength >>= shift;
            if (loopStart >= frames)
                loopStart = 0;
            loopLength = std::min(loopLength, frames - loopStart);
            if (loopBits == MODE_LOOP_OFF || loopLength == 0) {
                loopBits = MODE_LOOP_OFF;
                loopStart = 0;
                loopLength = frames;
            }
            smp.loopStart = loopStart;
            smp.loopLength = loopLength;
            smp.length = length;
            dataLength[k] = length;
            if (!length || frames == 0)
                continue;
            CreateSoundInfo info;
            info.length = length;
            info.numChannels = 1;
            info.defaultFrequency = 44100;
            info.format = smp.bits;
            soundMode[k] = MODE_USER_DATA | MODE_OPEN_ONLY | MODE_2D | MODE_SOFTWARE | loopBits;
            Result r = song->createSampleSound(soundMode[k], &info, &smp.sound);
            if (r != RESULT_OK)
                return r;
            if (loopBits != MODE_LOOP_OFF)
                smp.sound->setLoopPoints(loopStart, TIMEUNIT_PCM, loopStart + loopLength - 1, TIMEUNIT_PCM);
        }
        for (int k = 0; k < ins.sampleCount; ++k) {
            MusicSample& smp = ins.samples[k];
            const uint32_t length = dataLength[k];
            if (!smp.sound) {
                position += length;
                continue;
            }
            if ((error = f->seek(position)) != RESULT_OK)
                return error;
            position += length;
            Scratch data(length);
            if (!data.p)
                return ERR_MEMORY;
            Result read = RESULT_OK;
            const uint32_t got = readSome(f, data.p, length, &read); // the file's end leaves the rest silent
            if (read != RESULT_OK && read != ERR_FILE_EOF)
                return read;
            if (length > 8 && std::memcmp(data.p + 4, "OggS", 4) == 0) {
                // An embedded Ogg Vorbis stream replaces the placeholder, decoded from memory.
                CreateSoundInfo info;
                info.length = length - 4;
                info.numChannels = 1;
                info.defaultFrequency = 44100;
                info.format = smp.bits;
                const uint32_t oggMode = (soundMode[k] & ~uint32_t(MODE_OPEN_ONLY | MODE_USER_DATA | MODE_LOOP_OFF)) |
                                         MODE_OPEN_MEMORY;
                smp.sound->release();
                smp.sound = nullptr;
                SoundI* ogg = nullptr;
                if (song->createSampleSound(oggMode, &info, &ogg, data.p + 4) != RESULT_OK)
                    continue; // a broken stream leaves the sample silent
                smp.sound = ogg;
                if (soundMode[k] & (MODE_LOOP_NORMAL | MODE_LOOP_BIDI))
                    smp.sound->setLoopPoints(smp.loopStart, TIMEUNIT_PCM, smp.loopStart + smp.loopLength - 1, TIMEUNIT_PCM);
                continue;
            }
            // Only what was read is decoded: the rest of a sample cut by the file's end stays silent.
            if (smp.bits == 2) {
                int16_t sum = 0;
                for (uint32_t b = 0; b + 1 < got; b += 2) {
                    sum = int16_t(sum + int16_t(le16(data.p + b)));
                    data.p[b] = uint8_t(sum);
                    data.p[b + 1] = uint8_t(uint16_t(sum) >> 8);
                }
            } else {
                uint8_t sum = 0;
                for (uint32_t b = 0; b < got; ++b)
                    data.p[b] = sum = uint8_t(sum + data.p[b]);
            }
            void *p1 = nullptr, *p2 = nullptr;
            uint32_t l1 = 0, l2 = 0;
            // The sample's sound takes the bytes through lock and unlock, as a caller's would: as
            // many as its whole frames hold (an odd byte count of 16-bit data, in a damaged header
            // or a length cut at the file's end, leaves its last byte out).
            uint32_t held = 0;
            smp.sound->getLength(&held, TIMEUNIT_PCMBYTES);
            held = std::min(held, length);
            Result r = smp.sound->lock(0, held, &p1, &p2, &l1, &l2);
            if (r != RESULT_OK)
                return r;
            if (p1)
                std::memcpy(p1, data.p, std::min(l1, held));
            if (p2 && l1 < held)
                std::memcpy(p2, data.p + l1, std::min(l2, held - l1));
            smp.sound->unlock(p1, p2, l1, l2);
        }
    }
    // 5. The song's target unit and its voices.
    return song->finishOpen("SONO XM Target Unit", mode);
}

// Opens an XM file: a seekable file with the signature, then the whole song is loaded.
Result xmOpen(CodecState* s, uint32_t mode, CreateSoundInfo*)
{
    Codec* codec = Codec::fromState(s);
    if (!codec->file || !(codec->file->flags & File::FLAG_CAN_SEEK))
        return ERR_FORMAT;
    // The signature is in the first 38 bytes.
    uint8_t magic[38] = {};
    uint32_t got = 0;
    Result r = codec->file->seek(0);
    if (r == RESULT_OK)
        r = codec->file->read(magic, 1, 38, &got);
    // "Extended Module: ", the 20-byte name, then 0x1A at byte 37.
    if (got < 38 || std::memcmp(magic, "Extended Module: ", 17) != 0 || magic[37] != 0x1A)
        return ERR_FORMAT;
    // Only now is the file taken as XM; the song object holds all its state.
    codec->soundType = SOUND_TYPE_XM;
    CodecXM* song = music::newSong<CodecXM>(s, codec);
    if (!song)
        return ERR_MEMORY;
    return loadXm(s, song, mode);
}

// Runs from the system's update while the song plays.
Result xmUpdate(CodecState* s)
{
    MusicSong* song = music::songOf(s);
    if (!song || !song->playing)
        return RESULT_OK;
    // One update of the song: rows and ticks as far as the mixer's time has come.
    song->update(true);
    return RESULT_OK;
}

} // namespace

// The XM codec's table: the common music entries with its own open and update.
const CodecDescription* codecDescriptionXM()
{
    static const CodecDescription d = [] {
        CodecDescription c = music::description("SONO XM Codec", SOUND_TYPE_XM, xmOpen);
        // The song plays itself from the codec's update; the voice query lets a channel reach its voices.
        c.update = xmUpdate;
        c.getHardwareMusicChannel = music::getHardwareMusicChannel;
        return c;
    }();
    return &d;
}

} // namespace SONO
