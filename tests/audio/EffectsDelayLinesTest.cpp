// The effects that keep delay lines: the per-channel delay, the echo with its update
// requests, the tracker echo, the flanger and the chorus; their line sizes, what clears
// their history, their mask rules and their out-of-memory paths.
#include "EffectsFixture.h"

#include "audio/dsp/effects/Delay.h"
#include "audio/dsp/effects/Echo.h"
#include "audio/dsp/effects/ModulatedDelays.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

using namespace SONO;

namespace {

// Effect buffers (the DSP-buffer memory type) fail while `gFailBuffers` is set; every other
// allocation goes through.
std::atomic<bool> gFailBuffers{false};
void* bufferFailingAlloc(uint32_t n, uint32_t type)
{
    return gFailBuffers.load() && (type & kMemoryDSPBuffer) ? nullptr : std::malloc(n);
}
void* plainRealloc(void* p, uint32_t n, uint32_t) { return std::realloc(p, n); }
void plainFree(void* p, uint32_t) { std::free(p); }

struct FailingBuffers {
    FailingBuffers()
    {
        EXPECT_EQ(Memory_Initialize(nullptr, 0, bufferFailingAlloc, plainRealloc, plainFree, 0xFFFFFFFFu), RESULT_OK);
    }
    ~FailingBuffers()
    {
        gFailBuffers = false;
        EXPECT_EQ(Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFFu), RESULT_OK);
    }
};

// Counts effect-buffer allocations while a CountingBuffers lives.
std::atomic<int> gBufferAllocs{0};

void* bufferCountingAlloc(uint32_t n, uint32_t type)
{
    if (type & kMemoryDSPBuffer)
        ++gBufferAllocs;
    return std::malloc(n);
}

struct CountingBuffers {
    CountingBuffers()
    {
        gBufferAllocs = 0;
        EXPECT_EQ(Memory_Initialize(nullptr, 0, bufferCountingAlloc, plainRealloc, plainFree, 0xFFFFFFFFu), RESULT_OK);
    }
    ~CountingBuffers() { EXPECT_EQ(Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFFu), RESULT_OK); }
};

struct GeneralPath {
    explicit GeneralPath(bool on) { gEffectsForceGeneralPath = on; }
    ~GeneralPath() { gEffectsForceGeneralPath = false; }
};

std::vector<float> impulse(size_t frames, int channels, float value = 0.5f, size_t at = 0)
{
    std::vector<float> v(frames * size_t(channels), 0.0f);
    for (int c = 0; c < channels; ++c)
        v[at * size_t(channels) + size_t(c)] = value;
    return v;
}

// Sample `frame` of channel `c` of an interleaved block, 0 before the block.
float at(const std::vector<float>& v, int channels, long frame, int c)
{
    return frame < 0 ? 0.0f : v[size_t(frame) * size_t(channels) + size_t(c)];
}

// ---- delay ----

TEST(Delay, DefaultsPassEveryChannelThrough)
{
    EffectSystem s;
    DSPI* u = s.make(20);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(effectOf<DSPDelay>(&u->state)->lineLength, 481);
    for (int channels : {1, 2, 3, 6, 8}) {
        std::vector<float> in = noise(size_t(channels) * 1500);
        std::vector<float> out = runEffect(u, in, channels, 256);
        EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * 4), 0) << channels << " channels";
    }
}

// Each channel returns its own input delayed by its whole number of frames, on every path.
TEST(Delay, ChannelsDelayedByTheirOwnFrames)
{
    const float ms[8] = {10, 2.5f, 0, 7.3f, 1, 0.02f, 9.99f, 4};
    for (int channels : {1, 2, 6, 8, 5})
        for (bool general : {false, true})
            for (uint32_t block : {1u, 100u, 1024u}) {
                GeneralPath g(general);
                EffectSystem s;
                DSPI* u = s.make(20);
                for (int c = 0; c < channels; ++c)
                    ASSERT_EQ(u->setParameter(c, ms[c]), RESULT_OK);
                std::vector<float> in = noise(size_t(channels) * 3000);
                std::vector<float> out = runEffect(u, in, channels, block);
                for (int c = 0; c < channels; ++c) {
                    long d = long(48000.0f * ms[c] / 1000.0f + 0.5f);
                    for (long f = 0; f < 3000; ++f)
                        ASSERT_EQ(at(out, channels, f, c), at(in, channels, f - d, c))
                            << channels << " channels, channel " << c << " frame " << f << " block " << block;
                }
            }
}

