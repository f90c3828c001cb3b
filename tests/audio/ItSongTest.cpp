// The IT loader and player on fixtures written from the file layout: tags, orders, empty
// patterns, sample conversions, filter units and echo routing; then the player's voices tick
// by tick: note delay, muted channels, pattern loops, tempo slides, breaks, retrigger, filters,
// new-note actions and duplicate checks, envelopes and fade-out, volume and frequency.
#include "ModuleWriter.h"
#include "MusicSongFixture.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/Sono.h"
#include "audio/codec/Metadata.h"
#include "audio/codec/music/MusicSong.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {

using SONO::MusicSong;
using SONO::MusicVirtualChannel;
using modtest::It;
using modtest::ItEntry;

// The sound type number for IT. The seek test passes the same value as suggestedSoundType, so both
// ways of opening a file name the same format.
constexpr int kIt = 10;

class SonoIt : public modtest::SonoMusicSong {
protected:
    // Opens an in-memory file as IT. A refused file gives a null song and puts the reason in
    // result, so tests that expect success check the pointer before they tick the song.
    MusicSong* open(const std::vector<uint8_t>& bytes, SONO::Result* result = nullptr, int rate = 0, int voices = 0)
    {
        return openSong(bytes, kIt, result, kMeasure, rate, voices);
    }
};

// Sample mode, one looping sine; row 0 plays C-5 on channel 0.
It sineIt()
{
    It m;
    m.samples.push_back(modtest::itSine(64, 32));
    // An entry reads as channel, note, instrument or sample number, then volume column, command
    // and parameter. A note or volume of -1 and an instrument of 0 mean the field is absent. Tests
    // rely on this note being entry 0 of row 0 when they overwrite or clear it.
    m.pattern(0)[0].push_back(ItEntry{0, 60, 1});
    return m;
}

// Instrument mode, one instrument over the sine.
It instrumentIt()
{
    It m = sineIt();
    // Bit 0x04 selects instrument mode, so the 1 in the entry from sineIt now names an instrument
    // instead of a sample. Bit 0x08 selects linear slides, the period formula checked in
    // VolumeAndFrequencyFormulas.
    m.flags = 0x04 | 0x08;
    m.instruments.push_back(modtest::ItInstrument{});
    return m;
}

// Gives the channel's current voice, or null when no note is active. The tests read null as "no
// note started" or "the note has ended".
MusicVirtualChannel* voiceOf(MusicSong* song, int channel) { return song->channels[channel].voice(); }

int voiceCount(MusicSong* song, int channel)
{
    int n = 0;
    // The list is circular and the channel's own node is its head, so the walk ends on coming back
    // to that node. With no voices, next is already the head and the count stays 0.
    for (SONO::LinkedListNode* v = song->channels[channel].voices.next; v != &song->channels[channel].voices; v = v->next)
        ++n;
    return n;
}

// Accepts null, so a missing unit shows up in a failure as a readable name instead of a crash.
std::string unitName(const SONO::DSPI* u) { return u ? std::string(u->description.name) : "<none>"; }

int echoesIn(const SONO::DSPI* u)
{
    int n = 0;
    // Looks at direct inputs only: an echo further up the graph is not counted. A null unit gives
    // 0 because the loop condition tests it first.
    for (int i = 0; u && i < u->numInputs(); ++i)
        n += unitName(u->input(i)) == "SONO IT Echo";
    return n;
}

float parameter(SONO::DSPI* u, int index)
{
    // The -1 remains if the call writes nothing, which matches none of the values the tests
    // expect.
    float v = -1;
    u->getParameter(index, &v, nullptr, 0);
    return v;
}

std::string tag(MusicSong* song, const char* name, int index = 0, uint32_t* length = nullptr)
{
    SONO::TagRecord t{};
    // A file without a tag list and a list without this tag give the same answer, so a check on
    // the text covers both.
    if (!song->codec->tags || song->codec->tags->getTag(name, index, &t) != SONO::RESULT_OK)
        return "<none>";
    if (length)
        *length = t.dataLength;
    // The string stops at the first zero byte, while length reports the whole stored size. For the
    // name "left hand" the text has 9 characters, but the length is 29.
    return std::string(static_cast<const char*>(t.data));
}

