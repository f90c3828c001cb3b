// DLS collections from the test writer: the instrument table as stored, the wave pool as
// subsounds in every sample format, loops, names, and collections whose counts, sizes and
// nesting cannot be trusted.
#include "DlsWriter.h"
#include "WavCodecHelpers.h"
#include "audio/codec/CodecDLS.h"
#include "audio/core/sounds/SoundFormat.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

namespace {

using namespace dlstest;

constexpr int kDls = 6;

Bytes ramp(size_t n, uint32_t seed)
{
    Bytes v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 7 + seed + (i >> 4));
    return v;
}

Wave wave16(const std::string& name, size_t frames, uint32_t seed)
{
    Wave w;
    w.name = name;
    w.data = ramp(frames * 2, seed);
    return w;
}

Instrument piano()
{
    Instrument in;
    in.name = "Grand"; // odd size: a pad byte follows
    in.bank = 0x80000102u;
    in.program = 5;
    Region low;
    low.keyHigh = 59;
    low.velocityLow = 10;
    low.keyGroup = 3;
    low.sample.unityNote = 48;
    low.sample.fineTune = -12;
    low.sample.gain = -655360;
    low.wave = 1;
    low.art = {{0, 0, 0x206, 0, 1000}};
    Region high;
    high.keyLow = 60;
    high.wave = 0;
    high.channel = 2;
    in.regions = {low, high};
    in.art = {{1, 0, 3, 0, -5}, {0x81, 0x80, 0x1, 0, 7}};
    return in;
}

class SonoDls : public wavtest::SonoWav {
protected:
    // Sounds read the caller's bytes: they are kept here. Mode 0x2000 leaves the waves in
    // the file; without it every wave is loaded as a subsound sample.
    SONO::Result openDls(const Bytes& bytes, SONO::SoundI** out, uint32_t mode)
    {
        kept.push_back(std::make_unique<Bytes>(bytes));
        SONO::CreateSoundInfo info;
        info.length = uint32_t(bytes.size());
        info.suggestedSoundType = kDls;
        *out = nullptr;
        SONO::Result r = si->createSound(kept.back()->data(), 0x800 | 0x40 | mode, &info, out);
        if (r == SONO::RESULT_OK)
            sounds.push_back(*out);
        return r;
    }
    std::vector<std::unique_ptr<Bytes>> kept;

    const SONO::DlsCollection* collectionOf(SONO::SoundI* s) { return SONO::dlsCollectionOf(s ? s->codec : nullptr); }

    // A subsound's sample bytes, as the sound system loaded them.
    static Bytes sampleBytes(SONO::SoundI* parent, int index)
    {
        SONO::SoundI* sub = nullptr;
        if (parent->getSubSound(index, &sub) != SONO::RESULT_OK || !sub)
            return {};
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t l1 = 0, l2 = 0;
        const uint32_t bytes = SONO::samplesToBytes(sub->length, sub->channels, sub->format);
        if (sub->lock(0, bytes, &p1, &p2, &l1, &l2) != SONO::RESULT_OK)
            return {};
        Bytes out(static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p1) + l1);
        sub->unlock(p1, p2, l1, l2);
        return out;
    }
};

using SONO::DlsCollection;