TEST(Delay, DelayAboveTheMaximumIsLimited)
{
    EffectSystem s;
    DSPI* u = s.make(20);
    ASSERT_EQ(u->setParameter(0, 25.0f), RESULT_OK);
    std::vector<float> in = noise(2 * 1000);
    std::vector<float> out = runEffect(u, in, 2, 1000);
    float v = 0;
    char text[17];
    ASSERT_EQ(u->getParameter(0, &v, text, 17), RESULT_OK);
    EXPECT_EQ(v, 10.0f);
    EXPECT_STREQ(text, "10.00");
    for (long f = 0; f < 1000; ++f)
        ASSERT_EQ(at(out, 2, f, 0), at(in, 2, f - 480, 0)) << f;
}

// A new maximum or channel count clears every channel's history.
TEST(Delay, NewMaximumOrChannelCountClearsHistory)
{
    struct Case {
        const char* what;
        int channelsAfter;
        float maxAfter;
    };
    const Case cases[] = {{"maximum", 2, 20.0f}, {"channel count", 3, 10.0f}};
    for (const Case& k : cases) {
        EffectSystem s;
        DSPI* u = s.make(20);
        u->setParameter(0, 5.0f);
        u->setParameter(1, 5.0f);
        runEffect(u, noise(2 * 2000, 0.5f, 9), 2, 500);
        u->setParameter(16, k.maxAfter);
        std::vector<float> in = noise(size_t(k.channelsAfter) * 600, 0.5f, 10);
        std::vector<float> out = runEffect(u, in, k.channelsAfter, 600);
        for (long f = 0; f < 600; ++f)
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ(at(out, k.channelsAfter, f, c), at(in, k.channelsAfter, f - 240, c))
                    << k.what << ": nothing of the old history, frame " << f;
    }
}

// A new delay on one channel moves only its read position: its output jumps to older
// samples at once (history kept) and the other channel runs on.
TEST(Delay, NewDelayMovesOnlyThatChannel)
{
    EffectSystem s;
    DSPI* u = s.make(20);
    u->setParameter(0, 5.0f);
    u->setParameter(1, 5.0f);
    std::vector<float> in = noise(2 * 4000);
    std::vector<float> first(in.begin(), in.begin() + 2 * 2000), second(in.begin() + 2 * 2000, in.end());
    std::vector<float> out = runEffect(u, first, 2, 2000);
    u->setParameter(0, 8.0f);
    std::vector<float> after = runEffect(u, second, 2, 2000);
    out.insert(out.end(), after.begin(), after.end());
    for (long f = 2000; f < 4000; ++f) {
        ASSERT_EQ(at(out, 2, f, 0), at(in, 2, f - 384, 0)) << f;
        ASSERT_EQ(at(out, 2, f, 1), at(in, 2, f - 240, 1)) << f;
    }
}

TEST(Delay, MaskBitChangeZeroesThatColumnOnly)
{
    EffectSystem s;
    DSPI* u = s.make(20);
    u->setParameter(0, 5.0f);
    u->setParameter(1, 5.0f);
    std::vector<float> in = noise(2 * 4000);
    std::vector<float> first(in.begin(), in.begin() + 2 * 2000), second(in.begin() + 2 * 2000, in.end());
    std::vector<float> out = runEffect(u, first, 2, 2000, 0x3);
    std::vector<float> after = runEffect(u, second, 2, 2000, 0x1); // bit 1 cleared: column 1 emptied
    out.insert(out.end(), after.begin(), after.end());
    for (long f = 2000; f < 4000; ++f) {
        ASSERT_EQ(at(out, 2, f, 0), at(in, 2, f - 240, 0)) << f;
        float expected = f < 2240 ? 0.0f : at(in, 2, f - 240, 1); // still delayed, history gone
        ASSERT_EQ(at(out, 2, f, 1), expected) << f;
    }
}

TEST(Delay, MaskWithoutPresentChannelCopiesWithoutAdvancing)
{
    EffectSystem s;
    DSPI* u = s.make(20);
    u->setParameter(0, 5.0f);
    std::vector<float> in = noise(2 * 777);
    runEffect(u, in, 2, 777, 0xFFFC); // first the columns are emptied
    DSPDelay* e = effectOf<DSPDelay>(&u->state);
    int write = e->writePos, read = e->readPos[0];
    std::vector<float> out = runEffect(u, in, 2, 777, 0xFFFC);
    EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * 4), 0);
    EXPECT_EQ(e->writePos, write);
    EXPECT_EQ(e->readPos[0], read);
}

// Channels from the seventeenth on have no state: they pass through; the first 16 are delayed.
TEST(Delay, ChannelsBeyondSixteenPassThrough)
{
    EffectSystem s;
    DSPI* u = s.make(20);
    for (int c = 0; c < 16; ++c)
        u->setParameter(c, 1.0f);
    const int channels = 20;
    std::vector<float> in = noise(size_t(channels) * 500);
    std::vector<float> out = runEffect(u, in, channels, 128);
    for (long f = 0; f < 500; ++f)
        for (int c = 0; c < channels; ++c)
            ASSERT_EQ(at(out, channels, f, c), at(in, channels, c < 16 ? f - 48 : f, c)) << c << " " << f;
}

