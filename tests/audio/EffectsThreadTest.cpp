// Parameters set on one thread while another reads the effects, as a caller and the mixer
// do: ThreadSanitizer must see no race and every output must stay finite.
#include "EffectsFixture.h"

#include "audio/dsp/BuiltinEffects.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace SONO;

TEST(EffectThreads, SetWhileTheMixerReads)
{
    EffectSystem s;
    std::vector<DSPI*> effects;
    for (int i = 0; i < builtinEffectCount(); ++i) {
        const DSPDescription* d = builtinEffectDescription(i);
        if (d->create && d->read)
            effects.push_back(s.make(d->type));
    }
    ASSERT_EQ(effects.size(), 9u);
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::atomic<bool> finite{true};
    std::thread mixer([&] {
        std::vector<float> in = noise(2 * 256), out(2 * 256);
        while (!stop.load()) {
            for (DSPI* u : effects) {
                u->description.read(&u->state, in.data(), out.data(), 256, 2, 2);
                int n = u->description.channels ? u->description.channels : 2;
                for (size_t i = 0; i < size_t(256 * n); ++i)
                    if (!std::isfinite(out[i]))
                        finite = false;
            }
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
