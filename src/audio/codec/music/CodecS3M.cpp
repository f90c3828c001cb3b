// Scream Tracker 3 modules: a little-endian header, paragraph (16-byte) pointers to sample
// headers and packed patterns, unsigned sample data (stereo stored as all left values, then
// all right ones). Instruments are plain samples, periods Amiga periods, and each music
// channel owns at most one voice.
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

constexpr int kRows = 64;
constexpr int kFileChannels = 32;
constexpr int kMaxInstruments = 256;
constexpr int kMaxPatterns = 256; // order entries are bytes: no pattern above this is reachable
constexpr uint8_t kPansFromFile = 252;
constexpr uint16_t kFastSlides = 0x40;

// Byte offsets of the file's fixed records, each from the record's start.
namespace head {
constexpr int kBytes = 96;
constexpr int kName = 0;            // 28 bytes
constexpr int kOrders = 32;         // le16 counts: orders, instruments, patterns
constexpr int kInstruments = 34;
constexpr int kPatterns = 36;
constexpr int kFlags = 38;          // le16; kFastSlides
constexpr int kVersion = 40;        // le16 tracker version; 0x?300 slides fast too
constexpr int kGlobalVolume = 48;
constexpr int kSpeed = 49;
constexpr int kTempo = 50;
constexpr int kMixVolume = 51;      // bit 7: stereo
constexpr int kPanSource = 53;      // kPansFromFile: a pan table follows the pointers
constexpr int kChannels = 64;       // 32 settings: below 16 enabled, below 8 on the left
} // namespace head
namespace instrument {
constexpr int kBytes = 80;
constexpr int kDataHigh = 13;       // with the le16 at 14: the data's offset in 16-byte units
constexpr int kDataLow = 14;
constexpr int kLength = 16;         // le32 frames
constexpr int kLoopStart = 20;
constexpr int kLoopEnd = 24;
constexpr int kVolume = 28;
constexpr int kFlags = 31;          // SAMPLE_* bits
constexpr int kMiddleC = 32;        // le16 rate of C-4
constexpr int kName = 48;           // 28 bytes
} // namespace instrument
// Sample data is de-interleaved in pieces of this many values per side.
constexpr uint32_t kPieceValues = 512;

enum : uint8_t {
    FX_A = 1, FX_B, FX_C, FX_D, FX_E, FX_F, FX_G, FX_H, FX_I, FX_J, FX_K, FX_L, FX_M,
    FX_N, FX_O, FX_P, FX_Q, FX_R, FX_S, FX_T, FX_U, FX_V, FX_W, FX_X, FX_Y, FX_Z,
};

enum : uint8_t {
    SAMPLE_LOOP = 0x1,
    SAMPLE_STEREO = 0x2,
    SAMPLE_16BIT = 0x4,
};


class CodecS3M : public MusicSong {
protected:
    void processRow(bool audible) override;
    bool silentTicksOnlyCount() const override { return true; } // played by the shared update
    void processTick() override;

private:
    // Sends the voice's values with the S3M volume product.
    void applyS3m(MusicVirtualChannel* v)
    {
        // Volume 0-64 times global volume 0-64, at half level for headroom.
        applyVoice(v, float(v->volume + v->volumeDelta) * float(globalVolume) * (1.0f / 4096.0f) * 0.5f);
    }
    // Effect I's per-tick step.
    static void tremor(MusicVirtualChannel* v, MusicChannel& c)
    {
        // Tremor: silent for the off ticks after the on ticks, in a repeating cycle.
        if (c.tremorCounter >= c.tremorOn)
            v->volumeDelta = -v->volume;
        if (++c.tremorCounter >= c.tremorOn + c.tremorOff)
            c.tremorCounter = 0;
        v->noteControl |= MusicVirtualChannel::NOTE_VOLUME;
    }
    // A new instrument: the sample's volume, and the modulations back at their start unless their
    // waveform keeps its position.
    void resetOnInstrument(MusicVirtualChannel* v, MusicChannel& c, MusicSample* smp)
    {
        v->volume = smp->volume;
        if (!(c.waveforms & 0x04))
            c.vibratoPosition = 0;
        if (!(c.waveforms & 0x40))
            c.tremoloPosition = 0;
        c.retrigCounter = 0;
        c.tremorCounter = 0;
    }
};