TEST(Delay, FailedRebuildInTheReadLeavesOutputAndRetries)
{
    FailingBuffers memory;
    EffectSystem s;
    DSPI* u = s.make(20);
    u->setParameter(0, 2.0f);
    u->setParameter(16, 20.0f);
    std::vector<float> in = noise(2 * 300), out(2 * 300, 7.0f);
    gFailBuffers = true;
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(u->description.read(&u->state, in.data(), out.data(), 300, 2, 2), ERR_MEMORY);
        for (float x : out)
            ASSERT_EQ(x, 7.0f);
        EXPECT_EQ(effectOf<DSPDelay>(&u->state)->buffer, nullptr);
    }
    gFailBuffers = false;
    ASSERT_EQ(u->description.read(&u->state, in.data(), out.data(), 300, 2, 2), RESULT_OK);
    EXPECT_EQ(effectOf<DSPDelay>(&u->state)->lineLength, 961);
    for (long f = 0; f < 300; ++f)
        ASSERT_EQ(at(out, 2, f, 0), at(in, 2, f - 96, 0)) << f;
}

// ---- every effect with a buffer made at create ----

TEST(DelayLines, FailedBufferAtCreateFreesTheUnit)
{
    FailingBuffers memory;
    EffectSystem s;
    gFailBuffers = true;
    for (int type : {20, 7, 12, 16}) {
        DSPI* u = reinterpret_cast<DSPI*>(&s);
        EXPECT_EQ(s.si->createDSPByType(type, &u), ERR_MEMORY) << type;
        EXPECT_EQ(u, nullptr) << type;
    }
    gFailBuffers = false;
    DSPI* u = s.make(20);
    EXPECT_NE(u, nullptr);
}

// ---- echo ----

struct EchoCase {
    const char* what;
    float decay;
    float echoes[4]; // levels of the impulse after 1, 2, 3 and 4 delays
};

TEST(Echo, ImpulseComesBackDecayed)
{
    const EchoCase cases[] = {
        {"defaults", 0.5f, {0.5f, 0.25f, 0.125f, 0.0625f}},
        {"decay 0: one echo", 0.0f, {0.5f, 0, 0, 0}},
        {"decay 1: no fading", 1.0f, {0.5f, 0.5f, 0.5f, 0.5f}},
    };
    for (const EchoCase& k : cases) {
        EffectSystem s;
        DSPI* u = s.make(6);
        ASSERT_EQ(u->setParameter(1, k.decay), RESULT_OK);
        s.si->flushDSPConnectionRequests(true);
        EXPECT_EQ(effectOf<DSPEcho>(&u->state)->delayFrames, 24000);
        std::vector<float> in = impulse(4 * 24000 + 10, 1);
        std::vector<float> out = runEffect(u, in, 1, 1024);
        EXPECT_EQ(out[0], 0.5f);
        for (size_t f = 1; f < out.size(); ++f) {
            // Each pass through the 16-bit line truncates once; unfaded, the steps add up.
            size_t n = f / 24000;
            float expected = f % 24000 == 0 ? k.echoes[n - 1] : 0.0f;
            float steps = k.decay == 1.0f && n ? float(n) : 1.0f;
            ASSERT_NEAR(out[f], expected, steps / 32767) << k.what << " frame " << f;
        }
    }
}

// A loud input clips in the line at +-1: the echo of 3.0 comes back as 1.0.
TEST(Echo, LineClipsAtFullScale)
{
    EffectSystem s;
    DSPI* u = s.make(6);
    u->setParameter(0, 10.0f);
    s.si->flushDSPConnectionRequests(true);
    std::vector<float> in = impulse(1000, 2, 3.0f);
    in[1] = -3.0f;
    std::vector<float> out = runEffect(u, in, 2, 256);
    EXPECT_NEAR(out[480 * 2], 1.0f, 1.0f / 32767);
    EXPECT_NEAR(out[480 * 2 + 1], -1.0f, 1.0f / 32767);
}

int gUpdates = 0;
Result (*gRealUpdate)(DSPState*) = nullptr;
Result countingUpdate(DSPState* s)
{
    ++gUpdates;
    return gRealUpdate(s);
}

