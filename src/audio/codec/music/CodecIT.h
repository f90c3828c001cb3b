#pragma once
// IT modules: the song as the loader (CodecIT.cpp) fills it and the player (CodecITPlayer.cpp)
// runs it. A little-endian header with offset tables to instruments, samples and packed
// patterns, an optional extension area (plugin chunks and channel routing), instruments with key
// maps, three envelopes and new-note actions, and samples that may be compressed. Patterns stay
// packed and are unpacked a row at a time. Voices outlive their channel's notes as background
// voices; each may run through its own resonant low-pass, and channels may be routed into echo
// plugins ahead of the final mixdown.
#include "audio/codec/music/ItPatternReader.h"
#include "audio/codec/music/MusicSong.h"
#include "audio/core/channels/ChannelGroupI.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace SONO::it {

constexpr int kEnvelopePoints = 25;
constexpr int kKeyMapNotes = 120;
constexpr int kPluginSlots = 50;

enum : uint16_t {
    SONG_INSTRUMENTS = 0x04, SONG_LINEAR = 0x08, SONG_OLD_EFFECTS = 0x10, SONG_COMPATIBLE_PORTA = 0x20,
    SONG_MIDI_CONFIG = 0x80, SONG_EXTENDED_FILTER = 0x1000,
};
// Envelope flags in the instrument's own order.
enum : uint8_t { ENV_ON = 1, ENV_SUSTAIN = 2, ENV_LOOP = 4, ENV_CARRY = 8, ENV_FILTER = 0x10 };
enum { ENV_VOLUME = 0, ENV_PAN = 1, ENV_PITCH = 2 };

constexpr uint8_t fx(char c) { return uint8_t(c - 'A' + 1); }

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

    ~CodecIT() override;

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

} // namespace SONO::it
