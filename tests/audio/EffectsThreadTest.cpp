// Parameters set on one thread while another reads the effects, as a caller and the mixer
// do: ThreadSanitizer must see no race and every output must stay finite. The reading thread
// pulls as the mixer does: it applies the queued requests, then reads inside the DSP lock and
// the mixer lock, which the effects that rebuild their lines in set-parameter rely on.
#include "EffectsFixture.h"
#include "SonoScene.h"

#include "audio/core/base/OsMisc.h"
#include "audio/dsp/BuiltinEffects.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace SONO;

namespace {

// One mixer pass over `effects`: queued requests first, then every read under both locks.
bool pull(SystemI* si, const std::vector<DSPI*>& effects, std::vector<float>& in, std::vector<float>& out,
          uint32_t frames, int channels)
{
    si->flushDSPConnectionRequests(true);
    si->lockDSP();
    osCriticalSectionEnter(si->mixerLock());
    bool finite = true;
    for (DSPI* u : effects) {
        u->description.read(&u->state, in.data(), out.data(), frames, channels, channels);
        int n = u->description.channels ? u->description.channels : channels;
        for (size_t i = 0; i < size_t(frames) * size_t(n); ++i)
            finite &= std::isfinite(out[i]) != 0;
    }
    osCriticalSectionLeave(si->mixerLock());
    si->unlockDSP();
    // A mixer waits for the device between blocks. Without that gap it takes the unfair
    // DSP lock back at once and the setting thread starves (minutes under ThreadSanitizer).
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    return finite;
}

} // namespace

TEST(EffectThreads, SetWhileTheMixerReads)
{
    EffectSystem s;
    std::vector<DSPI*> effects;
    for (int i = 0; i < builtinEffectCount(); ++i) {
        const DSPDescription* d = builtinEffectDescription(i);
        if (d->create && d->read)
            effects.push_back(s.make(d->type));
    }
    ASSERT_EQ(effects.size(), 18u);
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::atomic<bool> finite{true};
    std::thread mixer([&] {
        std::vector<float> in = noise(2 * 256), out(2 * 256);
        while (!stop.load()) {
            if (!pull(s.si, effects, in, out, 256, 2))
                finite = false;
            ++reads;
        }
    });
    uint32_t seed = 3;
    for (int round = 0; round < 400 || reads.load() < 50; ++round) {
        for (DSPI* u : effects)
            for (int p = 0; p < u->description.numParameters; ++p) {
                seed = seed * 1664525u + 1013904223u;
                const DSPParameterDesc& row = u->description.paramDesc[p];
                float t = float(seed >> 8) / 16777216.0f;
                ASSERT_EQ(u->setParameter(p, row.min + t * (row.max - row.min)), RESULT_OK);
                float v = 0;
                char text[17];
                u->getParameter(p, &v, text, 17);
                EXPECT_GE(v, row.min);
                EXPECT_LE(v, row.max);
            }
        if (round > 100000)
            break;
    }
    stop = true;
    mixer.join();
    EXPECT_TRUE(finite.load());
    EXPECT_GE(reads.load(), 50);
}

// The six effects with delay lines: delays, maxima and depths change on one thread (lines
// rebuilt under the DSP lock, or queued for the mixer side) while another pulls blocks of
// changing width.
TEST(EffectThreads, DelayLinesChangeWhileTheMixerReads)
{
    EffectSystem s;
    struct Change {
        int type;
        int index;
        float low, high;
    };
    const Change changes[] = {{20, 0, 0, 10},  {20, 16, 1, 30}, {6, 0, 1, 40},    {6, 2, 0, 4},
                              {16, 2, 1, 30},  {16, 3, 1, 30},  {21, 0, 0.01f, 20}, {21, 6, 0, 1},
                              {7, 2, 0.01f, 1}, {7, 3, 0, 20},  {12, 4, 0, 100},  {12, 5, 0, 20}};
    std::vector<DSPI*> effects;
    for (int type : {20, 6, 16, 21, 7, 12})
        effects.push_back(s.make(type));
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::atomic<bool> finite{true};
    std::thread mixer([&] {
        std::vector<float> in = noise(6 * 300), out(6 * 300);
        for (int pass = 0; !stop.load(); ++pass) {
            int channels = 1 + pass % 6;
            if (!pull(s.si, effects, in, out, 300 / uint32_t(channels), channels))
                finite = false;
            ++reads;
        }
    });
    uint32_t seed = 5;
    for (int round = 0; round < 300 || reads.load() < 50; ++round) {
        for (const Change& c : changes) {
            seed = seed * 1664525u + 1013904223u;
            float t = float(seed >> 8) / 16777216.0f;
            DSPI* u = effects[size_t(&c - changes) / 2];
            ASSERT_EQ(u->setParameter(c.index, c.low + t * (c.high - c.low)), RESULT_OK);
        }
        if (round > 100000)
            break;
    }
    stop = true;
    mixer.join();
    EXPECT_TRUE(finite.load());
    EXPECT_GE(reads.load(), 50);
}