// A set only stores and queues: nothing changes before the system's flush. Then a new delay
// or channel maximum rebuilds the line (echoes gone); decay, dry and wet keep them.
TEST(Echo, SetWaitsForTheFlush)
{
    struct Case {
        int index;
        float value;
        bool keepsEchoes;
    };
    const Case cases[] = {{0, 400, false}, {2, 2, false}, {1, 0.9f, true}, {3, 0.5f, true}, {4, 0.7f, true}};
    for (const Case& k : cases) {
        EffectSystem s;
        DSPI* u = s.make(6);
        s.si->flushDSPConnectionRequests(true);
        std::vector<float> in = impulse(30000, 2);
        std::vector<float> first(in.begin(), in.begin() + 2 * 10000), second(in.begin() + 2 * 10000, in.end());
        runEffect(u, first, 2, 10000);
        ASSERT_EQ(u->setParameter(k.index, k.value), RESULT_OK);
        runEffect(u, std::vector<float>(2 * 100, 0.0f), 2, 100); // no flush: nothing changed yet
        EXPECT_EQ(effectOf<DSPEcho>(&u->state)->delayFrames, 24000);
        s.si->flushDSPConnectionRequests(true);
        std::vector<float> out = runEffect(u, std::vector<float>(second.begin() + 200, second.end()), 2, 4096);
        float echo = out[size_t(24000 - 10100) * 2];
        float wet = k.index == 4 ? k.value : 1.0f;
        EXPECT_NEAR(echo, k.keepsEchoes ? 0.5f * wet : 0.0f, 1.0f / 32767) << "index " << k.index;
    }
}

TEST(Echo, UnknownIndexQueuesNothing)
{
    EffectSystem s;
    DSPI* u = s.make(6);
    s.si->flushDSPConnectionRequests(true);
    gRealUpdate = u->description.update;
    u->description.update = countingUpdate;
    gUpdates = 0;
    EXPECT_EQ(u->description.setParameter(&u->state, 5, 1.0f), ERR_INVALID_PARAM);
    EXPECT_EQ(u->setParameter(5, 1.0f), ERR_INVALID_PARAM);
    s.si->flushDSPConnectionRequests(true);
    EXPECT_EQ(gUpdates, 0);
    EXPECT_EQ(u->setParameter(1, 0.3f), RESULT_OK);
    s.si->flushDSPConnectionRequests(true);
    EXPECT_EQ(gUpdates, 1);
}

TEST(Echo, WiderBlockThanTheLinePassesThrough)
{
    EffectSystem s;
    DSPI* u = s.make(6);
    u->setParameter(2, 2.0f);
    u->setParameter(0, 1.0f);
    s.si->flushDSPConnectionRequests(true);
    for (int channels : {3, 16}) {
        std::vector<float> in = noise(size_t(channels) * 500);
        std::vector<float> out = runEffect(u, in, channels, 128);
        EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * 4), 0) << channels;
    }
    std::vector<float> in = noise(2 * 500);
    std::vector<float> out = runEffect(u, in, 2, 128);
    EXPECT_NE(std::memcmp(out.data(), in.data(), in.size() * 4), 0) << "two channels fit the line";
}

TEST(Echo, FailedUpdatePassesThroughUntilTheNextSet)
{
    FailingBuffers memory;
    EffectSystem s;
    DSPI* u = s.make(6);
    u->setParameter(0, 10.0f);
    gFailBuffers = true;
    EXPECT_EQ(u->description.update(&u->state), ERR_MEMORY);
    s.si->flushDSPConnectionRequests(true); // the queued update fails the same way
    std::vector<float> in = noise(2 * 2000);
    std::vector<float> out = runEffect(u, in, 2, 512);
    EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * 4), 0);
    gFailBuffers = false;
    u->setParameter(1, 0.25f);
    s.si->flushDSPConnectionRequests(true);
    out = runEffect(u, impulse(1000, 2), 2, 512);
    EXPECT_NEAR(out[480 * 2], 0.5f, 1.0f / 32767);
    EXPECT_NEAR(out[960 * 2], 0.125f, 1.0f / 32767);
}

// Updates still queued when the unit is released are dropped: they would build a line only for
// the release to free it. A flush before the release builds it as ever.
TEST(Echo, ReleaseBuildsNoLineForQueuedUpdates)
{
    for (bool flushFirst : {false, true}) {
        SCOPED_TRACE(flushFirst ? "flushed first" : "released with updates queued");
        CountingBuffers memory;
        EffectSystem s;
        DSPI* u = s.make(6);
        u->setParameter(0, 2000.0f);
        if (flushFirst)
            s.si->flushDSPConnectionRequests(true);
        s.units.clear();
        EXPECT_EQ(u->release(), RESULT_OK);
        EXPECT_EQ(gBufferAllocs.load(), flushFirst ? 1 : 0);
    }
}