// The first tick of a row, per channel:
//   1. the cell's instrument and note; a tremolo's offset taken back, volume and period kept;
//   2. a note gets a voice (spawned when the channel has none), its period and default pan;
//      an instrument resets the voice's volume; the volume column and a cut apply;
//   3. the effect letter's row part (its tick parts run in processTick);
//   4. when heard, the voice's values to its voice.
void CodecS3M::processRow(bool audible)
{
    const MusicNote* cells = cellsOfRow();
    // A B effect anywhere on the row overrides the order a C would go to.
    bool jumpOnRow = false;
    for (int i = 0; cells && i < numChannels; ++i)
        jumpOnRow |= cells[i].effect == FX_B;
    // The song's flag (or an old tracker version) makes plain slides act on the row too.
    const bool fast = songFlags & kFastSlides;
    for (int i = 0; i < numChannels; ++i) {
        static const MusicNote kEmpty{};
        const MusicNote& cell = cells ? cells[i] : kEmpty;
        MusicChannel& c = channels[i];
        MusicVirtualChannel* v = voiceOf(c);
        const int e = cell.effect, xy = cell.parameter, x = xy >> 4, y = xy & 15;
        const bool hasNote = cell.note && cell.note != MusicNote::NOTE_OFF;
        // 1. Instrument and note.
        if (cell.instrument)
            c.instrument = cell.instrument;
        if (hasNote)
            c.note = cell.note;
        MusicSample* smp = sampleOf(c.instrument);
        // A tremolo that ends gives back the offset it left on the volume.
        if (c.lastEffect == FX_R && e != FX_R)
            v->volume += v->volumeDelta;
        v->volumeDelta = 0;
        v->noteControl = 0;
        // SDx takes these back while the note waits.
        c.rememberedVolume = v->volume;
        c.rememberedPeriod = v->period;
        // 2. The voice.
        if (hasNote) {
            if (v == &dummy)
                v = spawn(c, smp);
            v->sample = smp;
            c.targetPeriod = periodFor(cell.note, smp->middleC);
            v->pan = defaultPans[i];
            if (e != FX_G && e != FX_L)
                v->period = c.targetPeriod;
            v->noteControl |= MusicVirtualChannel::NOTE_TRIGGER;
        }
        if (cell.instrument)
            resetOnInstrument(v, c, smp);
        v->periodDelta = 0;
        v->noteControl |= MusicVirtualChannel::NOTE_FREQUENCY | MusicVirtualChannel::NOTE_VOLUME | MusicVirtualChannel::NOTE_PAN;
        if (cell.volume)
            v->volume = cell.volume - 1;
        if (cell.note == MusicNote::NOTE_OFF) // a cut: silent, still playing
            v->volume = 0;

        // 3. The effect.
        switch (e) {
        // Axx: speed in ticks per row.
        case FX_A:
            if (xy)
                speed = xy;
            break;
        // Bxx: to order xx.
        case FX_B:
            nextRow = 0;
            nextOrder = xy < numOrders ? xy : 0;
            break;
        // Cxy: row x * 10 + y (decimal) of the next order.
        case FX_C:
            nextRow = x * 10 + y;
            if (nextRow >= 64)
                nextRow = 0;
            if (!jumpOnRow)
                nextOrder = order + 1 < numOrders ? order + 1 : 0;
            break;
        case FX_D:
        case FX_K:
        case FX_L: {
            // D, K and L share one slide memory.
            if (xy)
                c.volumeSlide = uint8_t(xy);
            if (e == FX_L) {
                c.portaTarget = c.targetPeriod;
                v->noteControl &= ~(MusicVirtualChannel::NOTE_TRIGGER | MusicVirtualChannel::NOTE_FREQUENCY);
            }
            if (e != FX_D)
                break;
            // Fine forms (xF, Fy) on the row; in fast slides the plain ones too.
            const int mx = c.volumeSlide >> 4, my = c.volumeSlide & 15;
            if (my == 0xF && mx)
                v->volume += mx;
            else if (mx == 0xF && my)
                v->volume -= my;
            else if (fast && my == 0)
                v->volume += mx;
            else if (fast && mx == 0)
                v->volume -= my;
            v->volume = std::clamp(v->volume, 0, 64);
            break;
        }
        // E and F share one memory.
        case FX_E:
        case FX_F: {
            if (xy)
                c.portaMemory = uint8_t(xy);
            const int sign = e == FX_E ? 1 : -1;
            const int mx = c.portaMemory >> 4, my = c.portaMemory & 15;
            // Only the fine forms (Fx, four units a step, and Ex, one) act on the row.
            if (mx == 0xF)
                v->period += sign * 4 * my;
            else if (mx == 0xE)
                v->period += sign * my;
            break;
        }
        // Gxx: tone portamento speed; the note becomes the target instead of starting.
        case FX_G:
            if (xy)
                c.portaSpeed = uint8_t(xy);
            c.portaTarget = c.targetPeriod;
            v->noteControl &= ~(MusicVirtualChannel::NOTE_TRIGGER | MusicVirtualChannel::NOTE_FREQUENCY);
            break;
        // H and U keep speed and depth; they move the pitch on the ticks.
        case FX_H:
        case FX_U:
            if (x)
                c.vibratoSpeed = uint8_t(x);
            if (y)
                c.vibratoDepth = uint8_t(y);
            break;
        // Ixy: tremor, x + 1 ticks on and y + 1 off.
        case FX_I:
            if (xy) {
                c.tremorOn = uint8_t(x + 1);
                c.tremorOff = uint8_t(y + 1);
            }
            tremor(v, c);
            break;
        case FX_J:
            if (xy)
                c.arpeggio = uint8_t(xy);
            break;
        case FX_O:
            // Oxx: sample offset; past the sample's end the note does not start.
            if (uint32_t(xy) * 256 < smp->loopStart + smp->loopLength) {
                v->sampleOffset = uint32_t(xy) * 256;
            } else {
                v->noteControl &= ~MusicVirtualChannel::NOTE_TRIGGER;
                v->noteControl |= MusicVirtualChannel::NOTE_STOP;
            }
            break;
        case FX_Q:
            if (xy) {
                c.retrigType = uint8_t(x);
                c.retrigInterval = uint8_t(y);
            }
            break;
        case FX_R:
            if (x)
                c.tremoloSpeed = uint8_t(x);
            if (y)
                c.tremoloDepth = uint8_t(y);
            break;
        case FX_S:
            switch (x) {
            // S2x: finetune; S3x/S4x: vibrato and tremolo waveforms; SBx: pattern loop.
            case 0x2: getAmigaFrequency(y, smp != &silentSample ? smp : nullptr); break;
            case 0x3: c.waveforms = uint8_t((c.waveforms & 0xF0) | y); break;
            case 0x4: c.waveforms = uint8_t((c.waveforms & 0x0F) | y << 4); break;
            // S8x: pan; SAx: the pan's stereo halves swapped.
            case 0x8: v->pan = 16 * y; break;
            case 0xA: v->pan = 16 * (y < 8 ? y + 8 : y - 8); break;
            case 0xB: patternLoop(c, y); break;
            // SDx: the note is held back; the row's values are taken again on its tick.
            case 0xD:
                v->volume = c.rememberedVolume;
                v->period = c.rememberedPeriod;
                v->noteControl &= ~(MusicVirtualChannel::NOTE_FREQUENCY | MusicVirtualChannel::NOTE_PAN |
                                    MusicVirtualChannel::NOTE_VOLUME | MusicVirtualChannel::NOTE_TRIGGER);
                break;
            // SEx: the row repeats x times.
            case 0xE: patternDelay = y * speed; break;
            default: break;
            }
            break;
        // Txx: tempo, from 32 up.
        case FX_T:
            if (xy >= 32)
                setBPM(xy);
            break;
        // Vxx: global volume, at most 64.
        case FX_V: globalVolume = std::min(xy, 64); break;
        // Xxx: pan 0-128 doubled to 0-256.
        case FX_X:
            v->pan = 2 * xy;
            v->noteControl |= MusicVirtualChannel::NOTE_PAN;
            break;
        default: break;
        }
        // 4. The voice's values.
        c.lastEffect = uint8_t(e);
        if (audible)
            applyS3m(v);
    }
}