TEST_F(SonoIt, LoaderReadsTheFileAsLaidOut)
{
    // Values in the order the chunk stores them. The echo's five parameters are checked against
    // entries 1 to 5; the leading 0 is matched by none of them.
    const std::vector<float> echoParams = {0.0f, 0.5f, 0.3f, 0.25f, 0.1f, 1.0f};
    // One loader case: make edits a fresh sineIt before it is written, and check inspects the
    // opened song. Cases share no song state, so they can be added or reordered freely, but each
    // has to open with RESULT_OK.
    struct Row {
        const char* name;
        std::function<void(It&)> make;
        std::function<void(MusicSong*)> check;
    };
    const Row rows[] = {
        {"song message, channel count and sample names",
         [](It& m) {
             // The file separates message lines with a carriage return. The loader must turn it
             // into a newline, which is what the check compares.
             m.message = "first line\rsecond line";
             m.samples[0].name = "left hand";
         },
         [](MusicSong* s) {
             EXPECT_EQ(tag(s, "Song message"), "first line\nsecond line");
             SONO::TagRecord t{};
             ASSERT_EQ(s->codec->tags->getTag("Number of channels", 0, &t), SONO::RESULT_OK);
             // The tag reports 64 channels, although the pattern uses one.
             EXPECT_EQ(*static_cast<const int*>(t.data), 64);
             uint32_t length = 0;
             EXPECT_EQ(tag(s, "Sample name 0", 0, &length), "left hand");
             EXPECT_EQ(length, 28u + 1) << "28 bytes and the terminator the tag list adds";
             EXPECT_EQ(s->codec->description.getHardwareMusicChannel, nullptr) << "rendered through read only";
         }},
        {"order count cut after the last entry that is not 255",
         [](It& m) { m.orders = {0, 255, 0, 255, 255}; },
         [](MusicSong* s) { EXPECT_EQ(s->numOrders, 3); }},
        {"empty and missing patterns have 64 empty rows",
         [](It& m) {
             // Rows and row counts are cleared together because pattern() fills both. The two new
             // patterns get 32 and 16 rows, so their sizes differ from the default of 64.
             m.patterns.clear();
             m.patternRows.clear();
             m.pattern(0, 32)[0].push_back(ItEntry{0, 60, 1});
             m.pattern(1, 16)[0].push_back(ItEntry{0, 60, 1});
             // Only the second offset is zeroed. Pattern 1 is therefore written with 16 rows and a
             // note, yet has to load as an empty one of 64 rows.
             m.patternOffsetOverride = {-1, 0};
             // Order 2 names a pattern the file does not have. The check expects it to be
             // allocated all the same, so that playing that order has rows to walk.
             m.orders = {0, 1, 2, 255};
         },
         [](MusicSong* s) {
             ASSERT_EQ(s->allocatedPatterns, 3);
             EXPECT_EQ(s->patterns[0].rows, 32);
             EXPECT_EQ(s->patterns[1].rows, 64);
             EXPECT_EQ(s->patterns[2].rows, 64);
             // Order 1 starts no note though its pattern's bytes hold one.
             ticks(s, 32 * 6 + 1);
             // At 6 ticks a row, the 32 rows of order 0 take 192 ticks. Tick 193 is the first of
             // order 1, where a wrongly loaded pattern would start its note.
             EXPECT_EQ(s->order, 1);
             EXPECT_EQ(voiceCount(s, 0), 1) << "only the note of order 0";
         }},
        {"loop start equal to loop end plays once",
         [](It& m) {
             // A loop from 10 to 10 has no length. The loader has to drop it and keep all 64
             // samples as the play range, otherwise the sample would end at 10 or repeat nothing.
             m.samples[0].loopStart = 10;
             m.samples[0].loopEnd = 10;
         },
         [](MusicSong* s) {
             EXPECT_EQ(s->samples[0].loopStart, 0u);
             EXPECT_EQ(s->samples[0].loopLength, 64u);
             EXPECT_TRUE(s->samples[0].sound->mode & SONO::MODE_LOOP_OFF);
         }},
        {"unsigned samples become signed",
         [](It& m) {
             m.samples[0].unsignedData = true;
             modtest::ItSample wide;
             wide.sixteen = true;
             wide.unsignedData = true;
             // Both ends of the 16-bit range and the values around zero, where a wrong sign flip
             // shows at once. The 8-bit case is covered by sample 0.
             wide.values = {-32768, -1, 0, 1, 32767, 1234};
             m.samples.push_back(wide);
         },
         [](MusicSong* s) {
             const std::vector<int> narrow = sampleValues(s, 0, 64, false);
             const std::vector<int8_t> sine = modtest::sine8(64, 32);
             ASSERT_EQ(narrow.size(), 64u);
             for (size_t i = 0; i < 64; ++i)
                 EXPECT_EQ(narrow[i], sine[i]) << i;
             // The size is in bytes: 12 bytes are six 16-bit values.
             EXPECT_EQ(sampleValues(s, 1, 12, true), (std::vector<int>{-32768, -1, 0, 1, 32767, 1234}));
         }},
        {"stereo halves are interleaved",
         [](It& m) {
             modtest::ItSample st;
             st.stereo = true;
             st.sixteen = true;
             // The file holds the whole left half and then the whole right half. Right is the
             // negative of left, so a swap or a shift by one frame shows. The largest value, 699 x
             // 40 = 27960, still fits 16 bits.
             for (int i = 0; i < 700; ++i) // more than one piece of 512
                 st.values.push_back(i * 40);
             for (int i = 0; i < 700; ++i)
                 st.values.push_back(-i * 40);
             m.samples.push_back(st);
         },
         [](MusicSong* s) {
             // 700 frames of two 16-bit channels are 2800 bytes, which gives 1400 values with left
             // at even and right at odd places.
             const std::vector<int> v = sampleValues(s, 1, 700 * 4, true);
             ASSERT_EQ(v.size(), 1400u);
             for (int i = 0; i < 700; ++i) {
                 ASSERT_EQ(v[size_t(2 * i)], i * 40) << i;
                 ASSERT_EQ(v[size_t(2 * i + 1)], -i * 40) << i;
             }
         }},
        {"no cutoff with bit 7: no filter units",
         [](It& m) {
             m.flags |= 0x04;
             m.instruments.push_back(modtest::ItInstrument{});
             // Bit 7 is clear, so the cutoff of 64 is stored but not switched on. With no
             // instrument asking for a filter, the song builds no filter table at all.
             m.instruments[0].cutoff = 0x40;
         },
         [](MusicSong* s) { EXPECT_EQ(s->filters, nullptr); }},
        {"a cutoff with bit 7: one low-pass per pool channel",
         [](It& m) {
             m.flags |= 0x04;
             m.instruments.push_back(modtest::ItInstrument{});
             m.instruments[0].cutoff = 0x80 | 0x40;
         },
         [](MusicSong* s) {
             ASSERT_NE(s->filters, nullptr);
             // The pool holds two channels for every voice, so there are 128 filters for 64
             // voices. A voice finds its filter by its pool index, so a gap in this table would
             // leave some notes without one.
             for (int i = 0; i < 2 * s->numVoices; ++i)
                 ASSERT_EQ(unitName(s->filters[i]), "SONO IT Lowpass") << i;
             EXPECT_EQ(s->numVoices, 64);
         }},
        {"an echo on the master mix sits between the global head and the final mixdown",
         [&](It& m) { m.extension = It::pluginChunk(0, "Echo", 1, echoParams); },
         [](MusicSong* s) {
             // The walk goes from the output backwards: final mixdown, echo, global head. The
             // counts are asserted before input(0) is used, so a missing link stops the check
             // instead of being dereferenced.
             EXPECT_EQ(unitName(s->target), "SONO IT final mixdown unit");
             ASSERT_EQ(s->target->numInputs(), 1);
             SONO::DSPI* echo = s->target->input(0);
             ASSERT_EQ(unitName(echo), "SONO IT Echo");
             ASSERT_EQ(echo->numInputs(), 1);
             EXPECT_EQ(unitName(echo->input(0)), "SONO IT global effect head unit");
             EXPECT_EQ(echoesIn(echo->input(0)), 0);
             // Routing 1 sets only bit 0, the master-mix bit. Bypass belongs to bit 1, which the
             // next case sets.
             EXPECT_FALSE(echo->hasFlag(SONO::DSPI::FLAG_BYPASS));
             // The stored fractions are scaled: 0.5 and 0.3 become 50 and 30 (times 100), 0.25 and
             // 0.1 become 500 and 200 (times 2000), and the last 1 stays 1.
             EXPECT_FLOAT_EQ(parameter(echo, 0), 50.0f);
             EXPECT_FLOAT_EQ(parameter(echo, 1), 30.0f);
             EXPECT_FLOAT_EQ(parameter(echo, 2), 500.0f);
             EXPECT_FLOAT_EQ(parameter(echo, 3), 200.0f);
             EXPECT_FLOAT_EQ(parameter(echo, 4), 1.0f);
         }},
        {"an echo off the master mix feeds the global head; bit 1 bypasses it",
         [&](It& m) { m.extension = It::pluginChunk(3, "Echo", 2, echoParams); },
         [](MusicSong* s) {
             SONO::DSPI* global = s->target->input(0);
             ASSERT_EQ(unitName(global), "SONO IT global effect head unit");
             ASSERT_EQ(echoesIn(global), 1);
             // The echo is looked up by name since its place among the head's inputs is not part
             // of what is tested.
             for (int i = 0; i < global->numInputs(); ++i) {
                 if (unitName(global->input(i)) == "SONO IT Echo") {
                     EXPECT_TRUE(global->input(i)->hasFlag(SONO::DSPI::FLAG_BYPASS));
                 }
             }
         }},
        {"FX chunks for slot 50 and under 132 bytes are passed over",
         [&](It& m) {
             // Four chunks in a row: a slot number past the range, one of only 100 bytes, one with
             // another plugin's name, and a good one.
             m.extension = It::pluginChunk(50, "Echo", 0, echoParams);
             const std::vector<uint8_t> shortOne = It::pluginChunk(1, "Echo", 0, echoParams, -1, 100);
             const std::vector<uint8_t> other = It::pluginChunk(2, "Flanger", 0, echoParams);
             const std::vector<uint8_t> good = It::pluginChunk(4, "Echo", 0, echoParams);
             // The good echo comes last, so it is found only if the loader steps over the others
             // by their true sizes. Stopping at a bad chunk would give 0 echoes, accepting one
             // would give 2.
             for (const auto* c : {&shortOne, &other, &good})
                 m.extension.insert(m.extension.end(), c->begin(), c->end());
         },
         [](MusicSong* s) { EXPECT_EQ(echoesIn(s->target->input(0)), 1); }},
        {"an unknown chunk ends the chain",
         [&](It& m) {
             // The echo behind this chunk is valid and would feed the global head. Finding none
             // there shows that the walk ended at the unknown name and did not skip it.
             m.extension = It::chunk("JUNK", {1, 2, 3, 4});
             const std::vector<uint8_t> good = It::pluginChunk(0, "Echo", 0, echoParams);
             m.extension.insert(m.extension.end(), good.begin(), good.end());
         },
         [](MusicSong* s) { EXPECT_EQ(echoesIn(s->target->input(0)), 0); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Built anew for each case, so edits from one row do not leak into the next.
        It m = sineIt();
        row.make(m);
        SONO::Result r = SONO::RESULT_OK;
        MusicSong* song = open(m.bytes(), &r);
        ASSERT_EQ(r, SONO::RESULT_OK);
        ASSERT_NE(song, nullptr);
        // An ASSERT that fails inside check leaves only that lambda, and the loop goes on with the
        // next case. The ASSERTs above leave the whole test.
        row.check(song);
    }
}

// A file reached through user callbacks that refuse to seek.
struct Unseekable {
    // The image and read position are shared by all handles, so only one such file can be open at
    // a time. The image has to be set before createSound, and open rewinds the position.
    static inline std::vector<uint8_t> image;
    static inline uint32_t position = 0;
    static SONO::Result open(const char*, int, uint32_t* size, void** handle, void**)
    {
        position = 0;
        *size = uint32_t(image.size());
        *handle = &image;
        return SONO::RESULT_OK;
    }
    static SONO::Result close(void*, void*) { return SONO::RESULT_OK; }
    static SONO::Result read(void*, void* buffer, uint32_t size, uint32_t* got, void*)
    {
        // The test for the end comes first because the subtraction is unsigned: past the end it
        // would wrap to a huge count. With 100 bytes, position 90 and a request for 20, n is 10.
        const uint32_t n = position >= image.size() ? 0 : std::min<uint32_t>(size, uint32_t(image.size()) - position);
        std::memcpy(buffer, image.data() + position, n);
        position += n;
        *got = n;
        // A short read still delivers its bytes and count, and adds the end-of-file result.
        return n < size ? SONO::ERR_FILE_EOF : SONO::RESULT_OK;
    }
    // The one callback that fails. The image itself is sound, so the refusal below can only come
    // from the missing seek.
    static SONO::Result seek(void*, uint32_t, void*) { return SONO::ERR_FILE_COULDNOTSEEK; }
};

TEST_F(SonoIt, DamagedFilesAreRefusedOrPlaySafely)
{
    {
        Unseekable::image = sineIt().bytes();
        SONO::CreateSoundInfo info;
        info.suggestedSoundType = kIt;
        info.userOpen = Unseekable::open;
        info.userClose = Unseekable::close;
        info.userRead = Unseekable::read;
        info.userSeek = Unseekable::seek;
        SONO::SoundI* s = nullptr;
        // The seek error is not passed on: the caller sees the same ERR_FORMAT as for a damaged
        // file.
        EXPECT_EQ(si->createSound("unseekable.it", 0x40 | 0x2000 | 0x4000, &info, &s), SONO::ERR_FORMAT);
    }
    // A file and the result its opening must give. Files expected to open are then also played and
    // repositioned by the loop below.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        SONO::Result result;
    };
    std::vector<Case> cases;
    std::vector<uint8_t> b = sineIt().bytes();
    // Changes the last letter of the four-letter signature, so a check of only its first letters
    // would let the file through.
    b[3] = 'X';
    cases.push_back({"no IMPM", b, SONO::ERR_FORMAT});
    It m = instrumentIt();
    m.instruments[0].badMagic = true;
    cases.push_back({"no IMPI", m.bytes(), SONO::ERR_FORMAT});
    m = sineIt();
    m.samples[0].badMagic = true;
    cases.push_back({"no IMPS", m.bytes(), SONO::ERR_FORMAT});
    // One count below the valid range and one above it, tried for instruments and samples alike.
    for (int count : {-1, 257}) {
        m = instrumentIt();
        m.instrumentCountOverride = count;
        cases.push_back({"instrument count out of range", m.bytes(), SONO::ERR_FORMAT});
        m = sineIt();
        m.sampleCountOverride = count;
        cases.push_back({"sample count out of range", m.bytes(), SONO::ERR_FORMAT});
    }
    m = sineIt();
    m.patternCountOverride = 257;
    cases.push_back({"257 patterns", m.bytes(), SONO::ERR_FORMAT});
    m = instrumentIt();
    m.instruments[0].envelopes[0].points = {{0, 64}, {4, 0}};
    m.instruments[0].envelopes[0].flags = 1;
    // Only two points are real; the count claims 26. The loader must judge the count itself,
    // before it copies points into a table of fixed size.
    m.instruments[0].envelopes[0].countOverride = 26;
    cases.push_back({"26 envelope points", m.bytes(), SONO::ERR_FORMAT});
    m = sineIt();
    m.message = "hello";
    // The message text is present and only its offset is wrong, far beyond the end of this small
    // file.
    m.messageOffsetOverride = 100000;
    cases.push_back({"message offset past the end", m.bytes(), SONO::ERR_FORMAT});
    m = sineIt();
    m.samples[0].compressed = true;
    b = m.bytes();
    b.resize(b.size() - 4); // the block's byte count now runs past the file
    cases.push_back({"compressed block longer than the file", b, SONO::ERR_FORMAT});
    // Cut by the file's end: refused (the read's end of file), never a song of empty rows or
    // of silent samples.
    b = sineIt().bytes();
    // The IT header takes 192 bytes, so only 8 bytes of what follows it are left.
    b.resize(200);
    cases.push_back({"cut inside its tables", b, SONO::ERR_FORMAT});
    b = sineIt().bytes();
    b.resize(b.size() - 4);
    cases.push_back({"cut inside its sample data", b, SONO::ERR_FORMAT});
    m = instrumentIt();
    // A key map entry has the note in its high byte and the sample in its low byte. Key 60 thus
    // plays sample 1 at note 125, past the top IT note of 119.
    m.instruments[0].keyMapOverride = {{60, (125 << 8) | 1}};
    m.pattern(0)[1].push_back(ItEntry{0, 121, 1}); // a stored note past the key map
    m.pattern(0)[2].push_back(ItEntry{0, 60, 1});  // mapped to note 125
    m.pattern(0)[3].push_back(ItEntry{0, 50, 9});  // no such instrument
    cases.push_back({"notes past the key map and the tables", m.bytes(), SONO::RESULT_OK});
    m = sineIt();
    // 254 marks an order to skip and 255 ends the list, so no pattern can be reached. The search
    // for the next order has to give up by itself, or the ticks below would hang.
    m.orders = {254, 254, 255};
    cases.push_back({"no playable order", m.bytes(), SONO::RESULT_OK});
    m = sineIt();
    // Here the first order plays, and the search after it meets only skips until it wraps round to
    // order 0.
    m.orders = {0, 254, 254};
    cases.push_back({"orders after the first are all skips", m.bytes(), SONO::RESULT_OK});
    for (const Case& c : cases) {
        SONO::Result r = SONO::RESULT_OK;
        MusicSong* song = open(c.bytes, &r);
        EXPECT_EQ(r, c.result) << c.name;
        // Refused files have no song to play. For the others, 400 ticks run over 66 rows, enough
        // to leave a 64-row pattern and look for the next order.
        if (!song)
            continue;
        ticks(song, 400);
        EXPECT_EQ(song->setPosition(1, 0x100), SONO::RESULT_OK) << c.name;
        // A tick at tempo 125 and 44.1 kHz is 44100 / 50 = 882 frames, so this seeks to the start
        // of the fourth tick.
        EXPECT_EQ(song->setPosition(3 * 882, SONO::TIMEUNIT_PCM), SONO::RESULT_OK) << c.name;
    }
    // Notes past the key map start nothing; the note mapped past the tables neither.
    m = instrumentIt();
    m.instruments[0].keyMapOverride = {{60, (125 << 8) | 1}};
    m.pattern(0)[0].clear();
    // The note names no instrument, so the stored note itself has to be rejected. Row 1 then takes
    // the other way past the table, through the key map.
    m.pattern(0)[0].push_back(ItEntry{0, 121});
    m.pattern(0)[1].push_back(ItEntry{0, 60, 1});
    MusicSong* song = open(m.bytes());
    ASSERT_NE(song, nullptr);
    // Two rows of 6 ticks, so both notes have had their chance to start.
    ticks(song, 12);
    EXPECT_EQ(voiceOf(song, 0), nullptr);
    // With no playable order the song is finished at once.
    m = sineIt();
    m.orders = {254, 254, 255};
    song = open(m.bytes());
    ASSERT_NE(song, nullptr);
    EXPECT_TRUE(song->finished);
    EXPECT_FALSE(song->playing);
}

TEST_F(SonoIt, NoteDelayAndMutedChannels)
{
    for (int y : {0, 2}) {
        It m = sineIt();
        m.pattern(0)[0][0] = ItEntry{0, 60, 1, -1, 19 /*S*/, 0xD0 | y};
        MusicSong* song = open(m.bytes());
        ASSERT_NE(song, nullptr);
        // SD0 delays by one tick, like SD1: no voice on tick 0, a voice on tick 1. SD2 stays
        // silent on ticks 0 and 1 and starts on tick 2.
        const int at = y ? y : 1;
        for (int t = 0; t < at; ++t) {
            ticks(song, 1);
            EXPECT_EQ(voiceOf(song, 0), nullptr) << "SD" << y << " tick " << t;
        }
        ticks(song, 1);
        ASSERT_NE(voiceOf(song, 0), nullptr) << "SD" << y;
        // The voice must also hold a real playing channel, not just a place in the list.
        EXPECT_NE(voiceOf(song, 0)->channel.voices[0], nullptr);
    }
    // A channel whose pan has bit 7 starts no note but its speed command acts.
    It m = sineIt();
    // Bit 7 disables the channel and the low bits keep its pan of 32. Muting must not skip the
    // whole entry, since speed and tempo commands act on the entire song.
    m.pans[1] = 0x80 | 32;
    m.pattern(0)[0].push_back(ItEntry{1, 60, 1, -1, 1 /*A*/, 3});
    MusicSong* song = open(m.bytes());
    ASSERT_NE(song, nullptr);
    ticks(song, 1);
    EXPECT_EQ(voiceOf(song, 1), nullptr);
    EXPECT_NE(voiceOf(song, 0), nullptr);
    EXPECT_EQ(song->speed, 3);
}

TEST_F(SonoIt, PositionCommands)
{
    // SB0 on row 2, SB2 on row 4: rows 2-4 play three times.
    It m = sineIt();
    // One tick per row, so the row read after each tick lists the rows in the order they are
    // played.
    m.speed = 1;
    m.pattern(0)[2].push_back(ItEntry{1, -1, 0, -1, 19, 0xB0});
    m.pattern(0)[4].push_back(ItEntry{1, -1, 0, -1, 19, 0xB2});
    MusicSong* song = open(m.bytes());
    ASSERT_NE(song, nullptr);
    std::vector<int> seen;
    for (int t = 0; t < 13; ++t) {
        ticks(song, 1);
        seen.push_back(song->row);
    }
    // Two rows lead in, rows 2 to 4 take nine ticks in three passes, and two rows follow, which
    // makes the 13 ticks. Rows 5 and 6 show that the finished loop does not start again.
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 2, 3, 4, 2, 3, 4, 5, 6}));

    // A break past the pattern's 32 rows starts the next order at row 0.
    m = sineIt();
    m.speed = 1;
    m.patterns.clear();
    m.patternRows.clear();
    // Row 40 does exist in the next pattern, which has 64 rows. Landing on row 0 shows that the
    // limit is the pattern being left, with its 32 rows.
    m.pattern(0, 32)[1].push_back(ItEntry{0, -1, 0, -1, 3 /*C*/, 40});
    m.pattern(1, 64);
    m.orders = {0, 1, 255};
    song = open(m.bytes());
    ASSERT_NE(song, nullptr);
    // Rows 0 and 1 of order 0, then the first row after the break.
    ticks(song, 3);
    EXPECT_EQ(song->order, 1);
    EXPECT_EQ(song->row, 0);

    // T1y raises the tempo every tick including the row's first; T0y lowers it, never below 1.
    struct Case {
        // The high nibble gives the direction and the low nibble the step. From 4, T03 goes to 1
        // on the first tick and is then held there; reaching 0 would make the tick length a
        // division by zero.
        int tempo, parameter;
        int expected[4];
    } cases[] = {{125, 0x15, {130, 135, 140, 145}}, {4, 0x03, {1, 1, 1, 1}}, {100, 0x02, {98, 96, 94, 92}}};
    for (const Case& c : cases) {
        m = sineIt();
        m.tempo = c.tempo;
        // Four ticks in the row, one for each expected value, so the slide is followed through
        // exactly one row.
        m.speed = 4;
        m.pattern(0)[0].push_back(ItEntry{1, -1, 0, -1, 20 /*T*/, c.parameter});
        song = open(m.bytes());
        ASSERT_NE(song, nullptr);
        for (int t = 0; t < 4; ++t) {
            ticks(song, 1);
            EXPECT_EQ(song->tempo, c.expected[t]) << std::hex << c.parameter << " tick " << t;
        }
    }
}

