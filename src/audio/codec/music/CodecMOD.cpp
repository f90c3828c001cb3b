// Amiga-style modules with 31 samples: big-endian header, 4-byte cells holding Amiga
// periods, signed 8-bit sample data after the patterns. One voice per channel, pans
// L R R L, and a song that always loops (a repeated position only ends a measurement).
#include "audio/codec/music/MusicSong.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/file/File.h"
#include "audio/core/sounds/SoundFormat.h"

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

constexpr int kSamples = 31;
constexpr uint32_t kSignatureOffset = 1080;
constexpr uint32_t kPatternsOffset = 1084;
// The header below the signature: the name, 31 sample records, the song length and the orders.
constexpr int kSampleRecords = 20;   // 30 bytes each
constexpr int kSampleRecordBytes = 30;
constexpr int kSongLength = 950;
constexpr int kOrders = 952;         // 128 bytes
// Offsets inside a sample record; the big-endian lengths count 16-bit words.
constexpr int kSampleLength = 22;
constexpr int kSampleFinetune = 24;
constexpr int kSampleVolume = 25;
constexpr int kSampleLoopStart = 26;
constexpr int kSampleLoopLength = 28;
constexpr int kRows = 64;

enum : uint8_t {
    FX_ARPEGGIO = 0x0,
    FX_PORTA_UP = 0x1,
    FX_PORTA_DOWN = 0x2,
    FX_PORTA_NOTE = 0x3,
    FX_VIBRATO = 0x4,
    FX_PORTA_VOLSLIDE = 0x5,
    FX_VIBRATO_VOLSLIDE = 0x6,
    FX_TREMOLO = 0x7,
    FX_PAN = 0x8,
    FX_OFFSET = 0x9,
    FX_VOLSLIDE = 0xA,
    FX_JUMP = 0xB,
    FX_VOLUME = 0xC,
    FX_BREAK = 0xD,
    FX_EXTENDED = 0xE,
    FX_SPEED = 0xF,
};

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// Channel count of a signature; 0 when it names no MOD file.
int channelsOfSignature(const char* s)
{
    if (!std::memcmp(s, "M.K.", 4) || !std::memcmp(s, "M!K!", 4) || !std::memcmp(s, "FLT4", 4))
        return 4;
    if (!std::memcmp(s, "6CHN", 4))
        return 6;
    if (!std::memcmp(s, "8CHN", 4))
        return 8;
    if (s[2] == 'C' && s[3] == 'H') {
        int n = 0;
        for (int i = 0; i < 2 && s[i] >= '0' && s[i] <= '9'; ++i)
            n = n * 10 + (s[i] - '0');
        return n;
    }
    if (s[1] == 'C' && s[2] == 'H' && s[3] == 'N')
        return s[0] - 48;
    return 0;
}

class CodecMOD : public MusicSong {
protected:
    void processRow(bool audible) override;
    bool silentTicksOnlyCount() const override { return true; } // played by the shared update
    void processTick() override;

private:
    void applyMod(MusicVirtualChannel* v)
    {
        applyVoice(v, float(v->volume + v->volumeDelta) * (1.0f / 64.0f) * 0.5f);
    }
};