// Every tick after a row's first, per channel:
//   1. the effect letter's tick part (slides, portamento, vibrato, tremor, arpeggio, retrigger,
//      tremolo, note cut and delay);
//   2. the voice's values to its voice.
void CodecS3M::processTick()
{
    const MusicNote* cells = cellsOfRow();
    for (int i = 0; i < numChannels; ++i) {
        static const MusicNote kEmpty{};
        const MusicNote& cell = cells ? cells[i] : kEmpty;
        MusicChannel& c = channels[i];
        MusicVirtualChannel* v = voiceOf(c);
        const int e = cell.effect, xy = cell.parameter, x = xy >> 4, y = xy & 15;
        // Deltas of vibrato and tremolo last one tick.
        v->volumeDelta = v->periodDelta = 0;
        v->noteControl = 0;
        switch (e) {
        // Dxy: the plain volume slide.
        case FX_D: volumeSlide(v, c.volumeSlide); break;
        case FX_E:
            // E and F slide by four units a tick; their fine forms acted on the row.
            if (c.portaMemory < 0xE0) {
                v->period += 4 * c.portaMemory;
                v->noteControl |= MusicVirtualChannel::NOTE_FREQUENCY;
            }
            break;
        case FX_F:
            if (c.portaMemory < 0xE0) {
                v->period -= 4 * c.portaMemory;
                v->noteControl |= v->period < 1 ? MusicVirtualChannel::NOTE_STOP : MusicVirtualChannel::NOTE_FREQUENCY;
            }
            break;
        // G, H, U, I: portamento, vibrato (U four times finer) and tremor, one step a tick.
        case FX_G: portamento(v, c); break;
        case FX_H: vibrato(v, c, false); break;
        case FX_U: vibrato(v, c, true); break;
        case FX_I: tremor(v, c); break;
        case FX_J:
            // Jxy: the note, the note + x and the note + y in turn.
            if (c.arpeggio) {
                const int step = tick % 3 == 1 ? c.arpeggio >> 4 : (tick % 3 == 2 ? c.arpeggio & 15 : 0);
                const uint32_t mc = v->sample ? v->sample->middleC : 8363;
                v->periodDelta = periodFor(c.note + step, mc) - periodFor(c.note, mc);
                v->noteControl |= MusicVirtualChannel::NOTE_FREQUENCY;
            }
            break;
        // K and L: vibrato or tone portamento beside the volume slide.
        case FX_K:
            vibrato(v, c, false);
            volumeSlide(v, c.volumeSlide);
            break;
        case FX_L:
            portamento(v, c);
            volumeSlide(v, c.volumeSlide);
            break;
        case FX_Q:
            // Qxy: the note again every y ticks, at the channel's pan and period, the volume by kind x.
            if (c.retrigInterval && tick % c.retrigInterval == 0) {
                v->volume = retrigVolume(v->volume, c.retrigType, false);
                v->pan = defaultPans[i];
                v->period = c.targetPeriod;
                v->periodDelta = 0;
                v->noteControl |= MusicVirtualChannel::NOTE_VOLUME | MusicVirtualChannel::NOTE_PAN |
                                  MusicVirtualChannel::NOTE_FREQUENCY | MusicVirtualChannel::NOTE_TRIGGER;
            }
            break;
        case FX_R: tremolo(v, c, true); break;
        case FX_S:
            // SCx: the note's volume drops to 0 on tick x.
            if (x == 0xC && tick == y) {
                v->volume = 0;
                v->noteControl |= MusicVirtualChannel::NOTE_VOLUME;
            } else if (x == 0xD) {
                // SDx: the cell's note starts on tick x, with a voice spawned when the channel has none.
                if (tick == y) {
                    MusicSample* smp = sampleOf(c.instrument);
                    if (v == &dummy)
                        v = spawn(c, smp);
                    v->sample = smp;
                    if (cell.instrument)
                        resetOnInstrument(v, c, smp);
                    v->pan = defaultPans[i];
                    v->period = c.targetPeriod;
                    v->periodDelta = 0;
                    if (cell.volume)
                        v->volume = cell.volume - 1;
                    v->noteControl |= MusicVirtualChannel::NOTE_FREQUENCY | MusicVirtualChannel::NOTE_PAN |
                                      MusicVirtualChannel::NOTE_VOLUME | MusicVirtualChannel::NOTE_TRIGGER;
                } else {
                    // Before its tick the delayed note sends nothing to the voice.
                    v->noteControl &= ~(MusicVirtualChannel::NOTE_FREQUENCY | MusicVirtualChannel::NOTE_PAN |
                                        MusicVirtualChannel::NOTE_VOLUME | MusicVirtualChannel::NOTE_TRIGGER);
                }
            }
            break;
        default: break;
        }
        applyS3m(v);
    }
}

