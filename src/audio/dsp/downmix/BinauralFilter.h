#pragma once
#include <cstdint>

namespace SONO {

// One ear's measured response: an order-14 recursive filter (a0 unused) after a delay line of
// delayLength floats, which delays by delayLength - 1 samples.
struct BinauralFilter {
    static constexpr int kOrder = 14;

    float a[kOrder + 1] = {};
    float b[kOrder + 1] = {};
    float state[kOrder] = {};
    uint32_t delayLength = 0;
    float* delay = nullptr;
    uint32_t cursor = 0;

    float process(float x)
    {
        x += 1e-20f; // keeps the recursion out of denormals on silence
        if (delay) {
            delay[cursor] = x;
            if (++cursor == delayLength)
                cursor = 0;
            x = delay[cursor];
        }
        const float y = b[0] * x + state[0];
        for (int i = 0; i < kOrder - 1; ++i)
            state[i] = b[i + 1] * x - a[i + 1] * y + state[i + 1];
        state[kOrder - 1] = b[kOrder] * x - a[kOrder] * y;
        return y;
    }
};

// The two ears' filters of one speaker.
struct BinauralFilterPair {
    BinauralFilter left, right;

    // Frees both delay lines and the pair itself (allocated by the profile reader); null is allowed.
    static void destroy(BinauralFilterPair* pair);
};

// The low-frequency channel's path: two identical second-order low-pass sections at 400 Hz
// for 48 kHz, then the gain.
struct BinauralCrossover {
    struct Section {
        float b0, b1, b2, a1, a2;
        float s0 = 0, s1 = 0;
        float process(float x)
        {
            x += 1e-20f;
            const float y = b0 * x + s0;
            s0 = b1 * x - a1 * y + s1;
            s1 = b2 * x - a2 * y;
            return y;
        }
    };

    float gain = 1.0f;
    float frequency = 400.0f;
    Section sections[2];

    BinauralCrossover(float gain = 1.0f, float frequency = 400.0f);
    float process(float x) { return sections[1].process(sections[0].process(x)) * gain; }
};

} // namespace SONO