// The room reverb's sets store pending values and queue an update while another thread pulls
// (the updates run there, between reads): no race, finite output, and once the last update
// has run every get reads the last value set.
TEST(EffectThreads, SfxReverbSetsWhileTheMixerPulls)
{
    EffectSystem s(48000, 2);
    DSPI* u = s.make(18);
    ASSERT_NE(u, nullptr);
    const std::vector<DSPI*> effects = {u};
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::atomic<bool> finite{true};
    std::thread mixer([&] {
        std::vector<float> in = noise(2 * 512), out(2 * 512);
        for (int pass = 0; !stop.load(); ++pass) {
            if (!pull(s.si, effects, in, out, 64 + uint32_t(pass % 7) * 64, 2))
                finite = false;
            ++reads;
        }
    });
    std::vector<float> last(15);
    uint32_t seed = 11;
    for (int round = 0; round < 300 || reads.load() < 50; ++round) {
        for (int p = 0; p < 15; ++p) {
            seed = seed * 1664525u + 1013904223u;
            const DSPParameterDesc& row = u->description.paramDesc[p];
            last[size_t(p)] = row.min + float(seed >> 8) / 16777216.0f * (row.max - row.min);
            ASSERT_EQ(u->setParameter(p, last[size_t(p)]), RESULT_OK);
            float v = 0;
            u->getParameter(p, &v, nullptr, 0);
            EXPECT_GE(v, row.min);
            EXPECT_LE(v, row.max);
        }
        if (round > 100000)
            break;
    }
    stop = true;
    mixer.join();
    EXPECT_TRUE(finite.load());
    std::vector<float> in(2 * 64), out(2 * 64);
    pull(s.si, effects, in, out, 64, 2);
    for (int p = 0; p < 15; ++p) {
        float v = 0;
        u->getParameter(p, &v, nullptr, 0);
        const bool integer = p == 1 || p == 2 || p == 6 || p == 8 || p == 13;
        EXPECT_EQ(v, integer ? std::round(last[size_t(p)]) : last[size_t(p)]) << "parameter " << p;
    }
}

// The noise oscillator on the mixer thread and channel variations on the game thread draw the
// one shared generator: every draw of both must advance it, none lost to the other's write-back.
TEST(EffectThreads, NoiseAndChannelVariationsShareTheGeneratorWithoutLosingDraws)
{
    EffectSystem s;
    DSPI* noiseUnit = s.make(2);
    ASSERT_EQ(noiseUnit->setParameter(0, 5), RESULT_OK);
    SoundI* sound = sonotest::userSound(s.si, 4410);
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(sound->setVariations(1000, 0.25f, 0.5f), RESULT_OK); // three draws a play
    gGlobal->randomSeed = 7;
    constexpr uint32_t kBlock = 256;
    constexpr int kPlays = 3000;
    // The mixer reads noise for as long as the game thread plays, so the two overlap throughout.
    std::atomic<bool> started{false}, done{false};
    uint32_t blocks = 0;
    std::thread mixer([&] {
        std::vector<float> in(kBlock), out(kBlock);
        started = true;
        while (!done.load() || blocks < 4) {
            noiseUnit->description.read(&noiseUnit->state, in.data(), out.data(), kBlock, 1, 1);
            ++blocks;
        }
    });
    while (!started.load())
        std::this_thread::yield();
    int played = 0;
    for (int i = 0; i < kPlays; ++i) {
        ChannelI* c = nullptr;
        if (s.si->playSound(-1, sound, true, &c) == RESULT_OK && c) {
            ++played;
            c->stop(); // the channel is free for the next play
        }
    }
    done = true;
    mixer.join();
    ASSERT_EQ(played, kPlays);
    uint32_t expected = 7;
    for (uint32_t n = 0; n < blocks * kBlock + 3u * kPlays; ++n)
        expected = Globals::nextRandomSeed(expected);
    EXPECT_EQ(gGlobal->randomSeed.load(), expected) << blocks << " blocks of noise";
    sound->release();
    gGlobal->randomSeed = 0;
}