// The first tick of a row, per channel:
//   1. the cell's instrument; a tremolo's offset taken back, volume and period kept;
//   2. a note gets a voice (spawned when the channel has none), its period and the channel's
//      pan, and restarts the vibrato and tremolo unless their waveforms say otherwise;
//   3. the effect's row part (its tick parts run in processTick);
//   4. when heard, the voice's values to its voice.
void CodecMOD::processRow(bool audible)
{
    const MusicNote* cells = cellsOfRow();
    bool jumpOnRow = false;
    for (int i = 0; cells && i < numChannels; ++i)
        jumpOnRow |= cells[i].effect == FX_JUMP;
    for (int i = 0; i < numChannels; ++i) {
        static const MusicNote kEmpty{};
        const MusicNote& cell = cells ? cells[i] : kEmpty;
        MusicChannel& c = channels[i];
        MusicVirtualChannel* v = voiceOf(c);
        const int e = cell.effect, xy = cell.parameter, x = xy >> 4, y = xy & 15;
        // 1. Instrument.
        if (cell.instrument)
            c.instrument = cell.instrument;
        MusicSample* smp = sampleOf(c.instrument);
        c.rememberedVolume = v->volume;
        c.rememberedPeriod = v->period;
        if (c.lastEffect == FX_TREMOLO && e != FX_TREMOLO)
            v->volume += v->volumeDelta;
        v->volumeDelta = 0;
        v->noteControl = 0;
        // 2. The note's voice.
        if (cell.note) {
            if (v == &dummy)
                v = spawn(c, smp);
            v->sample = smp;
            c.note = cell.note;
            c.targetPeriod = periodFor(cell.note, smp->middleC);
            v->pan = c.pan;
            // The modulations restart with the note unless their waveform keeps its position.
            if (!(c.waveforms & 0x04))
                c.vibratoPosition = 0;
            if (!(c.waveforms & 0x40))
                c.tremoloPosition = 0;
            if (e != FX_PORTA_NOTE && e != FX_PORTA_VOLSLIDE)
                v->period = c.targetPeriod;
            v->noteControl |= MusicVirtualChannel::NOTE_TRIGGER;
        }
        // A named instrument resets the volume to its sample's.
        if (cell.instrument)
            v->volume = smp->volume;
        v->periodDelta = 0;
        v->noteControl |= MusicVirtualChannel::NOTE_FREQUENCY | MusicVirtualChannel::NOTE_VOLUME | MusicVirtualChannel::NOTE_PAN;

        // 3. The effect.
        switch (e) {
        case FX_PORTA_NOTE:
            if (xy)
                c.portaSpeed = uint8_t(xy);
            [[fallthrough]];
        case FX_PORTA_VOLSLIDE:
            // 3xx and 5xy: the note becomes the target of the slide instead of starting.
            c.portaTarget = c.targetPeriod;
            v->noteControl &= ~(MusicVirtualChannel::NOTE_TRIGGER | MusicVirtualChannel::NOTE_FREQUENCY);
            break;
        case FX_VIBRATO:
            // 4xy: vibrato speed and depth.
            if (x)
                c.vibratoSpeed = uint8_t(x);
            if (y)
                c.vibratoDepth = uint8_t(y);
            break;
        // 7xy: tremolo speed and depth; the volume is left to the tick part.
        case FX_TREMOLO:
            if (x)
                c.tremoloSpeed = uint8_t(x);
            if (y)
                c.tremoloDepth = uint8_t(y);
            v->noteControl &= ~MusicVirtualChannel::NOTE_VOLUME;
            break;
        // 8xx: pan 0-128 doubled to 0-256.
        case FX_PAN:
            v->pan = 2 * xy;
            v->noteControl |= MusicVirtualChannel::NOTE_PAN;
            break;
        case FX_OFFSET: {
            // 9xx: sample offset, never past the sample's end.
            if (xy)
                c.offsetParameter = uint8_t(xy);
            const uint32_t end = smp->loopStart + smp->loopLength;
            v->sampleOffset = std::min<uint32_t>(uint32_t(c.offsetParameter) * 256, end ? end - 1 : 0);
            break;
        }
        // Bxx: to order xx.
        case FX_JUMP:
            nextOrder = xy < numOrders ? xy : 0;
            nextRow = 0;
            break;
        // Cxx: the volume, as stored.
        case FX_VOLUME:
            v->volume = xy; // not limited
            break;
        case FX_BREAK:
            // Dxy: row x * 10 + y (decimal) of the next order.
            nextRow = x * 10 + y;
            if (nextRow > 63)
                nextRow = 0;
            if (!jumpOnRow)
                nextOrder = order + 1 < numOrders ? order + 1 : 0;
            break;
        case FX_EXTENDED:
            switch (x) {
            // E1x/E2x: fine slides; E4x/E7x: vibrato and tremolo waveforms; E5x: finetune; E6x: pattern loop.
            case 0x1: v->period -= 4 * y; break;
            case 0x2: v->period += 4 * y; break;
            case 0x4: c.waveforms = uint8_t((c.waveforms & 0xF0) | y); break;
            case 0x5: getAmigaFrequency(y, smp != &silentSample ? smp : nullptr); break;
            case 0x6: patternLoop(c, y); break;
            case 0x7: c.waveforms = uint8_t((c.waveforms & 0x0F) | y << 4); break;
            // E8x: pan.
            case 0x8:
                v->pan = 16 * y;
                v->noteControl |= MusicVirtualChannel::NOTE_PAN;
                break;
            // EAx/EBx: fine volume slide up/down.
            case 0xA: v->volume = std::min(v->volume + y, 64); break;
            case 0xB: v->volume = std::max(v->volume - y, 0); break;
            case 0xD:
                // EDx: the note is held back until its tick.
                v->volume = c.rememberedVolume;
                v->period = c.rememberedPeriod;
                v->noteControl = 0;
                break;
            // EEx: the row repeats x times.
            case 0xE: patternDelay = y * speed; break;
            default: break;
            }
            break;
        case FX_SPEED:
            // Fxx: speed below 32, tempo from 32 up; F00 does nothing.
            if (xy > 31)
                setBPM(xy);
            else if (xy > 0)
                speed = xy;
            break;
        default: break;
        }
        // 4. The voice's values.
        c.lastEffect = uint8_t(e);
        if (audible)
            applyMod(v);
    }
}