TEST_F(SonoDls, TheInstrumentTableIsKeptAsStored)
{
    Collection c;
    Instrument drums;
    drums.name = "Drums";
    drums.bank = 0x80000000u;
    drums.regions = {Region{}};
    c.instruments = {piano(), drums};
    c.waves = {wave16("first wave", 100, 1), wave16("second", 60, 2)};
    c.waves[1].withSample = true;
    c.waves[1].sample.loop = true;
    c.waves[1].sample.loopStart = 100;
    c.waves[1].sample.loopLength = 50;
    c.waves[1].data = ramp(2 * 200, 2);
    SONO::SoundI* s = nullptr;
    ASSERT_EQ(openDls(write(c), &s, 0), SONO::RESULT_OK);
    const DlsCollection* set = collectionOf(s);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->instrumentCount, 2u);
    const SONO::DlsInstrument& in = set->instruments[0];
    EXPECT_STREQ(in.name, "Grand");
    EXPECT_EQ(in.bank, 0x80000102u);
    EXPECT_EQ(in.program, 5u);
    ASSERT_EQ(in.regionCount, 2u);
    const SONO::DlsRegion& low = in.regions[0];
    EXPECT_EQ(low.keyLow, 0);
    EXPECT_EQ(low.keyHigh, 59);
    EXPECT_EQ(low.velocityLow, 10);
    EXPECT_EQ(low.keyGroup, 3);
    EXPECT_EQ(low.waveSample.unityNote, 48);
    EXPECT_EQ(low.waveSample.fineTune, -12);
    EXPECT_EQ(low.waveSample.gain, -655360);
    EXPECT_EQ(low.tableIndex, 1u);
    ASSERT_EQ(low.articulation.count, 1u);
    EXPECT_EQ(low.articulation.blocks[0].destination, 0x206);
    EXPECT_EQ(low.articulation.blocks[0].scale, 1000);
    EXPECT_EQ(in.regions[1].keyLow, 60);
    EXPECT_EQ(in.regions[1].channel, 2u);
    EXPECT_EQ(in.regions[1].articulation.count, 0u);
    // The articulation after every region belongs to the instrument.
    ASSERT_EQ(in.articulation.count, 2u);
    EXPECT_EQ(in.articulation.blocks[0].scale, -5);
    EXPECT_EQ(in.articulation.blocks[1].source, 0x81);
    EXPECT_EQ(in.articulation.blocks[1].control, 0x80);
    EXPECT_STREQ(set->instruments[1].name, "Drums");
    EXPECT_EQ(set->instruments[1].bank, 0x80000000u);

    // The pool after the instruments: its names go to the waves, both halves.
    ASSERT_EQ(set->waveCount, 2u);
    EXPECT_STREQ(set->waves[0].name, "first wave");
    EXPECT_STREQ(set->waveFormats[1].name, "second");
    EXPECT_EQ(set->waveFormats[0].mode & SONO::MODE_LOOP_NORMAL, 0u);
    EXPECT_EQ(set->waveFormats[1].mode, SONO::MODE_LOOP_NORMAL);
    EXPECT_EQ(set->waveFormats[1].loopStart, 100);
    EXPECT_EQ(set->waveFormats[1].loopEnd, 149);
    EXPECT_EQ(set->waveFormats[0].lengthPcm, 100u);
    EXPECT_EQ(set->waveFormats[0].frequency, 22050);

    int n = 0;
    ASSERT_EQ(s->getNumSubSounds(&n), SONO::RESULT_OK);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(sampleBytes(s, 0), c.waves[0].data);
    EXPECT_EQ(sampleBytes(s, 1), c.waves[1].data);
    EXPECT_EQ(s->codec->setPosition(2, 0, SONO::TIMEUNIT_PCM), SONO::ERR_INVALID_POSITION);
}

TEST_F(SonoDls, EveryWaveFormatReadsBack)
{
    struct Row {
        uint16_t tag, bits;
        int format;
    };
    const Row rows[] = {{1, 8, SONO::FORMAT_PCM8},      {1, 16, SONO::FORMAT_PCM16}, {1, 24, SONO::FORMAT_PCM24},
                        {1, 32, SONO::FORMAT_PCM32},    {3, 32, SONO::FORMAT_PCMFLOAT},
                        {0x6666, 4, SONO::FORMAT_VAG}, {0x7777, 4, SONO::FORMAT_GCADPCM}};
    Collection c;
    c.instruments = {piano()};
    for (const Row& row : rows) {
        Wave w;
        w.tag = row.tag;
        w.bits = row.bits;
        w.channels = 2;
        w.data = ramp(96, row.bits);
        c.waves.push_back(w);
    }
    SONO::SoundI* s = nullptr;
    ASSERT_EQ(openDls(write(c), &s, 0x2000), SONO::RESULT_OK); // waves read here, not loaded
    const DlsCollection* set = collectionOf(s);
    ASSERT_NE(set, nullptr);
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        const SONO::CodecWaveFormat& wf = set->waveFormats[i];
        EXPECT_EQ(wf.format, rows[i].format);
        EXPECT_EQ(wf.channels, 2);
        EXPECT_EQ(wf.lengthPcm, SONO::bytesToSamples(96, 2, rows[i].format));
        ASSERT_EQ(s->codec->setPosition(int(i), 0, SONO::TIMEUNIT_PCM), SONO::RESULT_OK);
        Bytes got(96);
        uint32_t read = 0;
        ASSERT_EQ(s->codec->read(got.data(), 96, &read), SONO::RESULT_OK);
        Bytes want = c.waves[i].data;
        if (rows[i].format == SONO::FORMAT_PCM8) // stored unsigned, read signed
            for (uint8_t& b : want)
                b = uint8_t(b - 128);
        EXPECT_EQ(got, want);
    }
    // A position inside a wave: samples times the frame's bytes past its data.
    ASSERT_EQ(s->codec->setPosition(1, 5, SONO::TIMEUNIT_PCM), SONO::RESULT_OK);
    uint8_t two[2];
    uint32_t read = 0;
    ASSERT_EQ(s->codec->read(two, 2, &read), SONO::RESULT_OK);
    EXPECT_EQ(two[0], c.waves[1].data[5 * 4]);
}