// A reset skips the clearing while no block went through since the line was new or last
// cleared; once one did, the reset must empty it: a reset between two runs of sound leaves only
// silence, on the first reset and on one after more sound.
TEST(DelayLines, ResetAfterSoundSilencesTheLine)
{
    struct Case {
        const char* what;
        int type;
        std::vector<std::pair<int, float>> sets;
        bool flush; // the echo takes its sets in the flush
        int channels;
    };
    const Case cases[] = {
        {"echo", 6, {{0, 50.0f}, {1, 1.0f}, {3, 0.0f}}, true, 2},
        {"echo, masked path", 6, {{0, 50.0f}, {1, 1.0f}, {3, 0.0f}}, true, 3},
        {"delay", 20, {{16, 50.0f}, {0, 40.0f}, {1, 20.0f}}, false, 2},
        {"delay, general path", 20, {{16, 50.0f}, {0, 40.0f}, {2, 30.0f}}, false, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EffectSystem s;
        DSPI* u = s.make(k.type);
        for (const auto& [index, value] : k.sets)
            u->setParameter(index, value);
        if (k.flush)
            s.si->flushDSPConnectionRequests(true);
        u->reset(); // nothing went through yet
        const size_t frames = 48 * 60; // longer than every delay
        for (int round = 0; round < 2; ++round) {
            runEffect(u, noise(frames / 2 * size_t(k.channels), 0.8f, uint32_t(round + 1)), k.channels, 500);
            u->reset();
            std::vector<float> out = runEffect(u, std::vector<float>(frames * size_t(k.channels), 0.0f), k.channels, 500);
            size_t loud = 0;
            for (float x : out)
                loud += x != 0.0f;
            EXPECT_EQ(loud, 0u) << "round " << round;
        }
    }
}

TEST(Echo, UnrolledEqualsGeneral)
{
    for (int channels : {1, 2, 6, 8})
        for (uint32_t block : {1u, 7u, 333u}) {
            std::vector<float> in = noise(size_t(channels) * 3001, 0.8f);
            std::vector<float> out[2];
            for (int general = 0; general < 2; ++general) {
                GeneralPath g(general == 1);
                EffectSystem s;
                DSPI* u = s.make(6);
                u->setParameter(0, 11.0f);
                u->setParameter(1, 0.9f);
                s.si->flushDSPConnectionRequests(true);
                out[general] = runEffect(u, in, channels, block);
            }
            EXPECT_EQ(std::memcmp(out[0].data(), out[1].data(), out[0].size() * 4), 0) << channels << " " << block;
            EXPECT_NE(std::memcmp(out[0].data(), in.data(), in.size() * 4), 0);
        }
}

// A speaker-mask change empties the history of exactly the channels whose bit changed, whatever
// the pattern of changed columns, and the other channels keep theirs: six channels of noise, then
// a silent block with some bits off, then silence with every bit on again, against the same unit
// whose mask never changed. (The delay goes on delaying every channel while any is selected, so
// a changed column holds the silence written since it was emptied.)
TEST(DelayLines, MaskChangesEmptyOnlyTheChangedColumns)
{
    constexpr int kChannels = 6;
    const struct {
        const char* what;
        int type;
    } units[] = {{"delay", 20}, {"echo", 6}};
    for (const auto& k : units)
        for (uint32_t off : {0x2Au, 0x15u, 0x3Eu, 0x01u}) {
            std::vector<float> out[2];
            for (int changed = 0; changed < 2; ++changed) {
                EffectSystem s;
                DSPI* u = s.make(k.type);
                for (int c = 0; c < kChannels && k.type == 20; ++c)
                    ASSERT_EQ(u->setParameter(c, 5.0f), RESULT_OK);
                if (k.type == 6) {
                    ASSERT_EQ(u->setParameter(0, 20.0f), RESULT_OK);
                }
                s.si->flushDSPConnectionRequests(true);
                runEffect(u, noise(kChannels * 3000), kChannels, 512);
                runEffect(u, std::vector<float>(kChannels * 100, 0.0f), kChannels, 100, changed ? 0x3Fu & ~off : 0x3Fu);
                out[changed] = runEffect(u, std::vector<float>(kChannels * 2000, 0.0f), kChannels, 512, 0x3F);
            }
            for (int c = 0; c < kChannels; ++c) {
                bool history = false;
                for (long f = 0; f < 2000; ++f) {
                    history |= at(out[0], kChannels, f, c) != 0.0f;
                    const float expected = (off >> c) & 1 ? 0.0f : at(out[0], kChannels, f, c);
                    ASSERT_EQ(at(out[1], kChannels, f, c), expected) << k.what << " off " << off << " channel " << c << " frame " << f;
                }
                EXPECT_TRUE(history) << k.what << " channel " << c; // there was something to empty
            }
        }
}

// The vector paths of the flanger and the chorus (the stereo kernels and the flanger's
// planner, which serves every channel count) against their general paths, with loud input
// that saturates the lines and settings that move the taps. A depth set between blocks
// leaves the last delay of the longer line to the first frame of the shorter one.
TEST(ModulatedDelays, VectorPathsEqualGeneral)
{
    struct Setting {
        int type, channels;
        std::vector<std::pair<int, float>> values, between;
    };
    const Setting settings[] = {
        {7, 2, {{3, 5.0f}}, {}},
        {7, 2, {{2, 0.3f}, {3, 20.0f}, {1, 1.0f}}, {}},
        {7, 1, {{3, 13.0f}}, {}},
        {7, 6, {{2, 0.7f}, {3, 3.0f}}, {}},
        {7, 2, {{3, 20.0f}}, {{2, 0.01f}}},
        {7, 1, {{2, 0.02f}, {3, 20.0f}}, {{2, 1.0f}}},
        {12, 2, {{6, 0.5f}, {5, 7.0f}, {7, 0.6f}}, {}},
        {12, 2, {{4, 3.0f}, {6, 1.0f}, {5, 20.0f}, {0, 1.0f}, {7, 1.0f}}, {}},
    };
    for (const Setting& st : settings)
        for (uint32_t block : {1u, 7u, 333u}) {
            const size_t frames = 5000;
            std::vector<float> in = noise(size_t(st.channels) * frames, 1.3f);
            std::vector<float> out[2];
            for (int general = 0; general < 2; ++general) {
                GeneralPath g(general == 1);
                EffectSystem s;
                DSPI* u = s.make(st.type);
                for (const auto& [index, value] : st.values)
                    ASSERT_EQ(u->setParameter(index, value), RESULT_OK);
                const size_t half = size_t(st.channels) * (frames / 2);
                std::vector<float> first(in.begin(), in.begin() + std::ptrdiff_t(half));
                std::vector<float> second(in.begin() + std::ptrdiff_t(half), in.end());
                out[general] = runEffect(u, first, st.channels, block);
                for (const auto& [index, value] : st.between)
                    ASSERT_EQ(u->setParameter(index, value), RESULT_OK);
                std::vector<float> rest = runEffect(u, second, st.channels, block);
                out[general].insert(out[general].end(), rest.begin(), rest.end());
            }
            ASSERT_EQ(out[0].size(), in.size());
            EXPECT_EQ(std::memcmp(out[0].data(), out[1].data(), out[0].size() * 4), 0)
                << "type " << st.type << " channels " << st.channels << " block " << block;
            EXPECT_NE(std::memcmp(out[0].data(), in.data(), in.size() * 4), 0);
        }
}

// ---- tracker echo ----

TEST(ITEcho, LineLengthsFromTheDelay)
{
    struct Case {
        float ms;
        int frames;
    };
    const Case cases[] = {{500, 24000}, {1, 48}, {2000, 96000}, {333.3f, 15998}};
    EffectSystem s;
    DSPI* u = s.make(16);
    DSPITEcho* e = effectOf<DSPITEcho>(&u->state);
    for (const Case& k : cases) {
        ASSERT_EQ(u->setParameter(2, k.ms), RESULT_OK);
        ASSERT_EQ(u->setParameter(3, k.ms), RESULT_OK);
        EXPECT_EQ(e->lineLength[0], k.frames) << k.ms;
        EXPECT_EQ(e->lineLength[1], k.frames) << k.ms;
        EXPECT_EQ(e->lineBytes[0], uint32_t(k.frames) * 4u);
    }
}

TEST(ITEcho, FullFeedbackKeepsEchoesEqual)
{
    EffectSystem s;
    DSPI* u = s.make(16);
    u->setParameter(1, 100.0f);
    u->setParameter(2, 1.0f);
    std::vector<float> out = runEffect(u, impulse(48 * 11 + 1, 1, 0.8f), 1, 100);
    EXPECT_EQ(out[0], 0.4f);
    for (int k = 1; k <= 10; ++k)
        EXPECT_EQ(out[size_t(48 * k)], out[48]) << "echo " << k;
    EXPECT_EQ(out[48], 0.4f);
}

// Mono uses the left line alone; channels from the third on are copied bit for bit.
TEST(ITEcho, MonoAndSixChannels)
{
    EffectSystem s;
    DSPI* u = s.make(16);
    DSPITEcho* e = effectOf<DSPITEcho>(&u->state);
    u->setParameter(2, 2.0f);
    u->setParameter(3, 3.0f);
    std::vector<float> out = runEffect(u, noise(2000), 1, 300);
    bool leftUsed = false;
    for (int i = 0; i < e->lineLength[0]; ++i)
        leftUsed |= e->lines[0][i] != 0.0f;
    for (int i = 0; i < e->lineLength[1]; ++i)
        ASSERT_EQ(e->lines[1][i], 0.0f);
    EXPECT_TRUE(leftUsed);

    std::vector<float> in = noise(6 * 2000);
    out = runEffect(u, in, 6, 300);
    for (size_t f = 0; f < 2000; ++f) {
        for (int c = 2; c < 6; ++c)
            ASSERT_EQ(std::memcmp(&out[f * 6 + size_t(c)], &in[f * 6 + size_t(c)], 4), 0);
    }
    EXPECT_NE(out[500 * 6 + 1], in[500 * 6 + 1]);
}

TEST(ITEcho, MaskOffAndOnEmptiesThatLine)
{
    EffectSystem s;
    DSPI* u = s.make(16);
    u->setParameter(2, 10.0f);
    u->setParameter(3, 10.0f);
    runEffect(u, impulse(100, 2), 2, 100, 0x3);
    runEffect(u, std::vector<float>(2 * 10, 0.0f), 2, 10, 0x2); // channel 0 off...
    std::vector<float> out = runEffect(u, std::vector<float>(2 * 900, 0.0f), 2, 900, 0x3); // ...and on again
    EXPECT_EQ(out[(480 - 110) * 2], 0.0f) << "channel 0's echo is gone";
    EXPECT_EQ(out[(480 - 110) * 2 + 1], 0.25f) << "channel 1 echoes on";
}

// ---- flanger ----

TEST(Flange, DryOnlyIsTheInput)
{
    EffectSystem s;
    DSPI* u = s.make(7);
    u->setParameter(0, 1.0f);
    u->setParameter(1, 0.0f);
    std::vector<float> in = noise(2 * 5000, 0.9f);
    std::vector<float> out = runEffect(u, in, 2, 512);
    EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * 4), 0);
}