// One pattern: its packed length, then 64 rows of entries, each row ended by a 0 byte. Entries
// for disabled channels are read and dropped; packed data that ends early leaves the last rows
// empty, a file that ends inside it is refused. The cells are allocated at the first entry the
// song keeps: a pattern with none stays without, which plays as empty rows.
Result readPattern(File* f, uint32_t offset, const int* channelMap, int numChannels, MusicPattern& pattern)
{
    Result error = f->seek(offset);
    if (error != RESULT_OK)
        return error;
    uint8_t length[2];
    readSome(f, length, 2, &error);
    uint8_t buffer[kRows * (1 + kFileChannels * 6)];
    const uint32_t stored = le16(length) >= 2 ? le16(length) - 2u : 0u; // the length counts itself
    const uint32_t got = readSome(f, buffer, std::min<uint32_t>(stored, sizeof buffer), &error);
    if (error != RESULT_OK)
        return error;
    uint32_t at = 0;
    for (int row = 0; row < kRows && at < got; ++row) {
        while (at < got) {
            const uint8_t what = buffer[at++];
            if (!what)
                break;
            // The top bits of the entry's first byte say which fields follow.
            const int size = ((what & 0x20) ? 2 : 0) + ((what & 0x40) ? 1 : 0) + ((what & 0x80) ? 2 : 0);
            if (at + uint32_t(size) > got)
                return RESULT_OK;
            const uint8_t* b = buffer + at;
            at += uint32_t(size);
            // Channels the song does not use are read and dropped.
            const int m = channelMap[what & 31];
            if (m < 0 || m >= numChannels)
                continue;
            if (!pattern.cells) {
                pattern.cells = static_cast<MusicNote*>(SONO_CALLOC(sizeof(MusicNote) * kRows * size_t(numChannels)));
                if (!pattern.cells)
                    return ERR_MEMORY;
            }
            MusicNote& cell = pattern.cells[row * numChannels + m];
            // 0x20: note (octave in the high nibble, semitone in the low; 254 a cut, 255 none) and instrument.
            if (what & 0x20) {
                const uint8_t n = *b++;
                cell.note = n == 254 ? MusicNote::NOTE_OFF : (n == 255 ? 0 : uint8_t((n >> 4) * 12 + (n & 15) + 1));
                cell.instrument = *b++;
            }
            // 0x40: the volume column, stored + 1 so 0 means none.
            if (what & 0x40)
                cell.volume = uint8_t(*b++ + 1);
            // 0x80: effect and parameter.
            if (what & 0x80) {
                cell.effect = *b++;
                cell.parameter = *b++;
            }
        }
    }
    return RESULT_OK;
}