// A channel with no voice still keeps its own state: a tremolo (R) row leaves the channel's
// volume delta, taken into its volume when the next row comes, even an empty one, and a pan set
// there stays for the channel's next note.
TEST_F(SonoIt, AChannelWithoutAVoiceKeepsItsRowState)
{
    It m = sineIt();
    m.pattern(0)[0].push_back(ItEntry{1, -1, 0, 32, 18 /*R*/, 0x88});
    m.pattern(0)[0].push_back(ItEntry{2, -1, 0, 128 + 10});  // pan 10, no note
    m.pattern(0)[3].push_back(ItEntry{2, 60, 1});
    MusicSong* song = open(m.bytes());
    ASSERT_NE(song, nullptr);
    ticks(song, 6); // row 0: speed 8 and depth 8 from volume 32; its last tick ends at -22
    EXPECT_EQ(voiceOf(song, 1), nullptr);
    EXPECT_EQ(song->channels[1].volume, 32);
    // During the row the tremolo is kept apart from the volume, which still reads 32. The next row
    // adds the two, 32 - 22 = 10, and clears the delta.
    EXPECT_EQ(song->channels[1].volumeDelta, -22);
    ticks(song, 1); // row 1, empty
    EXPECT_EQ(song->channels[1].volume, 10);
    EXPECT_EQ(song->channels[1].volumeDelta, 0);
    // Seven ticks are done, so this ends on tick 19, the first tick of row 3.
    ticks(song, 6 + 6); // to row 3
    MusicVirtualChannel* v = voiceOf(song, 2);
    ASSERT_NE(v, nullptr);
    // The note on row 3 sets no pan itself. The 10 comes from the volume column of row 0, where
    // values from 128 up set the pan.
    EXPECT_EQ(v->pan, 10);
}

