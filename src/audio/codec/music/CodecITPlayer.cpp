// IT modules, the player: the tick driver, the channels' rows and effects, the voices and the
// song's mixing network. The loader is in CodecIT.cpp; the song's layout in CodecIT.h.
#include "audio/codec/music/CodecIT.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPI.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace SONO::it {

namespace {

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

} // namespace

CodecIT::~CodecIT()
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

// One tick. Steps:
//   1. tick 0: a pending order taken, skipping markers and going back to the restart order past
//      the list's end (no playable order ends the song);
//   2. tick 0: a pending row read in place when it is simply the next, else sought;
//   3. tick 0: the channels with work listed, and the visited mark (a row come round ends the
//      song);
//   4. the listed channels' ticks;
//   5. tick 0: the next row by default, the next order past the pattern's last row;
//   6. the voices' updates, and the tick count with the pattern delays.
void CodecIT::update(bool audible)
{
    if (!playing)
        return;
    if (tick == 0) {
        // 1. The order.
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
        // 2. The row: a row past the pattern's end reads as its first.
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
        // 3. The channels with work. A jump (B) is an effect, so its channel is never idle.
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
    // 4. The channels' ticks.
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
    // 5. The next row, unless an effect of this row chose one.
    if (tick == 0 && nextRow < 0 && nextOrder < 0) {
        nextRow = row + 1;
        if (nextRow >= rowsOf(order)) {
            nextOrder = order + 1 >= numOrders ? restartOrder : order + 1;
            nextRow = 0;
        }
    }
    // 6. The voices and the tick count.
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
            if ((r = system->createDSPByType(DSP_TYPE_IT_LOWPASS, &filters[i])) != RESULT_OK)
                return r;
    }
    system->flushDSPConnectionRequests(true);
    return target->updateTreeLevel(0);
}

} // namespace SONO::it