// Sample data into the locked sound: signed, a stereo sample interleaved.
Result readSampleData(File* f, uint32_t offset, MusicSample& smp, bool stereo)
{
    const uint32_t bytesPerValue = smp.bits == 2 ? 2 : 1;
    const uint32_t frames = smp.length;
    const uint32_t bytes = frames * bytesPerValue * (stereo ? 2 : 1);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    Result r = smp.sound->lock(0, bytes, &p1, &p2, &l1, &l2);
    if (r != RESULT_OK)
        return r;
    uint8_t* out = static_cast<uint8_t*>(p1);
    Result error = RESULT_OK;
    // The whole sample must fit in the first part of the lock.
    if (!out || l1 < bytes) {
        smp.sound->unlock(p1, p2, l1, l2);
        return ERR_INTERNAL;
    }
    // Mono data is read straight into the sound.
    if (!stereo) {
        if ((error = f->seek(offset)) == RESULT_OK)
            readSome(f, out, bytes, &error);
    } else {
        // Stereo data is stored as all left values, then all right ones: read a piece of each.
        uint8_t left[kPieceValues * 2], right[kPieceValues * 2];
        for (uint32_t k = 0; k < frames && error == RESULT_OK; k += kPieceValues) {
            const uint32_t n = std::min(kPieceValues, frames - k);
            const uint32_t pieceBytes = n * bytesPerValue;
            // Left values come from the first half of the data, right ones from the second.
            if ((error = f->seek(int64_t(offset) + int64_t(k) * bytesPerValue)) == RESULT_OK)
                readSome(f, left, pieceBytes, &error);
            if (error == RESULT_OK && (error = f->seek(int64_t(offset) + (int64_t(frames) + k) * bytesPerValue)) == RESULT_OK)
                readSome(f, right, pieceBytes, &error);
            // Interleave the piece: left value, right value, frame by frame.
            for (uint32_t i = 0; i < n; ++i)
                for (uint32_t b = 0; b < bytesPerValue; ++b) {
                    out[((k + i) * 2) * bytesPerValue + b] = left[i * bytesPerValue + b];
                    out[((k + i) * 2 + 1) * bytesPerValue + b] = right[i * bytesPerValue + b];
                }
        }
    }
    // Unsigned to signed: flip the top bit of each value.
    if (bytesPerValue == 1)
        for (uint32_t i = 0; i < bytes; ++i)
            out[i] ^= 0x80;
    else
        for (uint32_t i = 1; i < bytes; i += 2)
            out[i] ^= 0x80;
    smp.sound->unlock(p1, p2, l1, l2);
    return error;
}