// Six pattern loops nested over six channels, 15 rounds each, at one tick a row: 16^6 rows that
// never repeat a state. The length measured at open stops at 2^16 rows; the walk used to run
// to 2^20 ticks, seconds for a file of a few hundred bytes.
TEST_F(SonoIt, TheLengthMeasureStopsAtItsRowBound)
{
    for (int busy : {6, 64}) {
        It m = sineIt();
        m.speed = 1;
        auto& p = m.pattern(0, 16);
        p[0].clear();
        // Every loop starts on row 0 and channel c closes its loop on row c + 1. Channel 0 is thus
        // the innermost, and each outer jump back makes the inner loops run again.
        for (int c = 0; c < 6; ++c) {
            p[0].push_back(ItEntry{c, -1, 0, -1, 19 /*S*/, 0xB0});
            p[size_t(c + 1)].push_back(ItEntry{c, -1, 0, -1, 19, 0xBF});
        }
        // With 64 busy channels no row is quiet, so the bound has to hold without any shortcut for
        // idle channels.
        for (int r = 0; r < 16; ++r) // the other channels slide their volume on every row
            for (int c = 6; c < busy; ++c)
                p[size_t(r)].push_back(ItEntry{c, -1, 0, -1, 4 /*D*/, 0x01});
        MusicSong* song = open(m.bytes());
        ASSERT_NE(song, nullptr);
        // At speed 1 a row is one tick of 882 frames, so 65536 rows give 57802752 frames, within
        // 32 bits.
        EXPECT_EQ(song->waveFormat.lengthPcm, uint32_t(65536 * 882)) << busy << " busy channels";
    }
}