TEST(Flange, LineLengthFromTheDepth)
{
    struct Case {
        float depth;
        uint32_t frames;
    };
    const Case cases[] = {{1.0f, 480}, {0.01f, 4}, {0.5f, 240}, {0.05f, 24}};
    EffectSystem s;
    DSPI* u = s.make(7);
    for (const Case& k : cases) {
        u->setParameter(2, k.depth);
        runEffect(u, noise(2 * 10), 2, 10);
        EXPECT_EQ(effectOf<DSPFlange>(&u->state)->lineLength, k.frames) << k.depth;
    }
}

// The line saturates: 1.0 is kept as 32767 rather than wrapping to -32768.
TEST(Flange, LineSaturatesAtSixteenBits)
{
    struct Case {
        float x;
        int16_t stored;
    };
    const Case cases[] = {{1.0f, 32767}, {-1.0f, -32768}, {3.5f, 32767}, {-2.0f, -32768}, {0.5f, 16384},
                          {-0.3f, -9830}, {0.99999f, 32767}};
    for (const Case& k : cases) {
        EffectSystem s;
        DSPI* u = s.make(7);
        runEffect(u, std::vector<float>(2, k.x), 2, 1);
        EXPECT_EQ(effectOf<DSPFlange>(&u->state)->buffer[0], k.stored) << k.x;
    }
}