// Steps:
//   1. the header: counts, flags, speed, tempo, stereo, where the pans come from;
//   2. the enabled file channels mapped to the song's, in file order;
//   3. the orders (markers dropped), the instrument and pattern pointers, the pan table;
//   4. the instruments, one sample each, a sound made for each with frames;
//   5. the patterns, up to the highest order entry;
//   6. the samples' data, then the song's target unit and voices (finishOpen).
Result loadS3m(CodecState* s, CodecS3M* song, uint32_t mode)
{
    Codec* codec = song->codec;
    File* f = codec->file;
    Result error = RESULT_OK;
    uint8_t header[head::kBytes];
    if ((error = f->seek(0)) != RESULT_OK)
        return error;
    readSome(f, header, sizeof header, &error);
    if (error != RESULT_OK)
        return error;
    // 1. The header.
    std::memcpy(song->name, header + head::kName, 28);
    song->name[28] = 0;
    const int orderCount = le16(header + head::kOrders);
    const int instrumentCount = int16_t(le16(header + head::kInstruments));
    const int patternCount = le16(header + head::kPatterns);
    const uint16_t flags = le16(header + head::kFlags);
    const uint16_t version = le16(header + head::kVersion);
    // Records are sized from the count: a negative or oversized one is no S3M we can hold.
    if (instrumentCount < 0 || instrumentCount > kMaxInstruments)
        return ERR_FORMAT;
    // Fast slides by flag, or by the tracker version that always slid fast.
    if ((flags & kFastSlides) || (version & 0xFFF) == 0x300)
        song->songFlags |= kFastSlides;
    // Speed, tempo and global volume as the song starts.
    song->defaultGlobalVolume = header[head::kGlobalVolume];
    song->defaultSpeed = int8_t(header[head::kSpeed]);
    song->defaultTempo = header[head::kTempo];
    // Mono songs later centre every channel; a pan table can override the defaults.
    const bool mono = !(header[head::kMixVolume] & 0x80);
    const bool pansFromFile = header[head::kPanSource] == kPansFromFile;

    // 2. Channel map: enabled file channels in file order.
    int channelMap[kFileChannels];
    int count = 0;
    for (int i = 0; i < kFileChannels; ++i) {
        const uint8_t setting = header[head::kChannels + i];
        channelMap[i] = -1;
        // Settings below 16 are enabled channels: 0-7 on the left, 8-15 on the right.
        if (setting < 16) {
            song->defaultPans[count] = setting < 8 ? 0 : 255;
            song->defaultVolumes[count] = 64;
            channelMap[i] = count++;
        }
    }
    song->numChannels = count;
    codec->addMetadata(9, "Number of channels", &count, sizeof count, 1, false);
    song->channels = static_cast<MusicChannel*>(SONO_CALLOC(sizeof(MusicChannel) * size_t(std::max(count, 1))));
    if (!song->channels)
        return ERR_MEMORY;
    for (int i = 0; i < count; ++i)
        new (&song->channels[i]) MusicChannel;

    // 3. Orders, compacted; then the pointers and the default pans.
    int highest = -1;
    for (int i = 0; i < orderCount; ++i) {
        uint8_t entry = 0;
        readSome(f, &entry, 1, &error);
        if (error != RESULT_OK)
            return error;
        if (entry >= 254 || song->numOrders >= 256)
            continue;
        song->orders[song->numOrders++] = entry;
        highest = std::max<int>(highest, entry);
    }
    const uint32_t pointerBytes = uint32_t(instrumentCount + patternCount) * 2;
    Scratch pointerMemory(pointerBytes);
    uint8_t* pointers = pointerMemory.p;
    if (!pointers)
        return ERR_MEMORY;
    readSome(f, pointers, pointerBytes, &error);
    uint8_t pans[kFileChannels] = {};
    if (pansFromFile)
        readSome(f, pans, sizeof pans, &error);
    if (error != RESULT_OK)
        return error;
    for (int i = 0; pansFromFile && i < kFileChannels; ++i)
        if (channelMap[i] >= 0 && (pans[i] & 0x10))
            song->defaultPans[channelMap[i]] = uint8_t((pans[i] & 0x0F) * 16);
    if (mono)
        std::memset(song->defaultPans, 128, sizeof song->defaultPans);

    // 4. Instruments: one sample each.
    song->numSamples = instrumentCount;
    song->samples = static_cast<MusicSample*>(SONO_CALLOC(sizeof(MusicSample) * size_t(std::max(instrumentCount, 1))));
    if (!song->samples)
        return ERR_MEMORY;
    Scratch offsetMemory(sizeof(uint32_t) * size_t(instrumentCount));
    Scratch stereoMemory{size_t(instrumentCount)};
    uint32_t* dataOffsets = reinterpret_cast<uint32_t*>(offsetMemory.p);
    uint8_t* stereoFlags = stereoMemory.p;
    if (!dataOffsets || !stereoFlags)
        return ERR_MEMORY;
    const uint32_t fileSize = s->fileSize;
    for (int i = 0; i < instrumentCount; ++i) {
        MusicSample& smp = *new (&song->samples[i]) MusicSample;
        using namespace instrument;
        uint8_t h[instrument::kBytes];
        if ((error = f->seek(int64_t(le16(&pointers[size_t(i) * 2])) * 16)) != RESULT_OK)
            return error;
        readSome(f, h, sizeof h, &error);
        if (error != RESULT_OK)
            return error;
        dataOffsets[size_t(i)] = (uint32_t(h[kDataHigh]) << 16 | le16(h + kDataLow)) * 16u;
        uint32_t length = le32(h + kLength);
        uint32_t loopStart = le32(h + kLoopStart), loopEnd = le32(h + kLoopEnd);
        const uint8_t sampleFlags = h[kFlags];
        const bool stereo = sampleFlags & SAMPLE_STEREO;
        smp.bits = (sampleFlags & SAMPLE_16BIT) ? 2 : 1;
        // No sample is longer than the file that holds it.
        const uint32_t frameBytes = uint32_t(smp.bits) * (stereo ? 2u : 1u);
        if (fileSize != File::kUnknownLength)
            length = std::min(length, fileSize / frameBytes);
        smp.volume = h[kVolume];
        smp.middleC = le16(h + kMiddleC);
        if (!smp.middleC)
            smp.middleC = 8363;
        char sampleName[29];
        std::memcpy(sampleName, h + kName, 28);
        sampleName[28] = 0;
        char tag[32];
        std::snprintf(tag, sizeof tag, "Sample name %d", i);
        codec->addMetadata(9, tag, sampleName, 28, 3, false);
        loopEnd = std::min(loopEnd, length);
        loopStart = std::min(loopStart, loopEnd);
        const bool loops = (sampleFlags & SAMPLE_LOOP) && loopEnd - loopStart > 2;
        smp.length = length;
        smp.loopStart = loops ? loopStart : 0;
        smp.loopLength = loops ? loopEnd - loopStart : length;
        stereoFlags[size_t(i)] = stereo ? 1 : 0;
        if (!length)
            continue;
        CreateSoundInfo info;
        info.length = length * frameBytes;
        info.numChannels = stereo ? 2 : 1;
        info.defaultFrequency = int(smp.middleC);
        info.format = smp.bits;
        const uint32_t soundMode = MODE_USER_DATA | MODE_OPEN_ONLY | MODE_2D | MODE_SOFTWARE |
                                   (loops ? MODE_LOOP_NORMAL : MODE_LOOP_OFF);
        Result r = song->createSampleSound(soundMode, &info, &smp.sound);
        if (r != RESULT_OK)
            return r;
        if (loops)
            smp.sound->setLoopPoints(smp.loopStart, TIMEUNIT_PCM, smp.loopStart + smp.loopLength - 1, TIMEUNIT_PCM);
    }

    // 5. Patterns: those the file holds, then empty ones up to the highest order entry. Only a
    //    pattern with an entry gets cells; the others play as empty rows.
    song->numPatterns = highest + 1;
    song->allocatedPatterns = std::min(std::max(song->numPatterns, patternCount), kMaxPatterns);
    song->patterns = static_cast<MusicPattern*>(SONO_CALLOC(sizeof(MusicPattern) * size_t(std::max(song->allocatedPatterns, 1))));
    if (!song->patterns)
        return ERR_MEMORY;
    for (int p = 0; p < song->allocatedPatterns; ++p) {
        MusicPattern& pattern = song->patterns[p];
        pattern.rows = kRows;
        const uint32_t pointer = p < patternCount ? le16(&pointers[size_t(instrumentCount + p) * 2]) : 0;
        if (pointer && (error = readPattern(f, pointer * 16u, channelMap, count, pattern)) != RESULT_OK)
            return error;
    }

    // 6. Sample data.
    for (int i = 0; i < instrumentCount; ++i) {
        MusicSample& smp = song->samples[i];
        if (smp.sound && (error = readSampleData(f, dataOffsets[size_t(i)], smp, stereoFlags[size_t(i)] != 0)) != RESULT_OK)
            return error;
    }
    return song->finishOpen("SONO S3M Target Unit", mode);
}

Result s3mOpen(CodecState* s, uint32_t mode, CreateSoundInfo*)
{
    Codec* codec = Codec::fromState(s);
    if (!codec->file || !(codec->file->flags & File::FLAG_CAN_SEEK))
        return ERR_FORMAT;
    codec->soundType = SOUND_TYPE_S3M;
    char magic[4] = {};
    uint32_t got = 0;
    Result r = codec->file->seek(44);
    if (r == RESULT_OK)
        r = codec->file->read(magic, 1, 4, &got);
    if (got != 4 || std::memcmp(magic, "SCRM", 4) != 0)
        return ERR_FORMAT;
    CodecS3M* song = music::newSong<CodecS3M>(s, codec);
    if (!song)
        return ERR_MEMORY;
    return loadS3m(s, song, mode);
}

} // namespace

const CodecDescription* codecDescriptionS3M()
{
    static const CodecDescription d = music::description("SONO S3M Codec", SOUND_TYPE_S3M, s3mOpen);
    return &d;
}

} // namespace SONO