// Voices that rest through long rows beside a tempo slide: the measure passes over the quiet
// channels' ticks, and must still run the slide on each tick of its row, whichever channel
// holds it.
TEST_F(SonoIt, TheMeasureRunsATempoSlideBesideRestingVoices)
{
    constexpr int kSpeed = 20, kRows = 64, kSlideRow = 4;
    // Tempo t gives 2t/5 ticks a second at 44.1 kHz.
    auto tickFrames = [](int t) { return uint64_t(int(float(44100) / float(double(t + t) / 5.0))); };
    // No slide at all, a slide on a channel without a voice, and one on a channel whose note is
    // resting. Channel 0 also sounds, from sineIt.
    for (int slideChannel : {-1, 5, 2}) {
        It m = sineIt();
        m.speed = kSpeed;
        auto& p = m.pattern(0, kRows);
        for (int c = 1; c < 4; ++c)
            p[0].push_back(ItEntry{c, 60, 1});
        if (slideChannel >= 0)
            p[kSlideRow].push_back(ItEntry{slideChannel, -1, 0, -1, 20 /*T*/, 0x01});
        uint64_t frames = 0;
        int tempo = 125;
        // Without a slide this is 1280 ticks of 882 frames. With one, the 20 ticks of row 4 take
        // the tempo from 125 to 105, and all later ticks last 1050 frames.
        for (int r = 0; r < kRows; ++r)
            for (int t = 0; t < kSpeed; ++t) {
                if (slideChannel >= 0 && r == kSlideRow) // a step on each tick of the row, its first too
                    --tempo;
                frames += tickFrames(tempo);
            }
        MusicSong* song = open(m.bytes());
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->waveFormat.lengthPcm, uint32_t(frames)) << "slide on channel " << slideChannel;
    }
}