// Every tick after a row's first, per channel:
//   1. the effect's tick part (arpeggio, slides, portamento, vibrato, tremolo, retrigger, note
//      cut and delay);
//   2. the voice's values to its voice.
void CodecMOD::processTick()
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
        case FX_ARPEGGIO:
            // Effect 0: the note, the note + x and the note + y in turn.
            if (xy) {
                const int step = tick % 3 == 1 ? x : (tick % 3 == 2 ? y : 0);
                const uint32_t mc = v->sample ? v->sample->middleC : 8363;
                v->periodDelta = periodFor(c.note + step, mc) - periodFor(c.note, mc);
                v->noteControl |= MusicVirtualChannel::NOTE_FREQUENCY;
            }
            break;
        case FX_PORTA_UP:
            // Effects 1 and 2: four units a tick; a slide up stops at the highest note's period.
            v->period = std::max(v->period - 4 * xy, 56);
            v->noteControl |= MusicVirtualChannel::NOTE_FREQUENCY;
            break;
        case FX_PORTA_DOWN:
            v->period += 4 * xy;
            v->noteControl |= MusicVirtualChannel::NOTE_FREQUENCY;
            break;
        // Effects 3 and 4: one step a tick.
        case FX_PORTA_NOTE: portamento(v, c); break;
        case FX_VIBRATO: vibrato(v, c, false); break;
        case FX_PORTA_VOLSLIDE:
        case FX_VIBRATO_VOLSLIDE:
        case FX_VOLSLIDE:
            // Effects 5 and 6 run tone portamento or vibrato beside the volume slide A.
            if (e == FX_PORTA_VOLSLIDE)
                portamento(v, c);
            else if (e == FX_VIBRATO_VOLSLIDE)
                vibrato(v, c, false);
            // The slide: up by x, else down by y, one step a tick.
            if (xy > 15)
                v->volume = std::min(v->volume + x, 64);
            else
                v->volume = std::max(v->volume - y, 0);
            v->noteControl |= MusicVirtualChannel::NOTE_VOLUME;
            break;
        case FX_TREMOLO: tremolo(v, c, false); break;
        case FX_EXTENDED:
            if (x == 0x9 && y && tick % y == 0) {
                // E9x: the note again every x ticks.
                v->noteControl |= MusicVirtualChannel::NOTE_TRIGGER | MusicVirtualChannel::NOTE_VOLUME |
                                  MusicVirtualChannel::NOTE_PAN;
            } else if (x == 0xC && tick == y) {
                // ECx: the volume drops to 0 on tick x.
                v->volume = 0;
                v->noteControl |= MusicVirtualChannel::NOTE_VOLUME;
            } else if (x == 0xD) {
                // EDx: the cell's note starts on tick x.
                if (tick == y) {
                    MusicSample* smp = sampleOf(c.instrument);
                    if (v == &dummy && cell.note)
                        v = spawn(c, smp);
                    if (cell.note)
                        v->sample = smp;
                    if (cell.instrument) {
                        v->volume = smp->volume;
                        v->noteControl |= MusicVirtualChannel::NOTE_VOLUME;
                    }
                    v->pan = c.pan;
                    v->period = c.targetPeriod;
                    v->noteControl |= MusicVirtualChannel::NOTE_FREQUENCY | MusicVirtualChannel::NOTE_PAN |
                                      MusicVirtualChannel::NOTE_TRIGGER;
                } else {
                    // Before its tick the delayed note sends nothing to the voice.
                    v->noteControl &= ~(MusicVirtualChannel::NOTE_VOLUME | MusicVirtualChannel::NOTE_FREQUENCY |
                                        MusicVirtualChannel::NOTE_TRIGGER);
                }
            }
            break;
        default: break;
        }
        applyMod(v);
    }
}

