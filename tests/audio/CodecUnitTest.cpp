// Decoder units for samples kept compressed: the pool's init rules and its clean-up after an
// allocation failure, and a raw PCM16 unit decoding a sample at step 1.0 through its loop,
// seeks and resets.
#include "SonoScene.h"

#include "audio/codec/Codec.h"
#include "audio/core/sounds/Sample.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/dsp/DSPCodec.h"
#include "audio/dsp/DSPPools.h"
#include "audio/output/Output.h"

#include <atomic>
#include <cstdlib>

using namespace SONO;
using namespace sonotest;

namespace {

// The n-th allocation from the audio engine fails while gFailAt counts down to it.
std::atomic<int> gFailAt{-1};
void* failingAlloc(uint32_t n, uint32_t)
{
    if (gFailAt.load() >= 0 && gFailAt.fetch_sub(1) == 0)
        return nullptr;
    return std::malloc(n);
}
void* plainRealloc(void* p, uint32_t n, uint32_t) { return std::realloc(p, n); }
void plainFree(void* p, uint32_t) { std::free(p); }

// PCM16 mono whose frame i holds i (below 32768 frames).
std::vector<uint8_t> rampBytes(uint32_t frames)
{
    std::vector<uint8_t> d(size_t(frames) * 2);
    for (uint32_t i = 0; i < frames; ++i)
        vossik::StoreLE16(&d[2 * i], uint16_t(i));
    return d;
}

class SonoCodecUnits : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 5, nullptr), RESULT_OK); }
    // A raw PCM16 sample at the system's rate, marked as kept in its file layout for the raw unit:
    // createSound decompresses PCM asked to stay compressed, and PCM16 decompressed is the same
    // bytes.
    SoundI* rawSample(const std::vector<uint8_t>& bytes, int channels = 1)
    {
        CreateSoundInfo info;
        info.length = uint32_t(bytes.size());
        info.format = 2;
        info.numChannels = channels;
        info.defaultFrequency = 48000;
        SoundI* s = nullptr;
        EXPECT_EQ(scene.si->createSound(bytes.data(), 0x800 | 0x40 | 0x1000 | 0x200, &info, &s), RESULT_OK);
        if (s) {
            EXPECT_FALSE(s->mode & MODE_COMPRESSED);
            s->mode |= MODE_COMPRESSED;
        }
        return s;
    }
    // A unit of a raw pool set up over the sample and started at step 1.0.
    DSPCodec* startUnit(DSPCodecPool& pool, SoundI* s)
    {
        pool.system = scene.si;
        EXPECT_EQ(pool.init(DSPCodecPool::KIND_RAW, 256, 2), RESULT_OK);
        DSPCodec* u = nullptr;
        EXPECT_EQ(pool.alloc(&u), RESULT_OK);
        if (!u)
            return nullptr;
        EXPECT_EQ(u->setupSubsound(s, 0), RESULT_OK);
        u->setFrequency(48000.0f);
        u->setPosition(0);
        u->setFinished(false);
        u->setFlag(DSPI::FLAG_ACTIVE, true);
        return u;
    }
    // The unit's next `frames` frames of channel 0, in sample units (x 32768).
    std::vector<int> pull(DSPCodec* u, uint32_t frames)
    {
        std::vector<int> got;
        while (got.size() < frames) {
            float* block = nullptr;
            int channels = 0;
            uint32_t n = 256;
            EXPECT_EQ(u->readInternal(&block, &channels, &n, 2, 2, ++tick), RESULT_OK);
            for (uint32_t i = 0; i < n; ++i)
                got.push_back(block ? int(std::lround(block[size_t(i) * size_t(channels)] * 32768.0f)) : -1);
        }
        got.resize(frames);
        return got;
    }
    static size_t firstDifference(const std::vector<int>& a, const std::vector<int>& b)
    {
        size_t i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i])
            ++i;
        return i;
    }
    std::vector<int> run(int from, int to) // from .. to inclusive
    {
        std::vector<int> v;
        for (int i = from; i <= to; ++i)
            v.push_back(i);
        return v;
    }
    Scene scene;
    uint32_t tick = 100;
};