TEST_F(SonoIt, RetriggerSixSilencesAndFourteenKeepsTheVolume)
{
    // The low nibble is the interval and the high nibble the volume change. Over the two further
    // ticks, 0x61 drops 48 to 0, 0xE1 retriggers without changing it, and 0x12 retriggers once and
    // takes off 1.
    for (auto [parameter, after] : {std::pair{0x61, 0}, std::pair{0xE1, 48}, std::pair{0x12, 47}}) {
        It m = sineIt();
        m.pattern(0)[0][0] = ItEntry{0, 60, 1, 48, 17 /*Q*/, parameter};
        MusicSong* song = open(m.bytes());
        ASSERT_NE(song, nullptr);
        ticks(song, 1);
        MusicVirtualChannel* v = voiceOf(song, 0);
        ASSERT_NE(v, nullptr);
        // The row's first tick plays the note at its own volume; the change comes only with a
        // retrigger.
        EXPECT_EQ(v->volume, 48);
        ticks(song, 2);
        EXPECT_EQ(voiceOf(song, 0)->volume, after) << std::hex << parameter;
    }
}

// Qxy retriggers on the other pool channel, which last played the note before: the pitch of the
// row's own note stays on every tick.
TEST_F(SonoIt, ARetriggeredNoteKeepsItsPitch)
{
    It m;
    m.samples.push_back(modtest::itSine(64, 8));
    m.pattern(0)[0].push_back(ItEntry{0, 60, 1});                 // C-5
    m.pattern(0)[1].push_back(ItEntry{0, 55, 1, -1, 17, 0x03});   // G-4, again every third tick
    m.pattern(0)[2].push_back(ItEntry{0, 60, 1, -1, 17, 0x02});   // C-5, again every second tick
    MusicSong* song = open(m.bytes());
    ASSERT_NE(song, nullptr);
    // The sine has 8 samples a cycle, so C-5 at 8363 Hz sounds at about 1045 Hz. G-4 lies 5
    // semitones lower, at about 783 Hz.
    const double high = 8363.0 / 8, low = 8363.0 * std::exp2(-5.0 / 12) / 8;
    constexpr size_t kTick = 882;
    const std::vector<float> out = render(song, 18 * kTick);
    // 0 stands for the high pitch and 1 for the low one, six ticks to a row. A retrigger that kept
    // the pool channel's old frequency would show as a wrong digit in the middle of a row.
    const int expected[18] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0};
    for (int tick = 0; tick < 18; ++tick)
        EXPECT_EQ(modtest::pitchOfTick(out, tick, kTick, high, low), expected[tick]) << "tick " << tick;
}

TEST_F(SonoIt, FilterCutoffReachesTheLowPass)
{
    // The expected value is 110 x 2^(cutoff x (n + 256) / 12288 + 0.25), with n = 8 x envelope
    // level, or 256 without an envelope. Flag 0x1000 changes the divisor to 10240. Cutoff 64
    // without an envelope gives about 831 Hz, or 1202 Hz with the flag.
    struct Case {
        // Only the low 7 bits are values: resonance 0x85 means 5, cutoff 255 means 127. A cutoff
        // of 255 with resonance 0 and no envelope needs no filter even though bit 7 is set.
        int cutoff, resonance, flags;
        int envelopeLevel; // a flat filter envelope at this level; -100 none
        double frequency;  // 0: no filter
        // At 16000 Hz the formula would give about 10.3 kHz for cutoff 126, so the result is held
        // at 8000.
        int rate = 0;      // the song's rate when not the system's
    } cases[] = {
        {255, 0, 0, -100, 0},
        {0x80 | 64, 0x85, 0, -100, 110.0 * std::exp2(64.0 * 512 / 12288 + 0.25)},
        {0x80 | 64, 0x85, 0x1000, -100, 110.0 * std::exp2(64.0 * 512 / 10240 + 0.25)},
        {0x80 | 64, 3, 0, 16, 110.0 * std::exp2(64.0 * 384 / 12288 + 0.25)},
        {0x80 | 126, 3, 0x1000, -100, 110.0 * std::exp2(126.0 * 512 / 10240 + 0.25)},
        {255, 3, 0x1000, 32, 110.0 * std::exp2(127.0 * 512 / 10240 + 0.25)}, // n = 256 as with none
        {0x80 | 126, 3, 0x1000, -100, 8000.0, 16000},                         // at most half the rate
        {0x80 | 2, 3, 0, -32, 110.0 * std::exp2(0.25)}, // n = -256
    };
    for (const Case& c : cases) {
        It m = instrumentIt();
        m.flags |= c.flags;
        m.instruments[0].cutoff = c.cutoff;
        m.instruments[0].resonance = c.resonance;
        if (c.envelopeLevel != -100) {
            // Two points at one level make the envelope flat, so the first tick already has the
            // value the formula uses.
            m.instruments[0].envelopes[2].points = {{0, c.envelopeLevel}, {10, c.envelopeLevel}};
            // Bit 0 switches the envelope on and bit 7 makes it drive the filter instead of the
            // pitch.
            m.instruments[0].envelopes[2].flags = 0x81;
        }
        MusicSong* song = open(m.bytes(), nullptr, c.rate);
        ASSERT_NE(song, nullptr);
        ticks(song, 1);
        MusicVirtualChannel* v = voiceOf(song, 0);
        ASSERT_NE(v, nullptr);
        SCOPED_TRACE(c.cutoff);
        if (c.frequency == 0) {
            // Such a voice leaves the loop here, before its filter is looked up: when no
            // instrument asks for one, the table is null.
            EXPECT_FALSE(v->wantFilter);
            continue;
        }
        ASSERT_TRUE(v->wantFilter);
        ASSERT_GE(v->poolIndex, 0);
        // Filters are indexed by pool channel, not by song channel, hence the check that the voice
        // has a pool index.
        SONO::DSPI* f = song->filters[v->poolIndex];
        EXPECT_NEAR(parameter(f, 0), c.frequency, c.frequency * 1e-4);
        EXPECT_FLOAT_EQ(parameter(f, 1), float(c.resonance & 127));
        ASSERT_EQ(f->numOutputs(), 1) << "inserted ahead of the voice's head";
    }
}

// RMS of the stereo frames rendered from `from` to `to` (in frames) of the song.
double renderedRms(MusicSong* song, int from, int to)
{
    // Rendering starts at the song's current position and moves it on, so a fresh song is needed
    // for frame numbers counted from its start. The first frames are rendered but left out of the
    // sum; to must be greater than from.
    std::vector<float> out(size_t(to) * 2);
    uint32_t got = 0;
    // The read size is in bytes, while the buffer counts floats.
    song->read(out.data(), uint32_t(out.size() * sizeof(float)), &got);
    double sum = 0;
    for (size_t i = size_t(from) * 2; i < out.size(); ++i)
        sum += double(out[i]) * out[i];
    return std::sqrt(sum / double(out.size() - size_t(from) * 2));
}