TEST_F(SonoDls, NotACollectionOrNoInstrument)
{
    Collection good;
    good.instruments = {piano()};
    good.waves = {wave16("w", 10, 3)};
    Bytes notRiff = write(good), notDls = write(good);
    notRiff[0] = 'X';
    notDls[8] = 'X';
    Collection none = good;
    none.instrumentCountField = 0;
    Collection noColh = good;
    noColh.withColh = false;
    Collection noPtbl = good;
    noPtbl.withPtbl = false;
    const struct {
        const char* name;
        Bytes bytes;
    } rows[] = {{"not RIFF", notRiff},           {"not DLS", notDls},           {"colh of 0", write(none)},
                {"no colh", write(noColh)},      {"no ptbl", write(noPtbl)},    {"cut short", Bytes(notDls.begin(), notDls.begin() + 10)}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SONO::SoundI* s = nullptr;
        EXPECT_EQ(openDls(row.bytes, &s, 0x2000), SONO::ERR_FORMAT);
    }
}

// Counts that disagree with the lists, articulation counts past their chunk, sizes past the
// file and lists nested without end: the extra entries are ignored, never written (ASan).
TEST_F(SonoDls, CountsAndSizesAreNeverTrusted)
{
    Collection c;
    c.instruments = {piano(), piano()};
    c.instruments[0].regionCountField = 1; // two regions follow
    c.instrumentCountField = 1;            // two instruments follow
    c.waves = {wave16("a", 8, 4), wave16("b", 8, 5)};
    c.waveCountField = 1; // two waves follow
    SONO::SoundI* s = nullptr;
    ASSERT_EQ(openDls(write(c), &s, 0), SONO::RESULT_OK);
    const DlsCollection* set = collectionOf(s);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->instrumentCount, 1u);
    EXPECT_EQ(set->instruments[0].regionCount, 1u);
    EXPECT_EQ(set->waveCount, 1u);
    EXPECT_STREQ(set->waves[0].name, "a");

    // An articulation claiming 0x7FFFFFFF blocks: dropped, the rest of the collection read.
    Collection art = Collection{};
    art.instruments = {piano()};
    art.waves = {wave16("w", 8, 6)};
    Bytes bytes = write(art);
    const uint8_t pattern[] = {'a', 'r', 't', '1'};
    auto at = std::search(bytes.begin(), bytes.end(), pattern, pattern + 4);
    ASSERT_NE(at, bytes.end());
    const size_t count = size_t(at - bytes.begin()) + 12;
    bytes[count] = 0xFF, bytes[count + 1] = 0xFF, bytes[count + 2] = 0xFF, bytes[count + 3] = 0x7F;
    ASSERT_EQ(openDls(bytes, &s, 0), SONO::RESULT_OK);
    set = collectionOf(s);
    EXPECT_EQ(set->instruments[0].regions[0].articulation.count, 0u);
    EXPECT_EQ(set->instruments[0].articulation.count, 2u);

    // A colh count no file of this size could hold.
    Collection huge = art;
    huge.instrumentCountField = 0x7FFFFFFF;
    EXPECT_EQ(openDls(write(huge), &s, 0x2000), SONO::ERR_FORMAT);

    // A thousand lists inside each other, then a RIFF size far past the file's end.
    Collection deep = art;
    Bytes nested = chunk("INAM", text("x"));
    for (int i = 0; i < 1000; ++i)
        nested = list("deep", {nested});
    deep.extra = {nested};
    Bytes deepBytes = write(deep);
    deepBytes[4] = 0xFF, deepBytes[5] = 0xFF, deepBytes[6] = 0xFF, deepBytes[7] = 0x7F;
    ASSERT_EQ(openDls(deepBytes, &s, 0), SONO::RESULT_OK);
    EXPECT_EQ(sampleBytes(s, 0), art.waves[0].data);
}

} // namespace