TEST_F(SonoCodecUnits, InitRules)
{
    {
        Scene plain;
        ASSERT_EQ(System_Create(&plain.sys), RESULT_OK);
        SystemI::validate(plain.sys, &plain.si);
        ASSERT_EQ(plain.sys->setOutput(OUTPUT_NOSOUND_NRT), RESULT_OK);
        ASSERT_EQ(plain.sys->init(4, INIT_NO_SOFTWARE_MIXER, nullptr), RESULT_OK);
        DSPCodecPool pool;
        pool.system = plain.si;
        EXPECT_EQ(pool.init(DSPCodecPool::KIND_RAW, 256, 4), 51);
    }
    struct Case {
        int kind, count;
        Result expected;
    } const cases[] = {{5, 256, ERR_INVALID_PARAM}, {5, -1, ERR_INVALID_PARAM}, {3, 4, ERR_FORMAT}, {6, 4, ERR_FORMAT}};
    for (const Case& c : cases) {
        DSPCodecPool pool;
        pool.system = scene.si;
        EXPECT_EQ(pool.init(c.kind, 256, c.count), c.expected) << c.kind << " " << c.count;
        EXPECT_EQ(pool.units, nullptr);
    }
    DSPCodecPool empty;
    empty.system = scene.si;
    ASSERT_EQ(empty.init(DSPCodecPool::KIND_RAW, 256, 0), RESULT_OK);
    DSPCodec* u = reinterpret_cast<DSPCodec*>(&empty);
    EXPECT_EQ(empty.alloc(&u), ERR_CHANNEL_ALLOC);
    EXPECT_EQ(u, nullptr);
    EXPECT_EQ(empty.areAnyFree(), ERR_CHANNEL_ALLOC);
    EXPECT_EQ(empty.init(DSPCodecPool::KIND_RAW, 256, 0), RESULT_OK);
    EXPECT_EQ(empty.init(DSPCodecPool::KIND_RAW, 256, 3), ERR_INTERNAL);

    DSPCodecPool three;
    three.system = scene.si;
    ASSERT_EQ(three.init(DSPCodecPool::KIND_RAW, 256, 3), RESULT_OK);
    EXPECT_EQ(three.init(DSPCodecPool::KIND_RAW, 256, 3), RESULT_OK);
    EXPECT_EQ(three.init(DSPCodecPool::KIND_RAW, 256, 2), ERR_INTERNAL);
    DSPCodec* taken[4] = {};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(three.alloc(&taken[i]), RESULT_OK);
        EXPECT_EQ(taken[i]->index, i);
    }
    EXPECT_EQ(three.alloc(&taken[3]), ERR_CHANNEL_ALLOC);
    EXPECT_EQ(three.areAnyFree(), ERR_CHANNEL_ALLOC);
    three.giveBack(taken[1]);
    EXPECT_EQ(three.areAnyFree(), RESULT_OK);
    EXPECT_EQ(three.release(), RESULT_OK);
}

// The callbacks can only change while no system exists: this test has its own system. Every
// kind's units run their codec's set-up (decoder state, buffers), whose allocations fail too.
TEST(SonoCodecPool, AllocationFailureReleasesWhatWasBuilt)
{
    ASSERT_EQ(Memory_Initialize(nullptr, 0, failingAlloc, plainRealloc, plainFree, 0xFFFFFFFFu), RESULT_OK);
    {
        Scene scene;
        ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 5, nullptr), RESULT_OK);
        const struct {
            int kind, frame;
            bool decoderState; // the unit's codec holds private decoder state
        } kinds[] = {{DSPCodecPool::KIND_RAW, 256, false},
                     {DSPCodecPool::KIND_ADPCM, 64, true},
                     {DSPCodecPool::KIND_MPEG, 1152, true},
                     {DSPCodecPool::KIND_CELT, 512, true}};
        for (const auto& k : kinds) {
            // Each step moves the failure further into the build, past the first units, until
            // the build no longer reaches the failing allocation.
            int failAt = 0;
            for (;; failAt += 3) {
                const uint32_t before = gGlobal->memory->currentBytes;
                DSPCodecPool pool;
                pool.system = scene.si;
                gFailAt = failAt;
                const Result r = pool.init(k.kind, k.frame, 8);
                gFailAt = -1;
                if (r == RESULT_OK) {
                    EXPECT_EQ(pool.release(), RESULT_OK);
                    EXPECT_EQ(gGlobal->memory->currentBytes, before) << "kind " << k.kind;
                    break;
                }
                EXPECT_EQ(r, ERR_MEMORY) << "kind " << k.kind << " failing at " << failAt;
                EXPECT_EQ(pool.units, nullptr) << "kind " << k.kind << " failing at " << failAt;
                EXPECT_EQ(gGlobal->memory->currentBytes, before) << "kind " << k.kind << " failing at " << failAt;
                ASSERT_LT(failAt, 400) << "kind " << k.kind;
            }
            EXPECT_GE(failAt, 24) << "kind " << k.kind; // eight units take at least three allocations each
            const uint32_t before = gGlobal->memory->currentBytes;
            DSPCodecPool pool;
            pool.system = scene.si;
            ASSERT_EQ(pool.init(k.kind, k.frame, 3), RESULT_OK) << "kind " << k.kind;
            for (int i = 0; i < pool.count; ++i) {
                ASSERT_NE(pool.units[i]->codec, nullptr);
                EXPECT_EQ(pool.units[i]->codec->state.pluginData != nullptr, k.decoderState) << "kind " << k.kind;
            }
            EXPECT_EQ(pool.release(), RESULT_OK);
            EXPECT_EQ(gGlobal->memory->currentBytes, before) << "kind " << k.kind;
        }
    }
    EXPECT_EQ(Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFFu), RESULT_OK);
}

