// Helper of module_oracle_test.py: writes the tracker fixtures and reports their measured lengths.
//   module_oracle_driver write DIR    writes every fixture into DIR, one name per line on stdout
//   module_oracle_driver length FILE  prints the length measured at open, in samples at 44100 Hz
#include "ModuleWriter.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/Sono.h"
#include "audio/codec/music/ItSampleDecompressor.h"
#include "audio/codec/music/MusicSong.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace modtest;

namespace {

// The data holds two whole periods and the loop covers all of it, so the tone repeats without a
// step. For a cycle of 32 that is 64 bytes, or 32 words of two bytes.
ModSample sineSample(int cycle)
{
    ModSample s;
    s.data = sine8(2 * cycle, cycle);
    s.loopStartWords = 0;
    s.loopLengthWords = cycle;
    return s;
}

// The same two periods as the MOD sample, but stored unsigned and with the loop end counted in
// samples: 64 for a cycle of 32.
S3mSample sineS3mSample(int cycle)
{
    S3mSample s;
    s.data = unsigned8(sine8(2 * cycle, cycle));
    s.length = uint32_t(2 * cycle);
    s.flags = 1;
    s.loopEnd = s.length;
    return s;
}

// Speed and tempo changes, a pattern loop, a pattern delay, a break, a jump and a note delay.
Mod modTiming()
{
    Mod m;
    m.samples.push_back(sineSample(32));
    m.orders = {0, 1, 2};
    m.pattern(0)[0][0] = ModCell{428, 1, 0, 0};
    m.pattern(0)[3][1] = ModCell{0, 0, 0xF, 3};     // speed 3
    m.pattern(0)[5][1] = ModCell{0, 0, 0xE, 0x60};  // loop start
    m.pattern(0)[7][1] = ModCell{0, 0, 0xE, 0x62};  // rows 5-7 three times
    m.pattern(0)[9][1] = ModCell{0, 0, 0xE, 0xE2};  // row 9 lasts three rows
    m.pattern(0)[12][2] = ModCell{0, 0, 0xF, 0x96}; // tempo 150
    m.pattern(0)[20][1] = ModCell{0, 0, 0xD, 0x10}; // break to row 10 of the next order
    // Order 1 is entered at row 10, so this row is reached. The delay of two ticks fits the speed
    // of 3 then in force, whose ticks are 0 to 2; a delay of 3 would drop the note.
    m.pattern(1)[14][0] = ModCell{381, 1, 0xE, 0xD2};
    // Effect F sets the speed for small parameters and the tempo from 0x20 up, so this is speed 5
    // and the 0x70 in the last pattern is tempo 112.
    m.pattern(1)[30][2] = ModCell{0, 0, 0xF, 0x05};
    m.pattern(1)[40][1] = ModCell{0, 0, 0xB, 0x02}; // jump to order 2
    m.pattern(2)[8][3] = ModCell{0, 0, 0xF, 0x70};
    m.pattern(2)[16][3] = ModCell{0, 0, 0xD, 0x00}; // break off the last order: the end
    return m;
}

// Covers the same kinds of timing change as modTiming through S3M's lettered commands. The order
// list ends with the marker 255.
S3m s3mTiming()
{
    S3m m;
    m.samples.push_back(sineS3mSample(32));
    m.orders = {0, 1, 2, 255};
    auto& p0 = m.pattern(0);
    p0[0].push_back(S3mEntry{0, 0x40, 1});
    // An entry holds channel, note, sample, volume, effect and parameter. With -1 for note and
    // volume and 0 for the sample, the row carries a command alone.
    p0[2].push_back(S3mEntry{1, -1, 0, -1, 1 /*A*/, 4});
    p0[4].push_back(S3mEntry{1, -1, 0, -1, 19 /*S*/, 0xB0});
    p0[6].push_back(S3mEntry{1, -1, 0, -1, 19 /*S*/, 0xB1}); // rows 4-6 twice
    // The parameter counts the extra times a row is held, so row 8 lasts four rows.
    p0[8].push_back(S3mEntry{1, -1, 0, -1, 19 /*S*/, 0xE3});
    p0[10].push_back(S3mEntry{2, -1, 0, -1, 20 /*T*/, 0xA0});
    // At speed 4 a delay of two ticks still falls within the row.
    p0[11].push_back(S3mEntry{0, 0x42, 1, -1, 19 /*S*/, 0xD2});
    p0[30].push_back(S3mEntry{1, -1, 0, -1, 3 /*C*/, 0x16}); // to row 16 of order 1
    auto& p1 = m.pattern(1);
    p1[20].push_back(S3mEntry{2, -1, 0, -1, 20 /*T*/, 0x70});
    p1[40].push_back(S3mEntry{1, -1, 0, -1, 2 /*B*/, 2});
    auto& p2 = m.pattern(2);
    p2[5].push_back(S3mEntry{1, -1, 0, -1, 1 /*A*/, 8});
    // As in modTiming, the break on the last order ends the song, here at row 24.
    p2[24].push_back(S3mEntry{1, -1, 0, -1, 3 /*C*/, 0});
    return m;
}

// Separate notes on channel 0, each cut before the next, at changing pitches and levels.
Mod modNotes()
{
    Mod m;
    m.samples.push_back(sineSample(32));
    m.samples.push_back(sineSample(16));
    const int periods[] = {428, 339, 285, 508, 226, 404, 320, 214};
    for (int i = 0; i < 8; ++i) {
        const int row = 8 * i;
        // MOD cells have no volume column, so the level goes through effect C. For i = 1 this is
        // period 339 on sample 2 at volume 58, in row 8, with the cut in row 13. The eight notes
        // fill the 64 rows exactly, and the levels fall from 64 to 22.
        m.pattern(0)[size_t(row)][0] = ModCell{periods[i], 1 + i % 2, 0xC, 64 - 6 * i};
        m.pattern(0)[size_t(row + 5)][0] = ModCell{0, 0, 0xE, 0xC1}; // cut on tick 1
    }
    return m;
}

S3m s3mNotes()
{
    S3m m;
    m.samples.push_back(sineS3mSample(32));
    m.samples.push_back(sineS3mSample(16));
    // A different middle-C frequency for the second sample makes its notes depend on the sample's
    // own rate as well as on the note number.
    m.samples[1].middleC = 11025;
    m.speed = 4;
    // A tick lasts 2.5 / 140 s, which is 787.5 samples at 44100 Hz. Unlike the 882 of tempo 125
    // this is not whole, so rounding of the tick length would show.
    m.tempo = 140;
    const int notes[] = {0x40, 0x44, 0x47, 0x3B, 0x50, 0x45, 0x49, 0x52};
    for (int i = 0; i < 8; ++i) {
        const int row = 8 * i;
        m.pattern(0)[size_t(row)].push_back(S3mEntry{0, notes[i], 1 + i % 2, 64 - 5 * i});
        // Note 254 is the note cut, so no effect is needed as in the MOD.
        m.pattern(0)[size_t(row + 5)].push_back(S3mEntry{0, 254});
    }
    m.orders = {0, 255};
    return m;
}

XmInstrument xmSineInstrument(int cycle)
{
    XmInstrument ins;
    ins.samples.push_back(xmSine(2 * cycle, cycle));
    return ins;
}

// Follows modTiming row by row, since XM shares these effect numbers. The last pattern has only 32
// rows, and the song ends by running out of them instead of by a break.
Xm xmTiming()
{
    Xm m;
    m.instruments.push_back(xmSineInstrument(32));
    m.orders = {0, 1, 2};
    m.pattern(0)[0][0] = XmCell{49, 1};
    m.pattern(0)[3][1] = XmCell{0, 0, 0, 0xF, 3};
    m.pattern(0)[5][1] = XmCell{0, 0, 0, 0xE, 0x60};
    m.pattern(0)[7][1] = XmCell{0, 0, 0, 0xE, 0x62};
    m.pattern(0)[9][1] = XmCell{0, 0, 0, 0xE, 0xE2};
    m.pattern(0)[12][2] = XmCell{0, 0, 0, 0xF, 0x96};
    m.pattern(0)[20][1] = XmCell{0, 0, 0, 0xD, 0x10};
    m.pattern(1)[14][0] = XmCell{53, 1, 0, 0xE, 0xD2};
    m.pattern(1)[30][2] = XmCell{0, 0, 0, 0xF, 0x05};
    m.pattern(1)[40][1] = XmCell{0, 0, 0, 0xB, 0x02};
    m.pattern(2, 32)[8][3] = XmCell{0, 0, 0, 0xF, 0x70};
    return m;
}

// Separate notes ended by key offs (no volume envelope: silent at once); linear periods,
// relative notes and finetunes.
Xm xmNotes()
{
    Xm m;
    m.instruments.push_back(xmSineInstrument(32));
    m.instruments.push_back(xmSineInstrument(16));
    // The notes with odd i use this instrument and sound five semitones lower, raised again by
    // 40/128 of a semitone. For i = 1, note 53 sounds as about 48.3.
    m.instruments[1].samples[0].relativeNote = -5;
    m.instruments[1].samples[0].finetune = 40;
    const int notes[] = {49, 53, 56, 44, 61, 50, 58, 64};
    for (int i = 0; i < 8; ++i) {
        const int row = 8 * i;
        // Volume-column bytes from 0x10 to 0x50 set the volume 0 to 64, so the first note has 0x50
        // and the last 0x10 + 29.
        m.pattern(0)[size_t(row)][0] = XmCell{notes[i], 1 + i % 2, 0x10 + 64 - 5 * i};
        m.pattern(0)[size_t(row + 5)][0] = XmCell{97};
    }
    return m;
}

// With the flags cleared the same notes are played with Amiga periods in place of linear ones, so
// the two songs differ only in how pitch is computed.
Xm xmNotesAmiga()
{
    Xm m = xmNotes();
    m.flags = 0;
    return m;
}

// Envelopes with sustain and loop, a fade-out, automatic vibrato and the volume column.
Xm xmEnvelopes()
{
    Xm m;
    XmInstrument ins = xmSineInstrument(32);
    // Each point is a tick and a level. The sustain index 2 is the point at tick 10 with level 40,
    // and the loop runs from there to point 3 at tick 20.
    ins.volume.points = {{0, 0}, {4, 64}, {10, 40}, {20, 50}, {30, 10}};
    ins.volume.type = 1 | 2 | 4;
    ins.volume.sustain = 2;
    ins.volume.loopStart = 2;
    ins.volume.loopEnd = 3;
    ins.pan.points = {{0, 32}, {8, 0}, {16, 64}};
    ins.pan.type = 1;
    ins.fadeOut = 300;
    ins.vibratoType = 1;
    ins.vibratoSweep = 8;
    ins.vibratoDepth = 6;
    ins.vibratoRate = 20;
    m.instruments.push_back(ins);
    m.pattern(0)[0][0] = XmCell{49, 1, 0x40};
    m.pattern(0)[4][0] = XmCell{0, 0, 0x65, 0x15, 12};
    // Note 97 is the key off: it frees the envelope from its sustain point, so the loop is
    // entered, and it starts the fade-out.
    m.pattern(0)[8][0] = XmCell{97, 0, 0xB4, 0x1, 3};
    m.pattern(0)[12][1] = XmCell{50, 1, 0xF5, 3, 8};
    m.pattern(0)[16][2] = XmCell{52, 1, 0xC8, 0x1B, 0x61};
    m.pattern(0)[20][3] = XmCell{54, 1, 0, 0x1D, 0x33};
    return m;
}

// Speed and tempo changes, a pattern loop, a pattern delay, a break, a jump and a note delay.
It itTiming()
{
    It m;
    m.samples.push_back(itSine(64, 32));
    m.orders = {0, 1, 2, 255};
    m.pattern(0)[0].push_back(ItEntry{0, 60, 1});
    m.pattern(0)[3].push_back(ItEntry{1, -1, 0, -1, 1 /*A*/, 3});
    m.pattern(0)[5].push_back(ItEntry{1, -1, 0, -1, 19 /*S*/, 0xB0});
    m.pattern(0)[7].push_back(ItEntry{1, -1, 0, -1, 19, 0xB2});  // rows 5-7 three times
    m.pattern(0)[9].push_back(ItEntry{1, -1, 0, -1, 19, 0xE2});  // row 9 lasts three rows
    m.pattern(0)[12].push_back(ItEntry{2, -1, 0, -1, 20 /*T*/, 0x96});
    // IT takes the row as a plain number, whereas the S3M command reads its two hex digits as
    // decimal ones, 0x16 for row 16.
    m.pattern(0)[20].push_back(ItEntry{1, -1, 0, -1, 3 /*C*/, 10}); // to row 10 of the next order
    // At speed 3 the row has ticks 0 to 2, so a delay of two ticks still lets the note start.
    m.pattern(1)[14].push_back(ItEntry{0, 64, 1, -1, 19, 0xD2});
    m.pattern(1)[30].push_back(ItEntry{2, -1, 0, -1, 1, 5});
    m.pattern(1)[40].push_back(ItEntry{1, -1, 0, -1, 2 /*B*/, 2});
    // A pattern of 32 rows ends the song by running out, with no break needed.
    m.pattern(2, 32)[8].push_back(ItEntry{3, -1, 0, -1, 20, 0x70});
    return m;
}

// Separate notes on channel 0, each cut before the next, at changing pitches and levels.
It itNotes()
{
    It m;
    m.samples.push_back(itSine(64, 32));
    // Both samples have 64 frames, but this one holds four periods where the first holds two. With
    // its lower middle-C frequency as well, the samples differ in two ways that affect the pitch.
    m.samples.push_back(itSine(64, 16));
    m.samples[1].middleC = 11025;
    const int notes[] = {60, 64, 67, 55, 72, 61, 69, 74};
    for (int i = 0; i < 8; ++i) {
        const int row = 8 * i;
        m.pattern(0)[size_t(row)].push_back(ItEntry{0, notes[i], 1 + i % 2, 64 - 5 * i});
        m.pattern(0)[size_t(row + 5)].push_back(ItEntry{0, 254});
    }
    return m;
}

// Retriggers, which move a voice to its other pool channel mid-note, and a note on a tremolo row;
// the pitch of every tick is compared.
Mod modRetrigger()
{
    Mod m;
    m.samples.push_back(sineSample(16));
    m.pattern(0)[0][0] = ModCell{214, 1, 0, 0};
    // The low digit is the interval in ticks. At the usual six ticks a row this restarts the note
    // on tick 3, and the next row restarts it on ticks 2 and 4.
    m.pattern(0)[1][0] = ModCell{339, 1, 0xE, 0x93};
    m.pattern(0)[2][0] = ModCell{214, 1, 0xE, 0x92};
    m.pattern(0)[3][0] = ModCell{285, 1, 0x7, 0x48};
    // The cut on tick 0 leaves silence up to the break in row 8.
    m.pattern(0)[4][0] = ModCell{0, 0, 0xE, 0xC0};
    m.pattern(0)[8][0] = ModCell{0, 0, 0xD, 0}; // the end
    return m;
}

// The IT counterpart of modRetrigger, with intervals of 3, 2 and 4 ticks. The break in row 8
// leaves the only order and so ends the song.
It itRetrigger()
{
    It m;
    m.samples.push_back(itSine(64, 16));
    m.orders = {0, 255};
    m.pattern(0, 16)[0].push_back(ItEntry{0, 60, 1});
    m.pattern(0, 16)[1].push_back(ItEntry{0, 55, 1, -1, 17 /*Q*/, 0x03});
    m.pattern(0, 16)[2].push_back(ItEntry{0, 60, 1, -1, 17, 0x02});
    m.pattern(0, 16)[3].push_back(ItEntry{0, 64, 1, -1, 17, 0x04});
    m.pattern(0, 16)[4].push_back(ItEntry{0, 254});
    m.pattern(0, 16)[8].push_back(ItEntry{0, -1, 0, -1, 3 /*C*/, 0});
    return m;
}

// Clearing the flags turns off linear slides, so the notes of itNotes are played with Amiga
// periods.
It itNotesAmiga()
{
    It m = itNotes();
    m.flags = 0;
    return m;
}

// Instruments: a sustained volume envelope, key off and fade-out, new-note actions that keep
// old voices sounding, a pattern loop; only the length is compared.
It itInstruments()
{
    It m;
    // 0x04 makes the song use instruments and 0x08 selects linear slides.
    m.flags = 0x04 | 0x08;
    m.samples.push_back(itSine(64, 32));
    ItInstrument ins;
    ins.newNoteAction = 3;
    ins.fadeOut = 64;
    ins.envelopes[0].points = {{0, 0}, {4, 64}, {10, 40}, {20, 50}, {30, 10}};
    ins.envelopes[0].flags = 1 | 4;
    // With start and end on the same point the envelope holds still at tick 10, level 40, until
    // the key off in row 8.
    ins.envelopes[0].sustainStart = ins.envelopes[0].sustainEnd = 2;
    m.instruments.push_back(ins);
    // The pattern is played twice, so the second pass begins with whatever voices and loop state
    // the first one left.
    m.orders = {0, 0, 255};
    m.pattern(0)[0].push_back(ItEntry{0, 60, 1});
    m.pattern(0)[4].push_back(ItEntry{0, 64, 1});
    m.pattern(0)[8].push_back(ItEntry{0, 255});
    m.pattern(0)[10].push_back(ItEntry{1, -1, 0, -1, 19, 0xB0});
    // Rows 10 to 12 are played twice, so this note starts twice within a pass and its earlier
    // voice moves to the background.
    m.pattern(0)[12].push_back(ItEntry{1, 67, 1, -1, 19, 0xB1});
    m.pattern(0)[30].push_back(ItEntry{2, -1, 0, -1, 3, 0});
    return m;
}

// Every effect letter and volume-column kind on filtered instruments routed into an echo;
// only the length is compared.
It itEffects()
{
    It m;
    m.flags = 0x04 | 0x08;
    m.samples.push_back(itSine(256, 32));
    m.samples[0].vibratoDepth = 8;
    m.samples[0].vibratoSpeed = 10;
    m.samples[0].vibratoRate = 20;
    ItInstrument ins;
    // The top bit switches the filter value on and the low seven bits hold it, here a cutoff of
    // 90. The resonance is stored the same way.
    ins.cutoff = 0x80 | 90;
    ins.resonance = 0x80 | 20;
    ins.midiChannel = 0x80;
    ins.envelopes[1].points = {{0, -20}, {16, 20}, {32, -20}};
    ins.envelopes[1].flags = 1 | 2;
    // The loop goes from point 0 to point 2, ticks 0 to 32. Both ends have the value -20, so it
    // repeats without a jump.
    ins.envelopes[1].loopEnd = 2;
    ins.envelopes[2].points = {{0, 0}, {20, 32}, {40, -32}};
    ins.envelopes[2].flags = 0x81;
    m.instruments.push_back(ins);
    m.extension = It::pluginChunk(0, "Echo", 0, {0, 0.3f, 0.4f, 0.1f, 0.15f, 0});
    // The lengths of this table and of the next are written out as 14 and 10 in the loop below,
    // and must be changed there when an entry is added or removed.
    const int effects[][2] = {{8, 0x46}, {18, 0x64}, {25, 0x48}, {7, 0x10}, {10, 0x47}, {9, 0x32}, {17, 0x13},
                              {4, 0x02}, {5, 0x05}, {6, 0x04}, {21, 0x34}, {14, 0x20}, {16, 0x08}, {24, 0x80}};
    const int volumes[] = {-1, 40, 70, 90, 100, 110, 120, 140, 195, 205};
    for (int row = 0; row < 64; ++row)
        for (int ch = 0; ch < 4; ++ch) {
            // Each channel is one entry ahead of the one before it, so the four play different
            // effects in any row, and each channel passes through the whole table several times in
            // 64 rows.
            const int* e = effects[(row + ch) % 14];
            // Only the channel equal to row % 4 gets a note; the others act on notes already
            // sounding. Row 5 gives channel 1 note 56 with the effect {17, 0x13} and volume-column
            // value 120.
            m.pattern(0)[size_t(row)].push_back(
                ItEntry{ch, row % 4 == ch ? 50 + (row + ch) % 24 : -1, row % 4 == ch ? 1 : 0, volumes[(row + ch) % 10], e[0], e[1]});
        }
    return m;
}

// 32 filtered channels with a note on every row and new-note fades (the benchmark's song).
It itBusy()
{
    It m;
    m.flags = 0x04 | 0x08;
    m.samples.push_back(itSine(256, 32));
    ItInstrument ins;
    ins.newNoteAction = 3;
    ins.fadeOut = 256;
    ins.cutoff = 0x80 | 100;
    ins.resonance = 0x80 | 30;
    ins.envelopes[0].points = {{0, 64}, {8, 40}, {30, 50}};
    ins.envelopes[0].flags = 1;
    ins.envelopes[2].points = {{0, 0}, {20, 24}, {40, -24}};
    ins.envelopes[2].flags = 0x81;
    m.instruments.push_back(ins);
    const int effects[][2] = {{8, 0x44}, {0, 0}, {4, 0x01}, {18, 0x34}, {7, 0x08}, {0, 0}, {25, 0x21}, {10, 0x37}};
    // This places 64 * 32 = 2048 notes. Each new one pushes the channel's previous voice into a
    // fade, so more than 32 voices can sound at once.
    for (int row = 0; row < 64; ++row)
        for (int ch = 0; ch < 32; ++ch) {
            const int* e = effects[(row + ch) % 8];
            // Notes stay within 48 to 71 and volumes within 32 to 63, below the volume column's
            // limit of 64.
            m.pattern(0)[size_t(row)].push_back(ItEntry{ch, 48 + (row + ch) % 24, 1, 32 + row % 32, e[0], e[1]});
        }
    return m;
}

// Declared ahead because writeCompressed calls it before its definition.
bool save(const std::string& path, const std::vector<uint8_t>& bytes);

// A sample-mode IT song of one compressed sample played once at C-5, its middle-C frequency
// 44100 Hz: at that output rate the player steps through it one frame a frame.
std::vector<uint8_t> itCompressedSong(const std::vector<uint8_t>& packed, uint32_t frames, bool sixteen, bool twice)
{
    // The fixed header takes 192 bytes: the general fields, then 64 channel pans from byte 64 and
    // 64 channel volumes from byte 128.
    std::vector<uint8_t> b(192, 0);
    std::memcpy(b.data(), "IMPM", 4);
    std::memcpy(&b[4], "compressed", 10);
    // These counts must agree with the tables appended below: two order bytes, then one sample
    // offset and one pattern offset.
    le16(b, 32, 2);                    // orders
    le16(b, 34, 0);                    // instruments
    le16(b, 36, 1);                    // samples
    le16(b, 38, 1);                    // patterns
    le16(b, 40, 0x217);
    // The compatible version matters to readers: 2.15 goes with samples whose deltas are taken
    // twice, 2.14 with those taken once.
    le16(b, 42, twice ? 0x215 : 0x214);
    le16(b, 44, 0x01 | 0x08);          // stereo mix, linear slides
    b[48] = 128;
    b[49] = 48;
    b[50] = 6;
    b[51] = 125;
    b[52] = 128;
    for (int i = 0; i < 64; ++i) {
        // The first four channels are panned to the centre and the rest are marked disabled by the
        // top bit.
        b[64 + size_t(i)] = i < 4 ? 32 : 0x80 | 32;
        b[128 + size_t(i)] = 64;
    }
    b.push_back(0);
    b.push_back(255);
    // Positions are kept as indexes, not pointers, because each resize may move the buffer. The
    // offset table lies at 194, the sample header at 202 and the pattern at 282.
    const size_t offsets = b.size();
    b.resize(b.size() + 8, 0);
    const size_t sample = b.size();
    le32(b, offsets, uint32_t(sample));
    b.resize(sample + 80, 0);
    std::memcpy(&b[sample], "IMPS", 4);
    b[sample + 17] = 64;
    // The bits say that data is present, that it is compressed and, if asked for, that it is
    // 16-bit.
    b[sample + 18] = uint8_t(0x01 | 0x08 | (sixteen ? 0x02 : 0));
    b[sample + 19] = 64;
    std::memcpy(&b[sample + 20], "compressed sample", 17);
    // Bit 0 marks signed values and bit 2 the second delta, which must match how the data was
    // packed.
    b[sample + 46] = uint8_t(0x01 | (twice ? 0x04 : 0));
    b[sample + 47] = 32;
    // The length counts frames after decompression, not packed bytes.
    le32(b, sample + 48, frames);
    le32(b, sample + 60, 44100);
    const size_t pattern = b.size();
    le32(b, offsets + 4, uint32_t(pattern));
    // Row 0 has channel 1 with a mask byte following, the mask for note and instrument, note 60,
    // sample 1 and the end of the row. The 63 zeros added next are empty rows, making 64.
    std::vector<uint8_t> rows = {0x81, 0x03, 60, 1, 0};
    rows.resize(rows.size() + 63, 0);
    b.resize(pattern + 8, 0);
    // The packed size of 5 + 63 = 68 leaves out the 8-byte pattern header.
    le16(b, pattern, int(rows.size()));
    le16(b, pattern + 2, 64);
    b.insert(b.end(), rows.begin(), rows.end());
    // The data's offset is known only once the pattern has been appended: 282 + 8 + 68 = 358.
    le32(b, sample + 72, uint32_t(b.size()));
    b.insert(b.end(), packed.begin(), packed.end());
    return b;
}

// A compressed sample fixture and this decoder's float decode of it beside it.
bool writeCompressed(const std::string& dir, const std::string& name, bool sixteen, bool twice)
{
    const int bits = sixteen ? 16 : 8;
    // A block holds 32768 bytes of output, which is 32768 frames at 8 bits or 16384 at 16 bits, so
    // both lengths run into a second block.
    const uint32_t frames = sixteen ? 20000 : 40000; // more than one block
    std::vector<int> values;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / 44100.0;
        // The integer division switches the higher tone on and off every 4000 frames, so the size
        // of the deltas changes along the sample. The sum stays within 0.75 of full scale and
        // cannot overflow the integer range.
        const double x = 0.5 * std::sin(2 * M_PI * 220 * t) + 0.25 * std::sin(2 * M_PI * 1375 * t) * (i / 4000 % 2);
        values.push_back(int(std::lround(x * ((1 << (bits - 1)) - 1))));
    }
    const std::vector<uint8_t> packed = itCompress(values, bits, twice);
    std::vector<float> decoded(frames);
    uint32_t used = 0;
    if (sixteen) {
        std::vector<int16_t> out(frames);
        if (SONO::ItSampleDecompressor::decompress16(packed.data(), uint32_t(packed.size()), &used, out.data(), frames, 1,
                                                     twice) != SONO::RESULT_OK)
            return false;
        // Dividing by 32768 maps the 16-bit range onto -1 up to just under 1; the 8-bit branch
        // does the same with 128.
        for (uint32_t i = 0; i < frames; ++i)
            decoded[i] = float(out[i]) / 32768.0f;
    } else {
        std::vector<int8_t> out(frames);
        if (SONO::ItSampleDecompressor::decompress8(packed.data(), uint32_t(packed.size()), &used, out.data(), frames, 1,
                                                    twice) != SONO::RESULT_OK)
            return false;
        for (uint32_t i = 0; i < frames; ++i)
            decoded[i] = float(out[i]) / 128.0f;
    }
    std::ofstream raw(dir + "/" + name + ".decoded.f32", std::ios::binary);
    raw.write(reinterpret_cast<const char*>(decoded.data()), std::streamsize(decoded.size() * sizeof(float)));
    // The song is written only if the decoded floats were accepted, and either failure makes the
    // result false.
    return bool(raw) && save(dir + "/" + name, itCompressedSong(packed, frames, sixteen, twice));
}