// Steps:
//   1. the header up to the patterns: channel count from the signature, the song's defaults;
//   2. the 31 sample records;
//   3. the orders, then every pattern up to the highest one named, 4 bytes a cell;
//   4. an empty sound for each sample with data that some cell names (no other can play);
//   5. the samples' data, then the song's target unit and voices (finishOpen).
Result loadMod(CodecState* s, CodecMOD* song, uint32_t mode)
{
    Codec* codec = song->codec;
    File* f = codec->file;
    Result error = RESULT_OK;
    uint8_t header[kPatternsOffset];
    if ((error = f->seek(0)) != RESULT_OK)
        return error;
    readSome(f, header, kPatternsOffset, &error);
    if (error != RESULT_OK)
        return error;

    // 1. Header and defaults.
    int channelCount = channelsOfSignature(reinterpret_cast<const char*>(header + kSignatureOffset));
    codec->addMetadata(9, "Number of channels", &channelCount, sizeof channelCount, 1, false);
    song->numChannels = channelCount;
    // The Amiga's defaults: speed 6, tempo 125, full volume, the song looping.
    song->panSeparation = 0.8f;
    song->speedMultiplier = 1.0f;
    song->loopSong = true;
    song->defaultSpeed = 6;
    song->defaultTempo = 125;
    song->defaultGlobalVolume = 64;
    song->restartOrder = 0;
    std::memcpy(song->name, header, 20);
    song->name[20] = 0;

    // 2. Samples: headers; their sounds are made once the patterns say which can play.
    song->numSamples = kSamples;
    song->samples = static_cast<MusicSample*>(SONO_CALLOC(sizeof(MusicSample) * kSamples));
    if (!song->samples)
        return ERR_MEMORY;
    bool loops[kSamples] = {};
    for (int i = 0; i < kSamples; ++i) {
        const uint8_t* h = header + kSampleRecords + kSampleRecordBytes * i;
        MusicSample& smp = *new (&song->samples[i]) MusicSample;
        char sampleName[23];
        for (int k = 0; k < 22; ++k)
            // Control characters end the name.
            sampleName[k] = h[k] < 32 ? 0 : char(h[k]);
        sampleName[22] = 0;
        char tag[32];
        std::snprintf(tag, sizeof tag, "Sample name %d", i);
        codec->addMetadata(9, tag, sampleName, 22, 3, false);
        const uint32_t length = 2u * be16(h + kSampleLength);
        uint32_t loopStart = be16(h + kSampleLoopStart), loopLength = 2u * be16(h + kSampleLoopLength);
        // Lengths are in words; some files store the loop start in bytes already.
        if (2 * loopStart < length)
            loopStart *= 2;
        loopLength = loopStart <= length ? std::min(loopLength, length - loopStart) : 0;
        // A loop shorter than three frames is no loop.
        loops[i] = loopLength >= 3;
        if (!loops[i]) {
            loopStart = 0;
            loopLength = length;
        }
        smp.length = length;
        smp.bits = 1;
        // The finetune nibble gives the sample's rate at middle C.
        smp.middleC = MusicSong::amigaFrequency(h[kSampleFinetune]);
        smp.volume = h[kSampleVolume];
        smp.loopStart = loopStart;
        smp.loopLength = loopLength;
    }

    // 3. Orders and patterns.
    const int songLength = int8_t(header[kSongLength]);
    song->numOrders = std::clamp(songLength, 0, 128);
    int highest = 0;
    // The orders; the highest pattern named sets how many patterns are stored.
    for (int i = 0; i < 128; ++i) {
        song->orders[i] = header[kOrders + i];
        highest = std::max<int>(highest, header[kOrders + i]);
    }
    song->numPatterns = song->allocatedPatterns = highest + 1;
    song->channels = static_cast<MusicChannel*>(SONO_CALLOC(sizeof(MusicChannel) * size_t(channelCount)));
    song->patterns = static_cast<MusicPattern*>(SONO_CALLOC(sizeof(MusicPattern) * size_t(song->allocatedPatterns)));
    if (!song->channels || !song->patterns)
        return ERR_MEMORY;
    for (int i = 0; i < channelCount; ++i) {
        new (&song->channels[i]) MusicChannel;
        // Amiga panning: channels 0 and 3 of each four on the left, 1 and 2 on the right.
        song->defaultPans[i] = (i & 3) == 0 || (i & 3) == 3 ? 0 : 255;
        song->defaultVolumes[i] = 64;
    }
    const uint32_t rowBytes = 4u * uint32_t(channelCount);
    uint8_t rowData[4 * 32];
    bool named[256] = {}; // instrument numbers some cell gives
    for (int p = 0; p < song->allocatedPatterns; ++p) {
        MusicPattern& pattern = song->patterns[p];
        pattern.rows = kRows;
        pattern.cells = static_cast<MusicNote*>(SONO_CALLOC(sizeof(MusicNote) * kRows * size_t(channelCount)));
        if (!pattern.cells)
            return ERR_MEMORY;
        for (int row = 0; row < kRows; ++row) {
            readSome(f, rowData, rowBytes, &error);
            if (error != RESULT_OK)
                return error;
            // Each cell: four bytes of instrument, period, effect and parameter.
            for (int ch = 0; ch < channelCount; ++ch) {
                const uint8_t* b = rowData + 4 * ch;
                MusicNote& cell = pattern.cells[row * channelCount + ch];
                // Instrument: high nibble in the first byte, low nibble in the third.
                cell.instrument = uint8_t((b[0] & 0xF0) | (b[2] >> 4));
                named[cell.instrument] = true;
                // The note is the first entry of the period table at or below the cell's period.
                const int period = (b[0] & 0x0F) * 256 + b[1];
                cell.note = 0;
                for (int k = 0; k < 108; ++k)
                    if (period >= MusicSong::kPeriodTable[k + 36]) {
                        cell.note = uint8_t(k + 1);
                        break;
                    }
                // No volume column; the effect is one nibble, the parameter a byte.
                cell.volume = 0;
                cell.effect = uint8_t(b[2] & 0x0F);
                cell.parameter = b[3];
            }
        }
    }

    // 4. A sound for each sample with data that a cell names: 8-bit mono, loop as stored. A
    //    sample no cell names never plays, so its stated length costs no memory.
    for (int i = 0; i < kSamples; ++i) {
        MusicSample& smp = song->samples[i];
        if (!smp.length || !named[i + 1])
            continue;
        CreateSoundInfo info;
        info.length = smp.length;
        info.numChannels = 1;
        info.defaultFrequency = int(smp.middleC);
        info.format = FORMAT_PCM8;
        const uint32_t soundMode = MODE_USER_DATA | MODE_OPEN_ONLY | MODE_2D | MODE_SOFTWARE |
                                   (loops[i] ? MODE_LOOP_NORMAL : MODE_LOOP_OFF);
        Result r = song->createSampleSound(soundMode, &info, &smp.sound);
        if (r != RESULT_OK)
            return r;
        // The loop end is inclusive in frames.
        if (loops[i])
            smp.sound->setLoopPoints(smp.loopStart, TIMEUNIT_PCM, smp.loopStart + smp.loopLength - 1, TIMEUNIT_PCM);
    }

    // 5. Sample data: from the end of the file when the file is shorter than it claims.
    uint32_t total = 0;
    for (int i = 0; i < kSamples; ++i)
        total += song->samples[i].length;
    uint32_t position = 0;
    f->tell(&position);
    const uint32_t size = s->fileSize;
    // A file shorter than it claims has lost its pattern tail, not its samples: read them from the end.
    if (size != File::kUnknownLength && size > total && size - total > kSignatureOffset &&
        uint64_t(size) < uint64_t(position) + total)
        f->seek(size - total);
    // Each sample's bytes, in record order, straight into its sound; a sample without one is
    // passed over (to the file's end at most, where a read cut short would have stopped).
    for (int i = 0; i < kSamples; ++i) {
        MusicSample& smp = song->samples[i];
        if (!smp.sound) {
            Result r = smp.length ? f->seek(smp.length, File::SEEK_FROM_CURRENT) : RESULT_OK;
            if (r != RESULT_OK)
                return r;
            continue;
        }
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t l1 = 0, l2 = 0;
        Result r = smp.sound->lock(0, smp.length, &p1, &p2, &l1, &l2);
        if (r != RESULT_OK)
            return r;
        Result read = RESULT_OK;
        if (p1)
            readSome(f, p1, l1, &read); // sample data cut short by the file's end plays as far as it goes
        smp.sound->unlock(p1, p2, l1, l2);
        if (read != RESULT_OK && read != ERR_FILE_EOF)
            return read;
    }
    return song->finishOpen("SONO MOD Target Unit", mode);
}

Result modOpen(CodecState* s, uint32_t mode, CreateSoundInfo*)
{
    Codec* codec = Codec::fromState(s);
    if (!codec->file || !(codec->file->flags & File::FLAG_CAN_SEEK))
        return ERR_FORMAT;
    codec->soundType = SOUND_TYPE_MOD;
    codec->file->setBigEndian(true);
    char signature[4] = {};
    uint32_t got = 0;
    Result r = codec->file->seek(kSignatureOffset);
    if (r == RESULT_OK)
        r = codec->file->read(signature, 1, 4, &got);
    const int channelCount = got == 4 ? channelsOfSignature(signature) : 0;
    if (channelCount < 1 || channelCount > 32) {
        codec->file->setBigEndian(false);
        return ERR_FORMAT;
    }
    CodecMOD* song = music::newSong<CodecMOD>(s, codec);
    if (!song) {
        codec->file->setBigEndian(false);
        return ERR_MEMORY;
    }
    r = loadMod(s, song, mode);
    codec->file->setBigEndian(false);
    return r;
}

} // namespace

const CodecDescription* codecDescriptionMOD()
{
    static const CodecDescription d = music::description("SONO MOD Codec", SOUND_TYPE_MOD, modOpen);
    return &d;
}

} // namespace SONO