TEST_F(SonoIt, TheLowPassAndTheEchoAreHeard)
{
    // A 5.5 kHz square through a 130 Hz cutoff keeps little of its level.
    double level[2];
    for (int filtered : {0, 1}) {
        It m = instrumentIt();
        m.samples[0] = modtest::ItSample{};
        // Eight samples a cycle at 44100 Hz give 5512.5 Hz. The 64 samples hold eight whole
        // cycles, so the loop has no break that would add other frequencies.
        for (int i = 0; i < 64; ++i)
            m.samples[0].values.push_back(i % 8 < 4 ? 100 : -100);
        m.samples[0].loop = 1;
        m.samples[0].loopEnd = 64;
        m.samples[0].middleC = 44100;
        // 0x80 is cutoff 0 with bit 7 set: 110 x 2^0.25, about 131 Hz. A plain 0 leaves the filter
        // off.
        m.instruments[0].cutoff = filtered ? 0x80 : 0;
        MusicSong* song = open(m.bytes());
        ASSERT_NE(song, nullptr);
        // The first 2000 frames are left out, so the start of the note does not count towards the
        // level.
        level[filtered] = renderedRms(song, 2000, 8000);
    }
    EXPECT_GT(level[0], 0.05);
    EXPECT_LT(level[1], level[0] * 0.1) << "unfiltered " << level[0];

    // A note cut on row 1: only an echo keeps sounding after it.
    double tail[2];
    for (int echo : {0, 1}) {
        It m = instrumentIt();
        // Sends the instrument to plugin slot 0 in both passes. Without the echo chunk that slot
        // is empty and the note must still play and end normally.
        m.instruments[0].midiChannel = 0x80;
        if (echo)
            m.extension = It::pluginChunk(0, "Echo", 0, {0, 0.5f, 0.5f, 0.05f, 0.05f, 0});
        // Note 254 is a cut. It falls on the first tick of row 1, at frame 5292.
        m.pattern(0)[1].push_back(ItEntry{0, 254});
        MusicSong* song = open(m.bytes());
        ASSERT_NE(song, nullptr);
        // Measuring starts 200 frames after the cut, so the end of the note itself is not taken
        // for an echo. The dry pass can then be compared with exactly 0.
        tail[echo] = renderedRms(song, 6 * 882 + 200, 6 * 882 + 8000);
    }
    EXPECT_EQ(tail[0], 0.0);
    EXPECT_GT(tail[1], 0.01);
}

TEST_F(SonoIt, NewNoteActionsAndDuplicateChecks)
{
    // The second note on row 1; row 2 sets the channel volume to 10.
    struct Case {
        // The first group is what the instrument asks for, the rest is the state expected after
        // the second note. The last three cases use action 1, so whatever happens to the old voice
        // there comes from the duplicate check.
        int action, duplicateType, duplicateAction;
        int voices;
        bool oldKeyOff, oldFading;
    } cases[] = {
        {0, 0, 0, 1, false, false}, // cut: the voice is reused
        {1, 0, 0, 2, false, false}, // continue
        {2, 0, 0, 2, true, true},   // note off (no volume envelope: it fades)
        {3, 0, 0, 2, false, true},  // fade
        {1, 1, 0, 1, false, false}, // same note: the old one is cut
        {1, 2, 1, 2, true, true},   // same sample: note off
        {1, 3, 2, 2, false, true},  // same instrument: fade
    };
    for (const Case& c : cases) {
        It m = instrumentIt();
        m.instruments[0].newNoteAction = c.action;
        m.instruments[0].duplicateType = c.duplicateType;
        m.instruments[0].duplicateAction = c.duplicateAction;
        m.instruments[0].fadeOut = 8;
        // The same note with the same instrument, so it counts as a duplicate for all three check
        // types.
        m.pattern(0)[1].push_back(ItEntry{0, 60, 1});
        m.pattern(0)[2].push_back(ItEntry{0, -1, 0, 10});
        MusicSong* song = open(m.bytes());
        ASSERT_NE(song, nullptr);
        SCOPED_TRACE(testing::Message() << "action " << c.action << " check " << c.duplicateType);
        // Six ticks of row 0 and the first of row 1, where the second note starts.
        ticks(song, 7);
        EXPECT_EQ(voiceCount(song, 0), c.voices);
        MusicVirtualChannel* current = voiceOf(song, 0);
        ASSERT_NE(current, nullptr);
        EXPECT_FALSE(current->background);
        ticks(song, 6);
        EXPECT_EQ(current->volume, 10);
        // With a single voice, next would lead back to the list's head, which is not a voice, and
        // the cast below would be wrong.
        if (c.voices < 2)
            continue;
        // The newest voice stands first in the list and the older one follows it.
        auto* old = static_cast<MusicVirtualChannel*>(current->next);
        EXPECT_TRUE(old->background);
        EXPECT_EQ(old->volume, 64) << "a background voice no longer follows the channel";
        EXPECT_EQ(old->keyOff, c.oldKeyOff);
        EXPECT_EQ(old->fading, c.oldFading);
        // The fade runs from tick 7 to tick 13, seven steps of 8, which leaves 968.
        EXPECT_EQ(old->fadeVolume, c.oldFading ? 1024 - 8 * 7 : 1024) << "fading from row 1's tick on";
    }
}

TEST_F(SonoIt, NotesBeyondTheVoiceLimitAreDropped)
{
    It m = instrumentIt();
    m.instruments[0].newNoteAction = 1; // continue: every note keeps a voice
    for (int row = 1; row < 4; ++row)
        m.pattern(0)[size_t(row)].push_back(ItEntry{0, 60 + row, 1});
    MusicSong* song = open(m.bytes(), nullptr, 0, 2);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->numVoices, 2);
    // Two pool channels for each of the two voices.
    EXPECT_EQ(song->pool.count(), 4);
    ticks(song, 4 * 6);
    // Four notes were asked for in four rows. The first two keep their voices, and the later ones
    // find none free.
    EXPECT_EQ(voiceCount(song, 0), 2);
}