// Reports a file that cannot be opened as well as a failed write, since a stream stays in its
// error state. Binary mode keeps the bytes from being changed as line ends.
bool save(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

int write(const std::string& dir)
{
    // All these songs are built in memory before the first file is written.
    const std::pair<const char*, std::vector<uint8_t>> fixtures[] = {
        {"timing.mod", modTiming().bytes()},
        {"timing.s3m", s3mTiming().bytes()},
        {"notes.mod", modNotes().bytes()},
        {"notes.s3m", s3mNotes().bytes()},
        {"timing.xm", xmTiming().bytes()},
        {"notes.xm", xmNotes().bytes()},
        {"amiga.xm", xmNotesAmiga().bytes()},
        {"envelopes.xm", xmEnvelopes().bytes()},
        {"timing.it", itTiming().bytes()},
        {"notes.it", itNotes().bytes()},
        {"amiga.it", itNotesAmiga().bytes()},
        {"instruments.it", itInstruments().bytes()},
        {"effects.it", itEffects().bytes()},
        {"busy.it", itBusy().bytes()},
        {"retrigger.mod", modRetrigger().bytes()},
        {"retrigger.it", itRetrigger().bytes()},
    };
    for (const auto& [name, bytes] : fixtures) {
        if (!save(dir + "/" + name, bytes))
            return 1;
        // A name is printed only after its file was saved, and the first failure ends the run with
        // 1.
        std::printf("%s\n", name);
    }
    const struct {
        const char* name;
        bool sixteen, twice;
    } compressed[] = {{"compressed8_214.it", false, false}, {"compressed8_215.it", false, true},
                      {"compressed16_214.it", true, false}, {"compressed16_215.it", true, true}};
    for (const auto& c : compressed) {
        if (!writeCompressed(dir, c.name, c.sixteen, c.twice))
            return 1;
        // Only the song is listed; its .decoded.f32 companion has to be found from the name.
        std::printf("%s\n", c.name);
    }
    return 0;
}

int length(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    SONO::System* sys = nullptr;
    if (SONO::System_Create(&sys) != SONO::RESULT_OK || sys->setOutput(SONO::OUTPUT_NOSOUND_NRT) != SONO::RESULT_OK)
        return 1;
    int rate = 0, format = 0, channels = 0, inputs = 0, resampler = 0;
    // The current format is read so that the next call changes only the rate. Both come before
    // init, and the 44100 Hz is what the printed length is measured in.
    sys->getSoftwareFormat(&rate, &format, &channels, &inputs, &resampler, nullptr);
    SONO::SystemI* si = nullptr;
    if (sys->setSoftwareFormat(44100, format, channels, inputs, resampler) != SONO::RESULT_OK ||
        sys->init(8, 0, nullptr) != SONO::RESULT_OK || SONO::SystemI::validate(sys, &si) != SONO::RESULT_OK)
        return 1;
    SONO::CreateSoundInfo info;
    info.length = uint32_t(bytes.size());
    // Without a dot, rfind gives npos and adding 1 wraps to 0, so the whole path is compared and
    // the type falls back to 0. The comparison is case-sensitive.
    const std::string extension = path.substr(path.rfind('.') + 1);
    info.suggestedSoundType =
        extension == "mod" ? 12 : extension == "s3m" ? 17 : extension == "xm" ? 21 : extension == "it" ? 10 : 0;
    SONO::SoundI* sound = nullptr;
    // The song is opened from memory: the byte buffer stands in the place of the name, and
    // info.length gives its size.
    const SONO::Result r = si->createSound(bytes.data(), 0x800 | 0x40 | 0x2000 | 0x4000, &info, &sound);
    if (r != SONO::RESULT_OK) {
        std::fprintf(stderr, "open %s: %d\n", path.c_str(), int(r));
        sys->release();
        return 1;
    }
    // The cast is unchecked and holds only for a sound opened by the tracker codec, so this
    // command must be given module files.
    auto* song = static_cast<SONO::MusicSong*>(sound->codec->state.pluginData);
    // The length is read before the sound is released. Standard output gets just this number,
    // while messages go to stderr.
    std::printf("%u\n", song->waveFormat.lengthPcm);
    sound->release();
    sys->release();
    return 0;
}

} // namespace

// Exits with 0 on success, 1 when a command fails and 2 for wrong arguments.
int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "write")
        return write(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "length")
        return length(argv[2]);
    std::fprintf(stderr, "usage: module_oracle_driver write DIR | length FILE\n");
    return 2;
}