// A depth change empties the line: after it the output depends only on what came after.
TEST(Flange, DepthChangeClearsTheLine)
{
    std::vector<float> tail = noise(2 * 3000, 0.5f, 77);
    std::vector<float> out[2];
    for (int quiet = 0; quiet < 2; ++quiet) {
        EffectSystem s;
        DSPI* u = s.make(7);
        u->setParameter(1, 1.0f);
        u->setParameter(0, 0.0f);
        runEffect(u, quiet ? std::vector<float>(2 * 2000, 0.0f) : noise(2 * 2000, 0.5f, 5), 2, 500);
        u->setParameter(2, 0.5f);
        out[quiet] = runEffect(u, tail, 2, 500);
    }
    EXPECT_EQ(std::memcmp(out[0].data(), out[1].data(), out[0].size() * 4), 0);
}

// The buffer is sized at create for the output channels; a wider block passes unchanged.
TEST(Flange, WiderBlockThanTheBufferPassesThrough)
{
    EffectSystem s(48000, 1);
    DSPI* u = s.make(7);
    std::vector<float> in = noise(8 * 1000);
    std::vector<float> out = runEffect(u, in, 8, 256);
    EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * 4), 0);
    in = noise(4 * 1000);
    out = runEffect(u, in, 4, 256);
    EXPECT_NE(std::memcmp(out.data(), in.data(), in.size() * 4), 0) << "four channels fit";
}