TEST_F(SonoIt, SustainHoldsUntilKeyOffAndFadeOutCountsDown)
{
    It m = instrumentIt();
    modtest::ItEnvelope& env = m.instruments[0].envelopes[0];
    env.points = {{0, 64}, {4, 32}, {8, 48}, {12, 0}};
    env.flags = 1 | 4; // on, sustain loop on point 1
    // Start and end on the same point hold the envelope still at 32 until the key is released.
    env.sustainStart = env.sustainEnd = 1;
    // Started by the key off, this fade would silence the voice in 8 ticks. The volumes below all
    // assume a full 1024, so with a volume envelope the note off must not start it.
    m.instruments[0].fadeOut = 128;
    m.pattern(0)[2].push_back(ItEntry{0, 255});
    MusicSong* song = open(m.bytes());
    ASSERT_NE(song, nullptr);
    // Down by 8 a tick to the sustain point, held through tick 12 where row 2 brings the note off,
    // then up by 4 to 48 and down by 12 to 0.
    const int expected[] = {64, 56, 48, 40, 32, 32, 32, 32, 32, 32, 32, 32, 32, 36, 40, 44, 48, 36, 24, 12, 0};
    MusicVirtualChannel* v = nullptr;
    for (int t = 0; t < 21; ++t) {
        ticks(song, 1);
        v = voiceOf(song, 0);
        ASSERT_NE(v, nullptr) << t;
        EXPECT_EQ(v->envelopes[0].current, expected[t]) << "tick " << t;
        // 64 x envelope x 1024 x 64 x 64 x 128 x 128 x 2^-49 = envelope / 128.
        EXPECT_FLOAT_EQ(v->channel.volume, float(expected[t] / 128.0)) << "tick " << t;
    }
    EXPECT_TRUE(v->envelopes[0].stopped);
    // The voice lives through the tick on which the envelope reaches 0 and is removed on the next
    // one.
    ticks(song, 1);
    EXPECT_EQ(voiceOf(song, 0), nullptr) << "an envelope ending at 0 stops the voice";

    // Without a volume envelope, note off fades from 1024 by the fade-out each tick.
    m = instrumentIt();
    m.instruments[0].fadeOut = 128;
    m.pattern(0)[1].push_back(ItEntry{0, 255});
    song = open(m.bytes());
    ASSERT_NE(song, nullptr);
    ticks(song, 6);
    v = voiceOf(song, 0);
    ASSERT_NE(v, nullptr);
    // Stops at 7 steps, with 128 left. The eighth reaches 0 and frees the voice, so it is checked
    // through the channel and no longer through v.
    for (int t = 1; t <= 7; ++t) {
        ticks(song, 1);
        EXPECT_EQ(v->fadeVolume, 1024 - 128 * t);
        EXPECT_FLOAT_EQ(v->channel.volume, float(0.5 * (1024 - 128 * t) / 1024.0)) << t;
    }
    ticks(song, 1);
    EXPECT_EQ(voiceOf(song, 0), nullptr) << "faded out";
}

TEST_F(SonoIt, VolumeAndFrequencyFormulas)
{
    for (bool instruments : {false, true}) {
        It m = instruments ? instrumentIt() : sineIt();
        // The volume settings are all changed from full, so a factor left out of the player's
        // product changes the result.
        m.samples[0].globalVolume = 32;
        m.volumes[0] = 48;
        m.globalVolume = 100;
        m.mixVolume = 90;
        // In sample mode the instrument list is empty and must not be indexed.
        if (instruments)
            m.instruments[0].globalVolume = 100;
        m.pattern(0)[0][0].volume = 40;
        MusicSong* song = open(m.bytes());
        ASSERT_NE(song, nullptr);
        ticks(song, 1);
        MusicVirtualChannel* v = voiceOf(song, 0);
        ASSERT_NE(v, nullptr);
        // 32 x 100 / 128 is an integer division, exactly 25 here. The results are about 0.0503
        // with an instrument and 0.0644 without; their ratio is the instrument's 100 / 128.
        const double expected = instruments ? 40.0 * 64 * 1024 * (32 * 100 / 128) * 48 * 100 * 90 / std::exp2(49)
                                            : 40.0 * 32 * 48 * 100 * 90 / std::exp2(33);
        EXPECT_FLOAT_EQ(v->channel.volume, float(expected)) << instruments;
    }
    // 0x08 takes the linear periods, 0 the table of periods.
    for (int flags : {0x08, 0}) {
        for (auto [note, middleC] : {std::pair{60, 8363u}, std::pair{72, 10000u}, std::pair{47, 22050u}}) {
            It m = sineIt();
            m.flags = flags;
            m.samples[0].middleC = middleC;
            m.pattern(0)[0][0].note = note;
            MusicSong* song = open(m.bytes());
            ASSERT_NE(song, nullptr);
            ticks(song, 1);
            MusicVirtualChannel* v = voiceOf(song, 0);
            ASSERT_NE(v, nullptr);
            int period;
            double frequency;
            if (flags) {
                // Linear periods have 64 steps a semitone and 768 an octave. Note 60 at 8363 Hz
                // gives 3840 and plays at 8363 Hz. Note 72 at 10000 Hz gives 3072 - 198 = 2874;
                // the cut from 198.07 puts the frequency just under 20000.
                period = (120 - note) * 64 - int(std::trunc(768 * std::log(middleC / 8363.0) / 0.693147));
                frequency = std::trunc(8363 * std::exp2((3840.0 - period) / 768));
            } else {
                // The product is formed in 64 bits before the division, which drops the fraction.
                // The frequency is then taken from this whole period, so both have to be rounded
                // in the same order as here.
                period = int(int64_t(MusicSong::periodAt(note)) * 8363 / middleC);
                frequency = 14317056.0 / period;
            }
            EXPECT_EQ(v->period, period) << flags << " " << note;
            EXPECT_FLOAT_EQ(v->channel.frequency, float(frequency)) << flags << " " << note;
        }
    }
}

TEST_F(SonoIt, EchoRoutingOfAChannel)
{
    const std::vector<float> params = {0, 0.5f, 0.3f, 0.25f, 0.1f, 0};
    for (int routing : {0, 1}) {
        It m = instrumentIt();
        m.extension = It::pluginChunk(0, "Echo", routing, params);
        m.instruments[0].midiChannel = 0x80; // plugin slot 0
        MusicSong* song = open(m.bytes());
        ASSERT_NE(song, nullptr);
        ticks(song, 1);
        MusicVirtualChannel* v = voiceOf(song, 0);
        ASSERT_NE(v, nullptr);
        // A master-mix echo already receives the whole song, so the voice stays in the song's own
        // group although its instrument names slot 0.
        if (routing & 1) {
            EXPECT_EQ(v->targetGroup, nullptr) << "a master-mix echo is never a target";
            EXPECT_EQ(v->channel.channelGroup, &song->group);
        } else {
            ASSERT_NE(v->targetGroup, nullptr);
            EXPECT_EQ(unitName(v->targetGroup->dspTarget), "SONO IT Echo");
            // The voice must really play into the group that feeds the echo; choosing a target
            // alone would leave it in the dry mix.
            EXPECT_EQ(v->channel.channelGroup, v->targetGroup);
        }
    }
}

} // namespace
