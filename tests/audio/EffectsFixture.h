#pragma once
// A non-real-time system at a chosen rate and the helpers the effect tests share: create an
// effect by type, run blocks through its read, and make reproducible noise.
#include "audio/api/Sono.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPI.h"
#include "audio/dsp/effects/EffectCommon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

class EffectSystem {
public:
    explicit EffectSystem(int rate = 48000, int channels = 8)
    {
        EXPECT_EQ(SONO::System_Create(&sys), SONO::RESULT_OK);
        EXPECT_EQ(SONO::SystemI::validate(sys, &si), SONO::RESULT_OK);
        EXPECT_EQ(sys->setOutput(SONO::OUTPUT_NOSOUND_NRT), SONO::RESULT_OK); // no mixer thread beside the test
        int format = 0;
        sys->getSoftwareFormat(nullptr, &format, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(sys->setSoftwareFormat(rate, format, channels, channels, 0), SONO::RESULT_OK);
        EXPECT_EQ(sys->init(8, 0, nullptr), SONO::RESULT_OK);
    }
    ~EffectSystem()
    {
        for (SONO::DSPI* u : units)
            u->release();
        sys->release();
    }
    SONO::DSPI* make(int type)
    {
        SONO::DSPI* u = nullptr;
        EXPECT_EQ(si->createDSPByType(type, &u), SONO::RESULT_OK) << "type " << type;
        if (u)
            units.push_back(u);
        return u;
    }
    SONO::System* sys = nullptr;
    SONO::SystemI* si = nullptr;
    std::vector<SONO::DSPI*> units;
};

// Runs `in` (interleaved, `channels` wide) through the unit in blocks of `block` frames.
inline std::vector<float> runEffect(SONO::DSPI* u, const std::vector<float>& in, int channels, uint32_t block,
                                    uint32_t mask = 0xFFFF, int outChannels = 0)
{
    int oc = outChannels ? outChannels : channels;
    uint32_t frames = uint32_t(in.size() / size_t(channels));
    std::vector<float> out(size_t(frames) * size_t(oc));
    u->state.speakerMask = mask;
    for (uint32_t at = 0; at < frames; at += block) {
        uint32_t n = frames - at < block ? frames - at : block;
        std::vector<float> a(in.begin() + ptrdiff_t(at) * channels, in.begin() + ptrdiff_t(at + n) * channels);
        std::vector<float> b(size_t(n) * size_t(oc > channels ? oc : channels));
        EXPECT_EQ(u->description.read(&u->state, a.data(), b.data(), n, channels, channels), SONO::RESULT_OK);
        std::copy(b.begin(), b.begin() + ptrdiff_t(n) * oc, out.begin() + ptrdiff_t(at) * oc);
    }
    return out;
}

// Uniform noise in [-amplitude, amplitude) from a fixed seed.
inline std::vector<float> noise(size_t samples, float amplitude = 0.3f, uint32_t seed = 12345)
{
    std::vector<float> v(samples);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = amplitude * (float(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}