// A clear zeroes only what reads wrote since the last one; the whole buffer must still read zero
// after it, whatever channel counts and line lengths the reads used.
TEST(ModulatedDelays, ClearLeavesTheWholeBufferZero)
{
    struct Case {
        const char* what;
        int type;
        int param;   // the parameter a change of which clears (-1: reset only)
        float long_; // its value during the reads
        float short_;
        bool reset;  // clear with reset rather than the change
    };
    const Case cases[] = {
        {"chorus, delay change", 12, 4, 100.0f, 10.0f, false},
        {"chorus, reset", 12, 4, 100.0f, 10.0f, true},
        {"flanger, depth change", 7, 2, 1.0f, 0.05f, false},
        {"flanger, reset", 7, 2, 1.0f, 0.05f, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EffectSystem s(48000, 8);
        DSPI* u = s.make(k.type);
        u->setParameter(k.param, k.short_);
        runEffect(u, noise(2 * 3000, 0.9f, 3), 2, 700);
        u->setParameter(k.param, k.long_);
        for (int channels : {2, 8, 3})
            runEffect(u, noise(size_t(channels) * 12000, 0.9f, uint32_t(channels)), channels, 1000);
        if (k.reset) {
            u->reset();
        } else {
            u->setParameter(k.param, k.short_);
            runEffect(u, std::vector<float>(8, 0.0f), 8, 1); // the flanger applies the change in its read
        }
        const int16_t* line = k.type == 12 ? effectOf<DSPChorus>(&u->state)->line : effectOf<DSPFlange>(&u->state)->buffer;
        const uint32_t samples =
            k.type == 12 ? effectOf<DSPChorus>(&u->state)->capacity : effectOf<DSPFlange>(&u->state)->capacity;
        ASSERT_NE(line, nullptr);
        uint32_t nonZero = 0;
        for (uint32_t i = 0; i < samples; ++i)
            nonZero += line[i] != 0;
        EXPECT_EQ(nonZero, 0u);
    }
}

// ---- chorus ----

TEST(Chorus, LineSizeAndLength)
{
    struct Case {
        int channels;
        uint32_t bytes;
    };
    const Case cases[] = {{8, 2 * (512 + 9600 * 8)}, {2, 2 * (512 + 9600 * 2)}, {16, 2 * (512 + 9600 * 16)}};
    for (const Case& k : cases) {
        EffectSystem s(48000, k.channels);
        DSPI* u = s.make(12);
        DSPChorus* e = effectOf<DSPChorus>(&u->state);
        EXPECT_EQ(e->lineBytes, k.bytes);
        EXPECT_EQ(e->length, 3840u);
        u->setParameter(4, 0.0f);
        EXPECT_EQ(e->length, 4u);
        u->setParameter(4, 100.0f);
        EXPECT_EQ(e->length, 9600u);
    }
}

// A sum beyond 16 bits is stored limited while the output keeps it.
TEST(Chorus, LineLimitedOutputNot)
{
    EffectSystem s;
    DSPI* u = s.make(12);
    u->setParameter(0, 1.0f);
    u->setParameter(7, 1.0f);
    std::vector<float> out = runEffect(u, std::vector<float>(2 * 3, 1.0f), 2, 3);
    DSPChorus* e = effectOf<DSPChorus>(&u->state);
    EXPECT_FLOAT_EQ(out[0], 32768.0f / 32767.0f);
    EXPECT_GT(out[0], 1.0f);
    EXPECT_EQ(e->line[0], 32767);
    EXPECT_EQ(e->line[1], 32767);
}

TEST(Chorus, RateZeroFreezesTheTaps)
{
    EffectSystem s;
    DSPI* u = s.make(12);
    runEffect(u, noise(2 * 3000), 2, 1000);
    u->setParameter(5, 0.0f);
    runEffect(u, noise(2 * 10), 2, 10);
    DSPChorus* e = effectOf<DSPChorus>(&u->state);
    float taps[3] = {e->tapPos[0], e->tapPos[1], e->tapPos[2]};
    runEffect(u, noise(2 * 5000), 2, 1000);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(e->tapPos[k], taps[k]) << k;
    EXPECT_NE(taps[0], taps[1]) << "the taps sit a quarter cycle apart";
}

TEST(Chorus, WiderBlockThanTheLinePassesThrough)
{
    EffectSystem s(48000, 1);
    DSPI* u = s.make(12);
    u->setParameter(4, 100.0f); // 9600 frames: one channel fits, two do not
    std::vector<float> in = noise(2 * 1000);
    std::vector<float> out = runEffect(u, in, 2, 256);
    EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * 4), 0);
}

} // namespace