TEST_F(SonoCodecUnits, RawUnitDecodesBitForBit)
{
    std::vector<uint8_t> bytes(2 * 2 * 3000);
    for (size_t i = 0; i < bytes.size() / 2; ++i)
        vossik::StoreLE16(&bytes[2 * i], uint16_t(int16_t((i * 7919) % 65536 - 32768)));
    SoundI* s = rawSample(bytes, 2);
    DSPCodecPool pool;
    DSPCodec* u = startUnit(pool, s);
    ASSERT_NE(u, nullptr);
    float* block = nullptr;
    int channels = 0;
    size_t at = 0;
    while (at < 3000) {
        uint32_t n = 256;
        ASSERT_EQ(u->readInternal(&block, &channels, &n, 2, 2, ++tick), RESULT_OK);
        ASSERT_EQ(channels, 2);
        for (uint32_t i = 0; i < n && at < 3000; ++i, ++at)
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ(block[2 * i + uint32_t(c)],
                          float(int16_t(uint16_t(bytes[4 * at + 2 * size_t(c)] | bytes[4 * at + 2 * size_t(c) + 1] << 8))) /
                              32768.0f)
                    << at;
    }
    pool.release();
}

TEST_F(SonoCodecUnits, LoopCountPlaysTheRegionThreeTimesThenEnds)
{
    SoundI* s = rawSample(rampBytes(8000));
    DSPCodecPool pool;
    DSPCodec* u = startUnit(pool, s);
    ASSERT_NE(u, nullptr);
    u->play.loopMode = MODE_LOOP_NORMAL;
    u->play.loopStart = 2000;
    u->play.loopLength = 4001; // frames 2000 .. 6000
    u->play.loopCountValue = 2;
    ++u->play.loopCountChange;
    std::vector<int> expected = run(0, 6000);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<int> region = run(2000, 6000);
        expected.insert(expected.end(), region.begin(), region.end());
    }
    std::vector<int> tail = run(6001, 7999);
    expected.insert(expected.end(), tail.begin(), tail.end());
    const std::vector<int> got = pull(u, uint32_t(expected.size()));
    const size_t d = firstDifference(got, expected);
    EXPECT_EQ(got, expected) << "first difference at " << d << ": " << (d < got.size() ? got[d] : -9) << " "
                             << (d + 1 < got.size() ? got[d + 1] : -9) << " " << (d + 300 < got.size() ? got[d + 300] : -9);
    EXPECT_EQ(pull(u, 600), std::vector<int>(600, -1)); // no block once finished
    EXPECT_TRUE(u->getFinished());
    pool.release();
}

TEST_F(SonoCodecUnits, SeeksApplyOnceAndResetDropsThem)
{
    SoundI* s = rawSample(rampBytes(8000));
    DSPCodecPool pool;
    DSPCodec* u = startUnit(pool, s);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(pull(u, 512), run(0, 511));
    // Two seeks between blocks: the later one wins, once.
    const uint32_t seeks = u->play.seekNumber;
    u->setPosition(1000);
    u->setPosition(3000);
    EXPECT_EQ(u->play.seekNumber, seeks + 2);
    EXPECT_EQ(pull(u, 1024), run(3000, 4023));
    EXPECT_EQ(u->lastSeek, seeks + 2);
    // A seek dropped by reset: the ring starts again where the decoder was.
    const int at = u->decodePosition;
    u->setPosition(100);
    u->reset();
    EXPECT_EQ(u->play.seekPosition, -1);
    EXPECT_EQ(pull(u, 256), run(at, at + 255));
    pool.release();
}

} // namespace
